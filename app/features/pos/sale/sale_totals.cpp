/*
 * Builds the till's item rows and money totals from the cart, the purchase lines and the typed
 * amount. CartLineValues::of reads each cart line's price, regular price and quantity, and both
 * cartItemRow and SaleTotals::compute use it. ownAmountOf and typedAmountUnder work out the sale's
 * own amount, which compute puts beneath the cart before taking off the tier discount and points.
 * totalsRows then turns the computed SaleTotals and its input into the labelled rows of the totals
 * panel.
 */
#include "features/pos/sale/sale_totals.h"

#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"

#include "core/utils/localization.h"

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

QString euro(double amount) { return QStringLiteral("€") + money::grouped(amount); }
QString minusEuro(double amount) { return QStringLiteral("-€") + money::grouped(amount); }

QString idText(const Json &v)
{
    // A null id gives empty text, so cartRowIdentity falls back to "no_variant" or "no_coupon"
    // instead of rendering the null.
    if (v.is_null())
        return {};
    return jsonText(v);
}

} // namespace

CartLineValues CartLineValues::of(const Json &line)
{
    CartLineValues v;
    v.price = linePrice(line);
    // Holding the regular price at or above the price keeps every reduction (regular minus price)
    // used below at zero or more.
    v.regular = std::max(cartNumber(jsonAt(line, "regular_price")), v.price);
    v.quantity = lineQuantity(line);
    return v;
}

QString cartRowIdentity(const Json &line)
{
    const QString variant = idText(jsonAt(line, "variant_index"));
    const QString coupon = idText(jsonAt(line, "coupon_id"));
    // The identity joins the product, variant and coupon, so one product with different variants
    // or coupons gets separate rows; a line with null variant and coupon gives
    // "table_cart_item_<product>_no_variant_no_coupon".
    return QStringLiteral("table_cart_item_") + idText(jsonAt(line, "product_id")) + QLatin1Char('_')
           + (variant.isEmpty() ? QStringLiteral("no_variant") : QStringLiteral("v") + variant) + QLatin1Char('_')
           + (coupon.isEmpty() ? QStringLiteral("no_coupon") : coupon);
}

QString SaleItemRow::detailLine() const
{
    QStringList pieces;
    // Purchase-line and manual-amount rows carry "1" and "-", so only their detail shows; a
    // reduced cart line with a quantity other than 1 shows "quantity × unit".
    if (quantityText != u"1" && unitText != u"-")
        pieces << quantityText + QStringLiteral(" × ") + unitText;
    if (detail != u"-" && !detail.isEmpty())
        pieces << detail;
    return pieces.join(QStringLiteral("  ·  "));
}

SaleItemRow purchaseLineRow(int index, const QString &partLabel, double amount, double gross,
                            const std::optional<QString> &discountLabel)
{
    SaleItemRow r;
    r.kind = SaleItemRow::Kind::line;
    r.index = index;
    r.title = partLabel;
    r.quantityText = QStringLiteral("1");
    r.unitText = QStringLiteral("-");
    // Without a discount the detail is "-", which detailLine leaves out.
    r.detail = discountLabel ? *discountLabel + QStringLiteral("  (€") + money::grouped(gross) + QLatin1Char(')')
                             : QStringLiteral("-");
    r.amountText = euro(amount);
    return r;
}

SaleItemRow manualAmountRow(double saleAmount, std::optional<double> grossAmount, const QString &discountLabel)
{
    SaleItemRow r;
    r.kind = SaleItemRow::Kind::manualAmount;
    r.title = QString::fromLatin1(L10nKey("pos.manual_amount"));
    r.quantityText = QStringLiteral("1");
    r.unitText = QStringLiteral("-");
    // The gross in parentheses appears only when a discount produced one; otherwise the row has no
    // detail.
    r.detail = grossAmount ? discountLabel + QStringLiteral("  (€") + money::grouped(*grossAmount) + QLatin1Char(')')
                           : QStringLiteral("-");
    r.amountText = euro(saleAmount);
    return r;
}

