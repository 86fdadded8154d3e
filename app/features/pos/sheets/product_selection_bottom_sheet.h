#pragma once
// Chooses the product a coupon gives for free: the local catalogue's products when it holds
// any, else the coupon's products as the backend lists them; a search above five products.
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;
class QVBoxLayout;
class QScrollArea;

namespace mirevo {

class ProductSelectionBottomSheet : public QWidget
{
    Q_OBJECT
public:
    using SelectedFn = std::function<void(Json product)>;
    static constexpr int kSearchAbove = 5;

    ProductSelectionBottomSheet(std::int64_t couponId, SelectedFn onSelected, int windowHeight, QWidget *parent = nullptr);

    // Opens the sheet over the context's window; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, std::int64_t couponId, SelectedFn onSelected);

    QCoro::Task<void> _loadProducts();
    // Every product and category row of the local catalogue as product maps; empty on any
    // failure, so that the backend is asked instead.
    static QCoro::Task<Json> _getLocalProducts();
    void _filterProducts(const QString &text);
    // The products of `all` the text matches (name, description, SKU, barcode or a
    // category name, ignoring case), in their order.
    static Json filterProducts(const Json &all, const QString &text);
    void _handleProductSelect(const Json &product);

    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const Json &shownProducts() const { return m_shown; }
    QLineEdit *searchField() const { return m_search; }
    // As wide as a dialog may be: rows carry codes and categories.
    QSize sizeHint() const override { return {560, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *buildProductItem(const Json &product, int index);

    std::int64_t m_couponId;
    SelectedFn m_onSelected;
    bool m_loading = true;
    Json m_all = Json::array();
    Json m_shown = Json::array();
    std::optional<QString> m_error;
    QString m_searchText;
    bool m_selected = false;

    QLineEdit *m_search;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    int m_maxContentHeight;
};

} // namespace mirevo
