// The catalogue of a "full" till: category pages, the products of a category or of the
// whole store, the search over them, and the cart lines the catalogue writes.
#include "features/pos/state/pos_screen_state.h"

#include "core/services/offline_service.h"
#include "core/utils/localization.h"
#include "features/pos/sale/cart_line.h"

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

bool isTrue(const Json &map, const char *key) { return jsonAt(map, key) == Json(true); }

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
    });
    Json list = Json::array();
    try {
        auto read = OfflineService::instance().getProductsByCategory(categoryId);
        const ApiResponse answer = co_await std::move(read);
        list = listIn(answer, "products");
    } catch (...) {
        // The list stays empty; no message.
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    catalogue::ProductFilter filter(list);
    setState([&] {
        _products = std::move(list);
        _productFilter = std::move(filter);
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
    });
    Json list = Json::array();
    try {
        auto read = OfflineService::instance().searchProducts(QString());
        const ApiResponse answer = co_await std::move(read);
        list = listIn(answer, "products");
    } catch (...) {
    }
    if (!self || !m_mounted || generation != m_catalogueGeneration)
        co_return;
    catalogue::ProductFilter filter(list);
    setState([&] {
        _products = std::move(list);
        _productFilter = std::move(filter);
        // What was typed while the list loaded applies to it at once.
        _searchResults = _searchQuery.isEmpty() ? std::vector<int>{} : _productFilter.find(_searchQuery);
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
    });
}

void PosScreenState::_onSearchChanged(const QString &text)
{
    setState([&] {
        _searchQuery = text;
        _searchController.text = text;
        _searchResults = text.isEmpty() ? std::vector<int>{} : _productFilter.find(text);
    });
}

void PosScreenState::_clearSearch()
{
    setState([&] {
        _searchController.clear();
        _searchQuery.clear();
        _searchResults.clear();
    });
}

int PosScreenState::_shownProductCount() const
{
    if (!_searchQuery.isEmpty())
        return int(_searchResults.size());
    return _products.is_array() ? int(_products.size()) : 0;
}

const Json &PosScreenState::_shownProduct(int index) const
{
    static const Json none;
    const int at = _searchQuery.isEmpty() ? index
                   : index >= 0 && index < int(_searchResults.size()) ? _searchResults[size_t(index)]
                                                                       : -1;
    if (at < 0 || !_products.is_array() || at >= int(_products.size()))
        return none;
    return _products[size_t(at)];
}

// ---- the cart ----

std::optional<int> PosScreenState::_cartItemIndex(const Json &productId) const
{
    if (!_cart.is_array())
        return std::nullopt;
    for (size_t i = 0; i < _cart.size(); ++i) {
        const Json &line = _cart[i];
        if (jsonAt(line, "product_id") == productId && jsonAt(line, "variant_index").is_null() && !isCouponLine(line))
            return int(i);
    }
    return std::nullopt;
}

const Json *PosScreenState::_getCartItem(const Json &productId) const
{
    const std::optional<int> i = _cartItemIndex(productId);
    return i ? &_cart[size_t(*i)] : nullptr;
}

void PosScreenState::_addToCart(const Json &product)
{
    if (!m_mounted)
        return;
    const Json &variants = jsonAt(product, "variants");
    if (variants.is_array() && !variants.empty() && jsonAt(product, "variant_index").is_null()) {
        _pickVariant(product, variants);
        return;
    }
    setState([&] {
        if (!_cart.is_array())
            _cart = Json::array();
        const bool couponProduct = isTrue(product, "pending_coupon_redemption") || isTrue(product, "is_coupon_product");
        if (!couponProduct) {
            const Json &id = jsonAt(product, "id");
            const Json &variant = jsonAt(product, "variant_index");
            for (Json &line : _cart) {
                if (jsonAt(line, "product_id") == id && jsonAt(line, "variant_index") == variant && !isCouponLine(line)) {
                    line["quantity"] = lineQuantity(line) + 1;
                    _calculateCartTotal();
                    return;
                }
            }
        }
        _cart.push_back(catalogueLine(product));
        _calculateCartTotal();
    });
    _showTopSnackBar(catalogue::nameOf(product) + QStringLiteral(" ") + t(QStringLiteral("pos.addedToCart")), kSuccessColor,
                     1000);
}

QString PosScreenState::_variantLabel(const Json &variant) { return catalogue::variantLabel(variant); }

QCoro::Task<void> PosScreenState::_pickVariant(Json product, Json variants)
{
    if (!m_mounted || !dialogs() || !variants.is_array())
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
    setState([&] {
        const std::optional<int> i = _cartItemIndex(jsonAt(product, "id"));
        if (!i)
            return;
        Json &line = _cart[size_t(*i)];
        line["quantity"] = lineQuantity(line) + 1;
        _calculateCartTotal();
    });
}

void PosScreenState::_decreaseQuantity(const Json &product)
{
    const Json id = jsonAt(product, "id"); // a copy: the cart is rebuilt below
    const std::optional<int> i = _cartItemIndex(id);
    if (!i)
        return;
    bool removed = false;
    setState([&] {
        Json &line = _cart[size_t(*i)];
        const std::int64_t quantity = lineQuantity(line) - 1;
        if (quantity > 0) {
            line["quantity"] = quantity;
        } else {
            Json kept = Json::array();
            for (Json &l : _cart)
                if (isCouponLine(l) || jsonAt(l, "product_id") != id)
                    kept.push_back(std::move(l));
            _cart = std::move(kept);
            removed = true;
        }
        _calculateCartTotal();
    });
    if (removed)
        _showTopSnackBar(catalogue::nameOf(product) + QStringLiteral(" ") + t(QStringLiteral("pos.removedFromCart")),
                         kWarningColor, 1000);
}

} // namespace mirevo