SaleItemRow cartItemRow(int index, const Json &line)
{
    const CartLineValues v = CartLineValues::of(line);
    SaleItemRow r;
    r.kind = SaleItemRow::Kind::cart;
    r.index = index;
    r.identity = cartRowIdentity(line);
    const Json &name = jsonAt(line, "name");
    r.title = name.is_string() ? QString::fromStdString(name.get<std::string>())
                               : QStringLiteral("Nežinomas produktas");
    r.quantityText = QStringLiteral("1");
    r.unitText = QStringLiteral("-");
    r.detail = QStringLiteral("-");
    // Only a reduced line shows a unit price and a reduction. For example, regular 5, price 4 and
    // quantity 3 give unit 5, detail minus 3 and amount 12.
    if (v.reduced()) {
        if (v.quantity != 1) {
            r.quantityText = QString::number(v.quantity);
            r.unitText = euro(v.regular);
        }
        r.detail = QString(money::kMinusSign) + euro((v.regular - v.price) * v.quantity);
    }
    r.amountText = euro(v.price * v.quantity);
    return r;
}

SaleOwnAmount ownAmountOf(const QList<PurchaseLine> &lines, const std::optional<PurchaseLine> &pending, double typedAmount,
                          const std::optional<double> &typedGross)
{
    SaleOwnAmount own;
    // With no lines and nothing pending, the typed amount stands. Its discount is gross minus
    // amount, floored at zero: gross 50 and amount 45 give 5 off.
    if (lines.isEmpty() && !pending) {
        own.amount = typedAmount;
        own.discountOff = typedGross ? std::max(0.0, money::round(*typedGross - typedAmount)) : 0.0;
        return own;
    }
    double sum = 0;
    double off = 0;
    // Once lines exist, the typed amount is ignored, and a pending line counts as if it were
    // already added. Each sum is rounded once, at the end.
    const auto add = [&](const PurchaseLine &l) {
        sum += l.amount;
        off += l.gross - l.amount;
    };
    for (const PurchaseLine &l : lines)
        add(l);
    if (pending)
        add(*pending);
    own.amount = money::round(sum);
    own.discountOff = std::max(0.0, money::round(off));
    return own;
}

TypedAmount typedAmountUnder(double typed, const std::optional<GivenDiscount> &discount)
{
    TypedAmount t;
    t.amount = money::round(typed);
    // The gross is set only when the discount returns an amount to take off. For example, typed 20
    // with 2 off gives gross 20 and amount 18.
    if (const std::optional<double> off = discount ? discount->off(t.amount) : std::nullopt) {
        t.gross = t.amount;
        t.amount = money::round(t.amount - *off);
    }
    return t;
}

double amountDue(double saleAmount, double tierDiscount, double pointsMoney)
{
    // The result is floored at zero: amount 10, tier discount 8 and points money 5 give 0, not -5.
    return std::max(0.0, money::round(saleAmount - tierDiscount - pointsMoney));
}

SaleTotals SaleTotals::compute(const SaleTotalsInput &in)
{
    // The cart comes on top of the sale's own amount on both till kinds: a catalogue till's
    // quick-key lines are paid with its cart, as a simple till's typed lines are with theirs.
    double regular = 0;
    double reductions = 0;
    // A cart that is not an array adds nothing.
    if (in.cart.is_array()) {
        for (const Json &line : in.cart) {
            const CartLineValues v = CartLineValues::of(line);
            regular += v.regular * v.quantity;
            if (v.reduced())
                reductions += (v.regular - v.price) * v.quantity;
        }
    }
    SaleTotals t;
    t.productDiscounts = money::round(reductions);
    // The subtotal holds regular prices and the amount takes off the product reductions. For
    // example, sale amount 10 plus a cart line with regular 5, price 4 and quantity 3 gives
    // subtotal 25, reductions 3 and amount 22.
    t.subtotal = money::round(in.saleAmount + regular);
    t.amount = money::round(t.subtotal - t.productDiscounts);
    // Points turn into money only with a positive count, points rules and a converter; the
    // converter receives the count cut by wholePoints.
    if (in.pointsToRedeem > 0 && in.hasPointsRules && in.amountFromPoints)
        t.pointsMoney = in.amountFromPoints(wholePoints(in.pointsToRedeem));
    // The tier discount is taken on the amount after product discounts, not on the subtotal.
    t.tierDiscount = in.tierDiscountFor ? in.tierDiscountFor(t.amount) : 0.0;
    // On either till kind: a catalogue till's quick-key lines take a part's discount as a
    // simple till's lines do, and the money is out of the amount either way.
    t.saleDiscount = in.saleDiscountAmount;
    t.total = amountDue(t.amount, t.tierDiscount, t.pointsMoney);
    t.goods = partOf(t.amount, in.goodsAmount);
    t.excluded = partOf(t.amount, in.excludedAmount);
    return t;
}

