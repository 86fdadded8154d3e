#pragma once
// Product catalogue endpoints (all products, categories, a category's products, search),
// used by the catalogue sync and as the fallback of the local-first reads. Every outcome
// comes back as an ApiResponse; nothing throws.
#include "core/models/api_response.h"

#include <QCoroTask>

#include <memory>

namespace mirevo {

class BodyStream;

class ProductService
{
public:
    static QCoro::Task<ApiResponse> getAllProducts();
    // The same request, its body handed to `sink` as it arrives (the catalogue pull parses
    // the list while it is written, never holding the whole answer); no data on success.
    static QCoro::Task<ApiResponse> getAllProductsInto(std::shared_ptr<BodyStream> sink);
    static QCoro::Task<ApiResponse> getCategories();
    static QCoro::Task<ApiResponse> getProductsByCategory(qint64 categoryId);
    // Fewer than 2 characters after trimming answers at once with no products.
    static QCoro::Task<ApiResponse> searchProducts(QString query);

    // "12.50 €": two decimals, a space and the euro sign.
    static QString formatPrice(double amount);
};

} // namespace mirevo
