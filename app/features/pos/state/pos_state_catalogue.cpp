// The catalogue of a "full" till: category pages, the products of a category or of the
// whole store, the search over them, and the cart lines the catalogue writes.
#include "features/pos/state/pos_screen_state.h"

#include "core/models/api_response.h"
#include "core/services/offline_service.h"
#include "core/utils/log.h"
#include "core/utils/localization.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/state/pos_dialogs.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace mirevo {

namespace {

// data "data" -> key, a list; anything else counts as empty.
Json listIn(const ApiResponse &answer, const char *key)
{
    if (!answer.success || !answer.data)
        return Json::array();
    const Json &list = jsonAt(jsonAt(*answer.data, "data"), key);
    return list.is_array() ? list : Json::array();
}

// The same, taken out of the answer rather than copied.
Json takeList(ApiResponse &&answer, const char *key)
{
    if (!answer.success || !answer.data || !answer.data->is_object())
        return Json::array();
    Json &data = (*answer.data)["data"];
    if (!data.is_object() || !data.contains(key) || !data[key].is_array())
        return Json::array();
    return std::move(data[key]);
}

bool isTrue(const Json &map, const char *key) { return jsonAt(map, key) == Json(true); }

// A list and the search copy of its texts.
struct Filtered
{
    Json list;
    catalogue::ProductFilter filter;
};

// A long list's search copy is made on the list worker, so the till keeps drawing while a
// large category comes in; the list travels there and back without a copy.
constexpr size_t kFilterAsideRows = 1000;

QCoro::Task<Filtered> filtered(Json list)
{
    if (!list.is_array() || list.size() < kFilterAsideRows) {
        catalogue::ProductFilter filter(list);
        co_return Filtered{std::move(list), std::move(filter)};
    }
    QFuture<std::shared_ptr<Filtered>> work = QtConcurrent::run(&OfflineService::listWorker(), [list = std::move(list)]() mutable {
        auto out = std::make_shared<Filtered>();
        out->filter = catalogue::ProductFilter(list);
        out->list = std::move(list);
        return out;
    });
    const std::shared_ptr<Filtered> out = co_await work;
    co_return std::move(*out);
}

} // namespace

// ---- categories ----

QCoro::Task<void> PosScreenState::_loadCategories()
{
    if (_categoriesLoading || !m_mounted)
        co_return;
    QPointer<PosScreenState> self(this);
    setState([&] { _categoriesLoading = true; });
    try {
        auto read = OfflineService::instance().getCategories();
        const ApiResponse answer = co_await std::move(read);
        if (!self || !m_mounted)
            co_return;
        if (answer.success && answer.data) {
            Json list = listIn(answer, "categories");
            setState([&] {
                _categories = std::move(list);
                // Fewer categories than before must not leave the pages past their end.
                const int last = std::max(0, _categoryPageCount() - 1);
                if (_categoryPage > last) {
                    _categoryPage = last;
                    _categoryPageController.jumpToPage(last);
                }
            });
        }
    } catch (...) {
        // A failed load keeps the categories held before.
    }
    if (self && m_mounted) {
        setState([&] { _categoriesLoading = false; });
        // A sync ended while this read ran: what it read may predate the sync.
        if (m_categoriesStale) {
            m_categoriesStale = false;
            _loadCategories();
        }
    }
}

int PosScreenState::_categoryPageCount() const
{
    return catalogue::pageCount(_categories.is_array() ? int(_categories.size()) : 0);
}

void PosScreenState::_goToNextCategoryPage()
{
    if (_categoryPage < _categoryPageCount() - 1)
        setState([&] { _categoryPageController.jumpToPage(_categoryPage + 1); });
}

void PosScreenState::_goToPreviousCategoryPage()
{
    if (_categoryPage > 0)
        setState([&] { _categoryPageController.jumpToPage(_categoryPage - 1); });
}

void PosScreenState::_onCategoryPageSettled(int page)
{
    if (page == _categoryPage && page == _categoryPageController.page)
        return;
    setState([&] {
        _categoryPage = page;
        _categoryPageController.jumpToPage(page);
    });
}

QString PosScreenState::_getCategoryName(std::int64_t categoryId) const
{
    return catalogue::categoryName(_categories, categoryId);
}

// ---- products ----

void PosScreenState::_selectCategory(std::int64_t categoryId)
{
    setState([&] {
        _showingCategories = false;
        _selectedCategoryId = categoryId;
    });
    _loadProductsByCategory(categoryId);
}

