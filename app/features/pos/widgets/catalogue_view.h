#pragma once
// The catalogue of a "full" till, the till's first tab: the categories view (title, search
// button, category pages) and the products view (back arrow, search field, the open
// category's name, the product grid). It reads the state and repaints on its changed().
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace mirevo {

class BusySpinner;
class CatalogueIconButton;
class CategoryPages;
class PosScreenState;
class ProductGrid;

class CatalogueView : public QWidget
{
    Q_OBJECT
public:
    explicit CatalogueView(PosScreenState &state, QWidget *parent = nullptr);

    void refresh();

    CategoryPages *categoryPages() const { return m_pages; }
    ProductGrid *productGrid() const { return m_grid; }
    QLineEdit *searchField() const { return m_search; }

private:
    QWidget *buildCategoriesView();
    QWidget *buildProductsView();
    void restyleSearch();

    QPointer<PosScreenState> m_state;
    QStackedWidget *m_views;
    // categories view
    QLabel *m_title;
    CatalogueIconButton *m_searchButton;
    QStackedWidget *m_categoryBody;
    BusySpinner *m_categoriesSpinner;
    CategoryPages *m_pages;
    QLabel *m_noCategories;
    QLabel *m_categoriesLoadingText = nullptr;
    // products view
    CatalogueIconButton *m_back;
    QWidget *m_searchBox;
    QLineEdit *m_search;
    QAction *m_searchIcon;
    CatalogueIconButton *m_clear;
    QLabel *m_band;
    QStackedWidget *m_productBody;
    BusySpinner *m_productsSpinner;
    ProductGrid *m_grid;
    QWidget *m_emptyProducts;
    QLabel *m_emptyIcon;
    QString m_emptyIconDrawn; // the icon and colour m_emptyIcon shows
    QLabel *m_emptyText;
    // what the grid showed last, to scroll back to the top when it changes
    bool m_shownSearch = false;
    std::optional<std::int64_t> m_shownCategory;
    bool m_wasShowingCategories = true;
};

} // namespace mirevo
