#pragma once
// What a test puts on the till's sale before it drives the till: each field given is set as
// it stands, in any phase. Only tests seed a sale (the sale_rules check keeps it so); the
// till itself changes its sale through the sale's operations.
#include "core/utils/json.h"
#include "features/pos/sale/goods_split.h"
#include "features/pos/sale/sale_discount.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirevo {

struct SaleSeed
{
    std::optional<Json> customer;
    std::optional<double> saleAmount;
    std::optional<std::optional<double>> grossAmount;
    std::optional<std::optional<GivenDiscount>> saleDiscount;
    std::optional<bool> discountChosenByStaff;
    std::optional<bool> amountConfirmed;
    std::optional<bool> typingNewLine;
    std::optional<QList<PurchaseLine>> lines;
    std::optional<std::optional<int>> selectedLine;
    std::optional<double> goodsAmount;
    std::optional<double> pointsToRedeem;
    std::optional<std::optional<QString>> paymentMethod;
    std::optional<QString> description;
    std::optional<Json> cart;

    // The cart, or the purchase lines, with one more line at the end.
    template <typename List, typename Line>
    static List withLine(List list, Line line)
    {
        list.push_back(std::move(line));
        return list;
    }
};

} // namespace mirevo