QCoro::Task<void> PosScreenState::_loadProductsByCategory(std::int64_t categoryId)
{
    if (!m_mounted)
        co_return;
    // Every load starts at once; only the newest one's answer is taken, so the products
    // shown always belong to the category whose name is shown.
    const std::uint64_t generation = ++m_catalogueGeneration;
    QPointer<PosScreenState> self(this);
    setState([&] {
        _productsLoading = true;
        _selectedCategoryId = categoryId;
        _products = Json::array();
        _productFilter = {};
        _searchResults.clear();
        m_searchPaged = false;
        m_searchNext.reset();
        m_searchReading = false;
    });
    Json list = Json::array();
    try {
        auto read = OfflineService::instance().getProductsByCategory(categoryId);
        ApiResponse answer = co_await std::move(read);
        list = takeList(std::move(answer), "products");
    } catch (...) {
        // The list stays empty; no message.
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    auto filtering = filtered(std::move(list));
    Filtered shown = co_await std::move(filtering);
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    setState([&] {
        _products = std::move(shown.list);
        _productFilter = std::move(shown.filter);
        _searchResults = _searchQuery.isEmpty() ? std::vector<int>{} : _productFilter.find(_searchQuery);
        _productsLoading = false;
    });
}

QCoro::Task<void> PosScreenState::_showProductSearch()
{
    if (!m_mounted)
        co_return;
    setState([&] {
        _showingCategories = false;
        _selectedCategoryId.reset();
        _searchController.clear();
        _searchQuery.clear();
        _searchResults.clear();
    });
    co_await _loadAllProductsForSearch();
}

QCoro::Task<void> PosScreenState::_loadAllProductsForSearch()
{
    if (!m_mounted)
        co_return;
    const std::uint64_t generation = ++m_catalogueGeneration;
    QPointer<PosScreenState> self(this);
    setState([&] {
        _productsLoading = true;
        _products = Json::array();
        _productFilter = {};
        _searchResults.clear();
        m_searchPaged = false;
        m_searchNext.reset();
        m_searchReading = false;
    });
    // A store with products is read a page at a time, by name, as the grid is scrolled.
    std::optional<OfflineService::ProductsPage> first;
    try {
        auto read = OfflineService::instance().localProductsPage(QString(), std::nullopt, kSearchPageSize);
        first = co_await std::move(read);
    } catch (...) {
        logCaught(lcPos, "reading the first page of the product search failed");
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    if (first && first->rows.is_array() && !first->rows.empty()) {
        m_searchPaged = true;
        if (!_searchQuery.isEmpty()) {
            // Typed while the search opened: that text is searched at once.
            _searchFromStart(_searchQuery);
            co_return;
        }
        m_searchPagedQuery.clear();
        setState([&] {
            _products = std::move(first->rows);
            m_searchNext = first->next;
            _productsLoading = false;
        });
        co_return;
    }

    // Nothing stored (or the store failed): the whole list as the offline catalogue answers
    // it (the backend's when online), filtered in memory.
    Json list = Json::array();
    try {
        auto read = OfflineService::instance().searchProducts(QString());
        ApiResponse answer = co_await std::move(read);
        list = takeList(std::move(answer), "products");
    } catch (...) {
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    auto filtering = filtered(std::move(list));
    Filtered shown = co_await std::move(filtering);
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    setState([&] {
        _products = std::move(shown.list);
        _productFilter = std::move(shown.filter);
        // What was typed while the list loaded applies to it at once.
        _searchResults = _searchQuery.isEmpty() ? std::vector<int>{} : _productFilter.find(_searchQuery);
        _productsLoading = false;
    });
}

void PosScreenState::_searchFromStart(const QString &query)
{
    m_searchPagedQuery = query;
    _readSearchPages(++m_catalogueGeneration, true);
}

void PosScreenState::_fetchMoreProducts()
{
    if (m_mounted && m_searchPaged && !m_searchReading && m_searchNext)
        _readSearchPages(m_catalogueGeneration, false);
}

QCoro::Task<void> PosScreenState::_readSearchPages(std::uint64_t generation, bool fromStart)
{
    QPointer<PosScreenState> self(this);
    m_searchReading = true;
    const QString query = m_searchPagedQuery;
    std::optional<CatalogueKey> next = fromStart ? std::nullopt : m_searchNext;
    bool start = fromStart;
    int added = 0;
    bool failed = false;
    try {
        // A short page is not the end: a search with few hits reads on, one short read on
        // the database worker at a time, until a page is filled or the catalogue ends. The
        // rows shown before stay until the first answer replaces them.
        while (added < kSearchPageSize && (start || next)) {
            auto read = OfflineService::instance().localProductsPage(query, next, kSearchPageSize - added);
            OfflineService::ProductsPage page = co_await std::move(read);
            if (!self || !m_mounted || generation != m_catalogueGeneration)
                co_return; // a newer search or another view took over
            next = page.next;
            added += int(page.rows.size());
            setState([&] {
                if (start) {
                    _products = std::move(page.rows);
                } else {
                    for (Json &row : page.rows)
                        _products.push_back(std::move(row));
                }
                m_searchNext = next;
                // Still looking with nothing found yet: the progress indicator, not "none found".
                _productsLoading = _products.empty() && next.has_value();
            });
            start = false;
        }
    } catch (...) {
        logCaught(lcPos, "reading the product search failed");
        failed = true;
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    m_searchReading = false;
    setState([&] {
        if (failed) {
            // What was read stays and nothing more is asked for; a failed first read shows
            // no rows of an older query.
            m_searchNext.reset();
            if (start)
                _products = Json::array();
        }
        _productsLoading = false;
    });
}

void PosScreenState::_goBackToCategories()
{
    ++m_catalogueGeneration; // a load still running belongs to the view left
    setState([&] {
        _showingCategories = true;
        _selectedCategoryId.reset();
        _products = Json::array();
        _productFilter = {};
        _productsLoading = false;
        _searchController.clear();
        _searchQuery.clear();
        _searchResults.clear();
        m_searchPaged = false;
        m_searchNext.reset();
        m_searchReading = false;
    });
}

void PosScreenState::_onSearchChanged(const QString &text)
{
    const bool searching = !_selectedCategoryId && !_showingCategories;
    const bool paged = m_searchPaged && searching;
    setState([&] {
        _searchQuery = text;
        _searchController.text = text;
        if (!paged)
            _searchResults = text.isEmpty() ? std::vector<int>{} : _productFilter.find(text);
    });
    // The product search reads on the database worker at every change: the read a change
    // supersedes is dropped, and on the worker it ends at once (OfflineService).
    if (paged)
        _searchFromStart(text);
    else if (searching)
        _searchStoreOnceFilled();
}

void PosScreenState::_clearSearch()
{
    const bool searching = !_selectedCategoryId && !_showingCategories;
    const bool paged = m_searchPaged && searching;
    setState([&] {
        _searchController.clear();
        _searchQuery.clear();
        _searchResults.clear();
    });
    if (paged && !m_searchPagedQuery.isEmpty())
        _searchFromStart(QString());
    else if (!paged && searching)
        _searchStoreOnceFilled();
}

QCoro::Task<void> PosScreenState::_searchStoreOnceFilled()
{
    // A search opened over an empty store holds the list read then; a sync may have filled
    // the store since (the first one's batches come in while the till is open). Once it holds
    // a row, the text is searched there, as in a search opened over a filled store. Only a
    // change of the text looks: nothing searches again by itself.
    const std::uint64_t generation = m_catalogueGeneration;
    QPointer<PosScreenState> self(this);
    std::optional<OfflineService::ProductsPage> first;
    try {
        auto read = OfflineService::instance().localProductsPage(QString(), std::nullopt, 1);
        first = co_await std::move(read);
    } catch (...) {
        logCaught(lcPos, "looking for stored products under the product search failed");
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration || m_searchPaged || _selectedCategoryId || _showingCategories)
        co_return; // another view, another load, or a look before this one took over
    if (!first || !first->rows.is_array() || first->rows.empty())
        co_return;
    m_searchPaged = true;
    setState([&] {
        _products = Json::array();
        _productFilter = {};
        _searchResults.clear();
        _productsLoading = true;
    });
    _searchFromStart(_searchQuery);
}

int PosScreenState::_shownProductCount() const
{
    if (m_searchPaged || _searchQuery.isEmpty())
        return _products.is_array() ? int(_products.size()) : 0;
    return int(_searchResults.size());
}

const Json &PosScreenState::_shownProduct(int index) const
{
    static const Json none;
    const int at = m_searchPaged || _searchQuery.isEmpty() ? index
                   : index >= 0 && index < int(_searchResults.size()) ? _searchResults[size_t(index)]
                                                                       : -1;
    if (at < 0 || !_products.is_array() || at >= int(_products.size()))
        return none;
    return _products[size_t(at)];
}

// ---- the cart ----

std::optional<int> PosScreenState::_cartItemIndex(const Json &productId) const
{
    if (!_cart().is_array())
        return std::nullopt;
    for (size_t i = 0; i < _cart().size(); ++i) {
        const Json &line = _cart()[i];
        if (jsonAt(line, "product_id") == productId && jsonAt(line, "variant_index").is_null() && !isCouponLine(line))
            return int(i);
    }
    return std::nullopt;
}

const Json *PosScreenState::_getCartItem(const Json &productId) const
{
    const std::optional<int> i = _cartItemIndex(productId);
    return i ? &_cart()[size_t(*i)] : nullptr;
}

void PosScreenState::_addToCart(const Json &product)
{
    const bool couponProduct = isTrue(product, "pending_coupon_redemption") || isTrue(product, "is_coupon_product");
    const SaleChange change = couponProduct ? SaleChange::reserveCoupon : SaleChange::cart;
    if (!m_mounted || _refuses(change))
        return;
    const Json &variants = jsonAt(product, "variants");
    if (variants.is_array() && !variants.empty() && jsonAt(product, "variant_index").is_null()) {
        _pickVariant(product, variants);
        return;
    }
    setState([&] {
        Json cart = _cart().is_array() ? _cart() : Json::array();
        bool merged = false;
        if (!couponProduct) {
            const Json &id = jsonAt(product, "id");
            const Json &variant = jsonAt(product, "variant_index");
            for (Json &line : cart) {
                if (jsonAt(line, "product_id") == id && jsonAt(line, "variant_index") == variant && !isCouponLine(line)) {
                    line["quantity"] = lineQuantity(line) + 1;
                    merged = true;
                    break;
                }
            }
        }
        if (!merged)
            cart.push_back(catalogueLine(product));
        if (m_sale->changeCart(change, std::move(cart)))
            _calculateCartTotal();
    });
    _showTopSnackBar(catalogue::nameOf(product) + QStringLiteral(" ") + t(QStringLiteral("pos.addedToCart")), kSuccessColor,
                     1000);
}

QString PosScreenState::_variantLabel(const Json &variant) { return catalogue::variantLabel(variant); }

QCoro::Task<void> PosScreenState::_pickVariant(Json product, Json variants)
{
    if (!m_mounted || !dialogs() || !variants.is_array() || _refuses(SaleChange::cart))
        co_return;
    QPointer<PosScreenState> self(this);
    VariantChoiceRequest request;
    request.title = catalogue::nameOf(product);
    for (const Json &v : variants)
        request.rows << VariantChoiceRow{_variantLabel(v), catalogue::price(catalogue::number(jsonAt(v, "price")))};
    std::optional<int> chosen;
    try {
        // Started before the await: GCC destroys a temporary made inside a co_await twice.
        auto choice = dialogs()->chooseVariant(std::move(request));
        chosen = co_await std::move(choice);
    } catch (...) {
    }
    if (!self || !m_mounted || !chosen || *chosen < 0 || *chosen >= int(variants.size()))
        co_return;
    _addToCart(catalogue::variantProduct(product, variants[size_t(*chosen)], *chosen));
}

void PosScreenState::_increaseQuantity(const Json &product)
{
    if (_refuses(SaleChange::cart))
        return;
    setState([&] {
        const std::optional<int> i = _cartItemIndex(jsonAt(product, "id"));
        if (!i)
            return;
        Json cart = _cart();
        Json &line = cart[size_t(*i)];
        line["quantity"] = lineQuantity(line) + 1;
        if (m_sale->changeCart(SaleChange::cart, std::move(cart)))
            _calculateCartTotal();
    });
}

void PosScreenState::_decreaseQuantity(const Json &product)
{
    const Json id = jsonAt(product, "id"); // a copy: the cart is rebuilt below
    const std::optional<int> i = _cartItemIndex(id);
    if (!i || _refuses(SaleChange::cart))
        return;
    bool removed = false;
    setState([&] {
        Json cart = _cart();
        Json &line = cart[size_t(*i)];
        const std::int64_t quantity = lineQuantity(line) - 1;
        if (quantity > 0) {
            line["quantity"] = quantity;
        } else {
            Json kept = Json::array();
            for (Json &l : cart)
                if (isCouponLine(l) || jsonAt(l, "product_id") != id)
                    kept.push_back(std::move(l));
            cart = std::move(kept);
        }
        removed = quantity <= 0;
        if (!m_sale->changeCart(SaleChange::cart, std::move(cart)))
            removed = false;
        _calculateCartTotal();
    });
    if (removed)
        _showTopSnackBar(catalogue::nameOf(product) + QStringLiteral(" ") + t(QStringLiteral("pos.removedFromCart")),
                         kWarningColor, 1000);
}

} // namespace mirevo
