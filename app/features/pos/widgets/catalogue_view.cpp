/*
 * Shows the till's catalogue as two stacked pages, categories and products. Each page holds an
 * inner stack of loading, content and empty states. refresh redraws everything from PosScreenState
 * and runs on every state change and every language change. The widgets only pass the person's
 * actions back to the state: search, back, typed text, clear and scanned codes each call a state
 * method, after checking that m_state is set. refresh picks pages by index, so the order in which
 * the build functions add widgets gives those indexes their meaning.
 */
#include "features/pos/widgets/catalogue_view.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/services/sync_service.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/catalogue_parts.h"
#include "features/pos/widgets/category_pages.h"
#include "features/pos/widgets/product_grid.h"
#include "shared/widgets/widget_theme.h"
#include "shared/widgets/field_scan_guard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "moc_catalogue_view.cpp"

namespace mirevo {

namespace {

// The layout holds stretch, widget, stretch at items 0, 1 and 2; buildCategoriesView inserts at
// item 2 on that basis.
QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *col = new QVBoxLayout(w);
    col->addStretch(1);
    col->addWidget(inner, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return w;
}

} // namespace

// m_state is set before building, because the build functions hand *m_state to CategoryPages and
// ProductGrid.
CatalogueView::CatalogueView(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
    , m_views(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("catalogueContent"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_views);
    // Index 0 is categories and index 1 is products; refresh relies on this order.
    m_views->addWidget(buildCategoriesView());
    m_views->addWidget(buildProductsView());
    connect(&state, &PosScreenState::changed, this, &CatalogueView::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &CatalogueView::refresh);
    // One refresh now, so texts and pages are right before the first signal arrives.
    refresh();
}

QWidget *CatalogueView::buildCategoriesView()
{
    // Made without a parent; it becomes a child of m_views when added there.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("categoriesView"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 12);
    col->setSpacing(16);

    auto *head = new QHBoxLayout;
    m_title = wt::textLabel(QString(), AppTextStyles::sectionTitle(), w);
    m_title->setObjectName(QStringLiteral("catalogueTitle"));
    head->addWidget(m_title, 1);
    m_searchButton = new CatalogueIconButton(QStringLiteral("search"), 40, false, w);
    m_searchButton->setObjectName(QStringLiteral("catalogueSearchButton"));
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_showProductSearch();
    });
    head->addWidget(m_searchButton);
    col->addLayout(head);

    m_categoryBody = new QStackedWidget(w);
    m_categoriesSpinner = new BusySpinner(32, AppColors::primary());
    m_categoriesSpinner->setObjectName(QStringLiteral("categoriesLoading"));
    // Page 0 of m_categoryBody: the spinner.
    QWidget *loading = centred(m_categoriesSpinner, m_categoryBody);
    // Said in words too: the first sync of a fresh till takes a while.
    m_categoriesLoadingText = wt::textLabel(QString(), AppTextStyles::body3().withColor(AppColors::grayText()), loading);
    m_categoriesLoadingText->setObjectName(QStringLiteral("categoriesLoadingText"));
    m_categoriesLoadingText->setAlignment(Qt::AlignHCenter);
    // Item 2 of centred's layout is the lower stretch, so the text goes just under the spinner.
    // The cast holds because centred always makes a QVBoxLayout.
    static_cast<QVBoxLayout *>(loading->layout())->insertWidget(2, m_categoriesLoadingText, 0, Qt::AlignHCenter);
    m_categoryBody->addWidget(loading);
    // Page 1 is the category pages and page 2 is the empty notice; its label is found by the name
    // catalogueNotice gave it.
    m_pages = new CategoryPages(*m_state, m_categoryBody);
    m_categoryBody->addWidget(m_pages);
    QWidget *empty = catalogueNotice(QStringLiteral("category"), QString(), QStringLiteral("categoriesEmptyText"), m_categoryBody);
    m_noCategories = empty->findChild<QLabel *>(QStringLiteral("categoriesEmptyText"));
    m_categoryBody->addWidget(empty);
    col->addWidget(m_categoryBody, 1);
    return w;
}

