/*
 * Turns the till's view of a sale into the create-transaction body, and reshapes that body for
 * storing and resending. createTransactionBody reads the TransactionSale once. It works out the
 * points money and the final amount through transactionPointsMoney and transactionFinalAmount, so
 * the body and the pay screens use one rule. A body that is kept has its device id stripped by
 * transactionBodyWithoutDeviceId and put back by transactionBodyWithDeviceId. reservedLinesOfBody
 * recovers coupon product lines from such a body when the live sale is gone.
 */
#include "features/pos/sale/transaction_request.h"

#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_totals.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

// Every amount key except the per-line amounts and sale_discount_amount goes through this text
// form.
std::string moneyText(double amount) { return money::toText(amount).toStdString(); }

Json discountsOf(const TransactionSale &sale)
{
    Json list = Json::array();
    // The index sent is the line's position in sale.lines, the typed lines only, not its place in
    // purchaseLines.
    for (qsizetype i = 0; i < sale.lines.size(); ++i) {
        const PurchaseLine &line = sale.lines.at(i);
        if (line.discount && line.discount->rule.id > 0)
            list.push_back(line.discount->toRequest(std::int64_t(i), line.gross));
    }
    // Legacy percentages (id 0) are only part of the amount, never listed.
    if (sale.lines.isEmpty() && sale.saleDiscount && sale.grossAmount && sale.saleDiscount->rule.id > 0)
        list.push_back(sale.saleDiscount->toRequest(std::nullopt, *sale.grossAmount));
    return list;
}

} // namespace

double transactionPointsMoney(const TransactionSale &sale)
{
    // Points are cut to whole points first, so a redemption of 0.9 points counts as none and gives
    // 0.
    const std::int64_t points = wholePoints(sale.pointsToRedeem);
    if (points <= 0)
        return 0;
    const auto rules = pointsRules(sale.customer);
    return rules ? calculateAmountFromPoints(points, *rules) : 0.0;
}

double transactionFinalAmount(const TransactionSale &sale)
{
    // A negative tier discount is treated as 0 before amountDue, so it can never raise the amount
    // due.
    return amountDue(sale.saleAmount, std::max(0.0, sale.tierDiscount), transactionPointsMoney(sale));
}

