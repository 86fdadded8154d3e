#pragma once
// Chooses the product a coupon gives for free: the local catalogue's products when it holds
// any, else the coupon's products as the backend lists them; a search above five products.
#include "core/database/read_series.h"
#include "core/database/records.h"
#include "core/utils/json.h"
#include "features/pos/sheets/product_selection_model.h"

#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class CustomButton;

class ProductSelectionBottomSheet : public QWidget
{
    Q_OBJECT
public:
    using SelectedFn = std::function<void(Json product)>;
    static constexpr int kSearchAbove = 5;
    static constexpr int kFieldHeight = 44;
    static constexpr int kFieldRoom = 56; // the field and its gap above the list

    ProductSelectionBottomSheet(std::int64_t couponId, SelectedFn onSelected, int windowHeight, QWidget *parent = nullptr);

    // Opens the sheet over the context's window; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, std::int64_t couponId, SelectedFn onSelected);
    // Loads the fonts the sheet and its rows use (their engines, shaping and glyphs), the
    // most of what a first opening in a session cost beyond later ones. Called at idle by
    // what may open the sheet next; cheap once done.
    static void warmUp();

    QCoro::Task<void> _loadProducts();
    // One page of the local catalogue's products as product maps, every row of the products
    // table in table order matched on the query (the pager of the list). With a ticket, a
    // read superseded before it ran answers nothing.
    static QCoro::Task<ProductPage> _getLocalProducts(QString query, std::optional<std::int64_t> after, int limit,
                                                      ReadSeries::Ticket ticket = {});
    // The product map of a local row and its category (none when not found).
    static Json localProductMap(const Product &p, const Category *category);
    // Shows the products the text matches, read anew (the search field calls it at every
    // edit; the read an edit supersedes is dropped).
    void _filterProducts(const QString &text);
    void _handleProductSelect(const Json &product);

    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    ProductSelectionModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    // As wide as a dialog may be: rows carry codes and categories.
    QSize sizeHint() const override { return {560, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshFace();
    void typed(const QString &text);

    std::int64_t m_couponId;
    SelectedFn m_onSelected;
    bool m_loading = true;
    bool m_searchOffered = false; // more than five products in all
    bool m_keysPlaced = false; // the search or the list got the keys when first shown
    std::optional<QString> m_error;
    QString m_searchText;
    QString m_faceText; // the error or notice the face shows
    ReadSeries m_reads; // the list's reads of the local catalogue: each search supersedes the last
    bool m_selected = false;

    QWidget *m_body; // the sheet under its rounded top: opaque, what changes lies in it
    QLineEdit *m_search;
    QStackedWidget *m_faces;
    QLabel *m_errorText;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    CustomButton *m_clearSearch;
    ProductSelectionModel *m_model;
    QListView *m_list;
};

} // namespace mirevo