QWidget *CatalogueView::buildProductsView()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("productsView"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(16, 16, 16, 0);
    col->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    m_back = new CatalogueIconButton(QStringLiteral("arrow_back"), 44, false, w);
    m_back->setObjectName(QStringLiteral("catalogueBackButton"));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_goBackToCategories();
    });
    head->addWidget(m_back);

    m_searchBox = new QWidget(w);
    m_searchBox->setObjectName(QStringLiteral("catalogueSearchBox"));
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    m_searchBox->setFixedHeight(44);
    auto *box = new QHBoxLayout(m_searchBox);
    box->setContentsMargins(4, 0, 6, 0);
    box->setSpacing(4);
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("catalogueSearchField"));
    // A barcode scanned while the search has the focus adds its product and leaves the search
    // as it was; a person's keys show at once, however fast.
    FieldScanGuard::install(m_search, [this](const QString &code) {
        if (m_state)
            m_state->_handleScannedInput(code);
    });
    // Added with an empty icon; restyleSearch supplies the tinted one.
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // A text equal to the state's query is not sent back, so the state never hears again the
        // query it already has.
        if (m_state && text != m_state->_searchQuery)
            m_state->_onSearchChanged(text);
    });
    box->addWidget(m_search, 1);
    m_clear = new CatalogueIconButton(QStringLiteral("close"), 30, false, m_searchBox);
    m_clear->setObjectName(QStringLiteral("catalogueSearchClear"));
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->_clearSearch();
    });
    box->addWidget(m_clear);
    head->addWidget(m_searchBox, 1);
    col->addLayout(head);

    // A plain label: the band paints its own background from a style sheet.
    m_band = new QLabel(w);
    m_band->setTextFormat(Qt::PlainText);
    m_band->setObjectName(QStringLiteral("catalogueCategoryBand"));
    m_band->setContentsMargins(16, 10, 16, 10);
    col->addWidget(m_band);

    m_productBody = new QStackedWidget(w);
    m_productsSpinner = new BusySpinner(32, AppColors::primary());
    m_productsSpinner->setObjectName(QStringLiteral("productsLoading"));
    // Pages of m_productBody: 0 spinner, 1 grid, 2 empty notice.
    m_productBody->addWidget(centred(m_productsSpinner, m_productBody));
    m_grid = new ProductGrid(*m_state, m_productBody);
    m_productBody->addWidget(m_grid);
    m_emptyProducts = catalogueNotice(QStringLiteral("inventory_2"), QString(), QStringLiteral("productsEmptyText"), m_productBody);
    m_emptyText = m_emptyProducts->findChild<QLabel *>(QStringLiteral("productsEmptyText"));
    m_emptyIcon = m_emptyProducts->findChild<QLabel *>(QStringLiteral("productsEmptyTextIcon"));
    m_productBody->addWidget(m_emptyProducts);
    col->addWidget(m_productBody, 1);
    // restyleSearch touches m_searchBox, m_search, m_searchIcon and m_band, so it can run only
    // once all four exist.
    restyleSearch();
    return w;
}