Json createTransactionBody(const TransactionSale &sale)
{
    const auto rules = pointsRules(sale.customer);
    const Json &card = jsonAt(sale.customer, "card");
    const Json &cardId = jsonAt(card, "id");

    Json body = Json::object();
    // The key is always written, as JSON null when the customer has no card or the card has no id.
    body["card_id"] = card.is_object() && !cardId.is_null() ? Json(jsonText(cardId).toStdString()) : Json();
    body["shop_id"] = sale.shopId.toStdString();
    body["amount"] = moneyText(sale.saleAmount);
    body["currency"] = "EUR";
    // An empty method, meaning the payment sheet was closed unpaid, is still sent. Only a method
    // that was never chosen leaves the key out.
    if (sale.paymentMethod)
        body["payment_method"] = sale.paymentMethod->toStdString();
    body["description"] = sale.description.toStdString();
    body["pos_type"] = sale.posType.toStdString();
    // The device id sits right after pos_type. transactionBodyWithDeviceId puts it back in this
    // same place.
    if (sale.deviceId)
        body["device_id"] = sale.deviceId->toStdString();

    Json items = Json::array();
    // The sale's own amount (typed, or its lines' sum) is an item on either till kind, so that
    // the items add up to "amount" also where a catalogue's quick keys booked lines.
    if (sale.amountConfirmed && sale.typedAmount > 0)
        items.push_back(manualAmountItem(sale.manualAmountLabel, money::round(sale.typedAmount)));
    for (const Json &line : sale.cart)
        items.push_back(cartRequestItem(line));
    // With no typed item and no cart lines, cart_items is left out entirely rather than sent
    // empty.
    if (!items.empty())
        body["cart_items"] = std::move(items);

    if (!sale.purchaseLines.isEmpty()) {
        Json lines = Json::array();
        for (const PurchaseLine &line : sale.purchaseLines) {
            Json entry = Json::object();
            // A part without an id is sent by its code alone.
            if (line.part.id)
                entry["purchase_part_id"] = *line.part.id;
            entry["part"] = line.part.code.toStdString();
            entry["amount"] = money::twoDecimals(line.amount).toStdString();
            lines.push_back(std::move(entry));
        }
        body["lines"] = std::move(lines);
    }

    // Only a literal JSON true turns the split on. A string "true" or a 1 does not.
    if (rules && jsonAt(*rules, "discounts_goods_only") == Json(true)) {
        body["goods_amount"] = moneyText(partOf(sale.saleAmount, sale.goodsAmount));
        body["excluded_amount"] = moneyText(partOf(sale.saleAmount, sale.excludedAmount));
    }

    // A catalogue till's quick-key lines take a part's discount as a simple till's do: the
    // money is out of "amount" on either kind, and the record says what took it.
    if (sale.saleDiscountAmount > 0) {
        // This text uses two decimals, unlike the moneyText amounts, and the discounts list is
        // only looked at when some sale discount money was taken off.
        body["sale_discount_amount"] = money::twoDecimals(sale.saleDiscountAmount).toStdString();
        Json discounts = discountsOf(sale);
        if (!discounts.empty())
            body["discounts"] = std::move(discounts);
    }

    if (sale.tierDiscount > 0)
        body["tier_discount_amount"] = moneyText(sale.tierDiscount);
    const std::int64_t points = wholePoints(sale.pointsToRedeem);
    // points_redeemed can be sent without points_discount_amount when the customer has no points
    // rules. final_amount then has no points money taken off.
    if (points > 0) {
        body["points_redeemed"] = std::to_string(points);
        if (rules)
            body["points_discount_amount"] = moneyText(transactionPointsMoney(sale));
    }
    body["final_amount"] = moneyText(transactionFinalAmount(sale));
    return body;
}

Json transactionBodyWithoutDeviceId(Json body)
{
    // A body that is not an object passes through unchanged.
    if (body.is_object())
        body.erase("device_id");
    return body;
}

Json transactionBodyWithDeviceId(const Json &kept, const std::optional<QString> &deviceId)
{
    if (!kept.is_object())
        return kept;
    Json body = Json::object();
    // With no id to place, placed starts true, so the body is copied without any device_id.
    bool placed = !deviceId;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        // Any stale device_id in the kept body is dropped, so the key appears only where it is
        // placed below.
        if (it.key() == "device_id")
            continue;
        body[it.key()] = it.value();
        if (!placed && it.key() == "pos_type") {
            body["device_id"] = deviceId->toStdString();
            placed = true;
        }
    }
    // A kept body without pos_type gets the id at the end instead.
    if (!placed)
        body["device_id"] = deviceId->toStdString();
    return body;
}

QList<Json> reservedLinesOfBody(const Json &body)
{
    QList<Json> lines;
    const Json &items = jsonAt(body, "cart_items");
    if (!items.is_array())
        return lines;
    for (const Json &item : items) {
        // Only items flagged with a literal true and carrying a coupon id that couponIdOf can read
        // become reserved lines. Other items are skipped silently.
        if (jsonAt(item, "is_coupon_product") != Json(true))
            continue;
        const std::optional<std::int64_t> coupon = couponIdOf(jsonAt(item, "coupon_id"));
        if (!coupon)
            continue;
        Json line = Json::object();
        line["product_id"] = jsonAt(item, "product_id");
        line["name"] = jsonAt(item, "product_name");
        line["is_coupon_product"] = true;
        // The product id fills both product_id and selected_product_id, and the line is marked as
        // a coupon product awaiting redemption, so it is rebuilt in the shape of a cart line.
        line["pending_coupon_redemption"] = true;
        line["coupon_id"] = *coupon;
        line["selected_product_id"] = jsonAt(item, "product_id");
        lines << line;
    }
    return lines;
}

} // namespace mirevo
