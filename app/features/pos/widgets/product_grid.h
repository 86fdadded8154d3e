#pragma once
// The catalogue's product grid: cards for the cells in view only (a catalogue of 100,000
// products costs one screenful of cards), each with its picture, name, price information
// and either the add button or the quantity controls of the product's cart line.
#include "core/utils/json.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace mirevo {

class CatalogueIconButton;
class CustomButton;
class PosScreenState;
class ProductImage;

class QuantityControls : public QWidget
{
    Q_OBJECT
public:
    explicit QuantityControls(QWidget *parent = nullptr);
    void setQuantity(std::int64_t quantity);
    void setCompact(bool compact);
    CatalogueIconButton *minus() const { return m_minus; }
    CatalogueIconButton *plus() const { return m_plus; }
    QLabel *value() const { return m_value; }

private:
    CatalogueIconButton *m_minus;
    QLabel *m_value;
    CatalogueIconButton *m_plus;
};

class ProductCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(const Json &)> add;
        std::function<void(const Json &)> increase;
        std::function<void(const Json &)> decrease;
    };

    ProductCard(Actions actions, QWidget *parent = nullptr);

    // Shows a product; `quantity` is its cart line's, none when it has no line.
    void bind(const Json &product, std::optional<std::int64_t> quantity, bool compact);
    const Json &product() const { return m_product; }
    bool inCart() const { return m_quantity.has_value(); }
    QString priceText() const;
    ProductImage *image() const { return m_image; }
    CustomButton *addButton() const { return m_add; }
    QuantityControls *quantityControls() const { return m_controls; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();

    Actions m_actions;
    Json m_product;
    std::optional<std::int64_t> m_quantity;
    bool m_compact = false;
    QString m_name;
    QString m_price;
    QString m_badge;
    QString m_regular;
    ProductImage *m_image;
    CustomButton *m_add;
    QuantityControls *m_controls;
};

class ProductGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;

    explicit ProductGrid(PosScreenState &state, QWidget *parent = nullptr);
    ~ProductGrid() override;

    // Takes the state's shown products again (count, cart lines, width class).
    void refresh();
    int columns() const;
    // The cards on screen now, in cell order.
    QList<ProductCard *> visibleCards() const;
    // The card of a product, when its cell is in view.
    ProductCard *cardFor(const Json &productId) const;
    void scrollToTop();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutCells();
    QSizeF cellSize() const;
    // A card's button reached with the keyboard is scrolled fully into view, the keys staying
    // with that product's button.
    void bringIntoView(QWidget *focused);

    PosScreenState &m_state;
    QList<ProductCard *> m_pool;
    int m_used = 0;
    // Cut before the base class's destructor clears the focus and signals again.
    QMetaObject::Connection m_focusWatch;
};

} // namespace mirevo