// Builds the search box, field, icon and band styling from the current AppColors values.
void CatalogueView::restyleSearch()
{
    m_searchBox->setStyleSheet(QStringLiteral("QWidget#catalogueSearchBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                   .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::neutralLine())));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(AppColors::css(AppColors::ink())));
    AppTextStyles::input().applyTo(m_search);
    m_searchIcon->setIcon(MaterialIcon::icon(QStringLiteral("search"), AppColors::grayText()));
    AppTextStyles::labelStrong().applyTo(m_band);
    m_band->setStyleSheet(QStringLiteral("QLabel#catalogueCategoryBand { background: %1; color: %2; border-radius: 10px; }")
                              .arg(AppColors::css(AppColors::catalogueBand()), AppColors::css(AppColors::onCatalogueBand())));
}

void CatalogueView::refresh()
{
    if (!m_state)
        return;
    PosScreenState &s = *m_state;
    // Texts are set on every refresh, so a language change rewords them.
    m_title->setText(t(QStringLiteral("pos.selectCategory")));
    m_searchButton->setToolTip(t(QStringLiteral("pos.searchProducts")));
    m_back->setToolTip(t(QStringLiteral("pos.backToCategories")));
    m_search->setPlaceholderText(t(QStringLiteral("pos.searchProducts")));
    m_noCategories->setText(t(QStringLiteral("pos.noCategories")));

    if (s._showingCategories) {
        m_views->setCurrentIndex(0);
        // any: the categories are a non-empty JSON array.
        const bool any = s._categories.is_array() && !s._categories.empty();
        // While the catalogue syncs into an empty store, it is loading, not empty.
        const bool syncing = SyncService::instance().status() == SyncStatus::syncing;
        m_categoriesLoadingText->setText(t(QStringLiteral("pos.catalogueLoading")));
        // Example: no categories while a sync runs shows the spinner. No categories once the sync
        // is idle shows the empty notice, page 2.
        if (s._categoriesLoading || (!any && syncing))
            m_categoryBody->setCurrentIndex(0);
        else
            m_categoryBody->setCurrentIndex(any ? 1 : 2);
        m_pages->refresh();
        // Remembered so the products view scrolls to the top when it is shown next.
        m_wasShowingCategories = true;
        return;
    }

    m_views->setCurrentIndex(1);
    const bool searchMode = !s._selectedCategoryId.has_value();
    // Scrolls to the top on arriving from categories, on switching between search and a category,
    // or on switching category. Any other refresh keeps the scroll position.
    if (m_wasShowingCategories || searchMode != m_shownSearch || s._selectedCategoryId != m_shownCategory) {
        m_grid->scrollToTop();
        // F2 or the search button: the person types at once.
        if (searchMode)
            m_search->setFocus(Qt::OtherFocusReason);
    }
    m_wasShowingCategories = false;
    m_shownSearch = searchMode;
    m_shownCategory = s._selectedCategoryId;

    if (m_search->text() != s._searchQuery) {
        // Signals are blocked so that setting the text does not call _onSearchChanged back.
        const QSignalBlocker block(m_search);
        m_search->setText(s._searchQuery);
    }
    // Kept in the row and blank while there is nothing to clear: showing and hiding it would
    // lay the whole window out again on the first key typed and the last one taken back.
    m_clear->setBlank(s._searchQuery.isEmpty());
    // The band shows only with a category; search mode hides it.
    m_band->setVisible(s._selectedCategoryId.has_value());
    if (s._selectedCategoryId)
        m_band->setText(s._getCategoryName(*s._selectedCategoryId));

    // Loading wins over results. The grid is refreshed only when it is the page shown.
    if (s._productsLoading) {
        m_productBody->setCurrentIndex(0);
    } else if (s._shownProductCount() > 0) {
        m_productBody->setCurrentIndex(1);
        m_grid->refresh();
    } else {
        const bool searching = !s._searchQuery.isEmpty();
        m_emptyText->setText(t(searching ? QStringLiteral("pos.noProductsFound") : QStringLiteral("pos.noProducts")));
        // Drawn again only when it changes: each key of a search without a hit comes here.
        const QString icon = searching ? QStringLiteral("search_off") : QStringLiteral("inventory_2");
        // The key joins the icon name and the colour as ARGB, so a change of either draws the
        // pixmap again.
        const QString drawn = icon + AppColors::inactive().name(QColor::HexArgb);
        // m_emptyIcon comes from findChild, so it is checked before use.
        if (m_emptyIcon && drawn != m_emptyIconDrawn) {
            m_emptyIconDrawn = drawn;
            m_emptyIcon->setPixmap(MaterialIcon::pixmap(icon, 56, AppColors::inactive()));
        }
        m_productBody->setCurrentIndex(2);
    }
}

} // namespace mirevo