QString percentText(double percent)
{
    // A whole percent shows no decimals; any other shows one decimal place, so 7.5 gives "7.5".
    if (std::trunc(percent) == percent)
        return QString::number(static_cast<long long>(percent));
    return QString::number(percent, 'f', 1);
}

QList<TotalRow> totalsRows(const SaleTotals &t, const SaleTotalsInput &in,
                           const std::function<QString(long long points)> &pointsText)
{
    QList<TotalRow> rows;
    rows.append({QStringLiteral("subtotal"),
                 in.posType == u"full" ? QString::fromLatin1(L10nKey("pos.cartSubtotal")) : QString::fromLatin1(L10nKey("pos.subtotal")),
                 euro(t.subtotal + t.saleDiscount)});
    if (t.saleDiscount > 0)
        rows.append({QStringLiteral("saleDiscount"), QString::fromLatin1(L10nKey("pos.sale_discount")), minusEuro(t.saleDiscount), true});
    if (t.productDiscounts > 0)
        rows.append({QStringLiteral("productDiscounts"), QString::fromLatin1(L10nKey("pos.product_discounts")),
                     minusEuro(t.productDiscounts), true});
    if (t.tierDiscount > 0) {
        // The percent is the one the money was taken at (with purchase parts, the parts'
        // own); when the lines take different percents there is none and the money stands alone.
        QString value = minusEuro(t.tierDiscount);
        if (in.tierPercent > 0)
            value += QStringLiteral(" (") + percentText(in.tierPercent) + QStringLiteral("%)");
        rows.append({QStringLiteral("tierDiscount"),
                     in.tierHeld ? QString::fromLatin1(L10nKey("pos.tier_discount")) : QString::fromLatin1(L10nKey("pos.parts_discount")),
                     value, true});
    }
    if (in.pointsToRedeem > 0 && in.hasPointsRules) {
        // This cuts the points the same way compute did, so the count shown matches the money
        // taken.
        const long long points = wholePoints(in.pointsToRedeem);
        rows.append({QStringLiteral("pointsDiscount"), QString::fromLatin1(L10nKey("pos.points_discount")),
                     minusEuro(t.pointsMoney) + QStringLiteral(" (") + (pointsText ? pointsText(points) : QString::number(points))
                         + QLatin1Char(')'),
                     true});
    }
    // The summary row appears only when at least one kind of discount took money.
    if (t.productDiscounts > 0 || t.saleDiscount > 0 || t.tierDiscount > 0 || t.pointsMoney > 0)
        rows.append({QStringLiteral("totalDiscounts"), QString::fromLatin1(L10nKey("pos.total_discounts")),
                     minusEuro(t.totalDiscounts()), true, false, true});
    // The points-to-receive row is always present; without a pointsText formatter it shows the
    // plain number.
    rows.append({QStringLiteral("pointsToReceive"), QString::fromLatin1(L10nKey("pos.customer_will_receive")),
                 pointsText ? pointsText(in.pointsToReceive) : QString::number(in.pointsToReceive), false, false, true});
    rows.append({QStringLiteral("total"), QString::fromLatin1(L10nKey("pos.total")), euro(t.total), false, true});
    return rows;
}

} // namespace mirevo
