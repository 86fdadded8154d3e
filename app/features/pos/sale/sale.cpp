/*
 * Keeps one sale's state behind operations that each ask the phase table through may() and return
 * false, changing nothing, when the phase forbids them. may() also holds the one implicit step:
 * the first allowed content change moves a reset sale to editing. Sending records its starting
 * phase in m_sentFrom so sendFailed can return there. restore and reset share clearContent, which
 * leaves the phase, the payment method and the sheet mark to them.
 */
#include "features/pos/sale/sale.h"

#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_seed.h"

namespace mirevo {

namespace {

// What staff ring up, as opposed to the selection and the payment's own steps.
bool changesContent(SaleChange change)
{
    // Depends on the order of the SaleChange enumerators: every value up to and including
    // description counts as content, so moving an enumerator across description changes which
    // changes start the editing phase.
    return change <= SaleChange::description;
}

// The cart's lines of one kind, in order: the coupons' free products, or the rest.
Json linesWhere(const Json &cart, bool coupon)
{
    Json out = Json::array();
    if (cart.is_array())
        for (const Json &line : cart)
            if (isCouponLine(line) == coupon)
                out.push_back(line);
    return out;
}

// Every line of `fewer` is in `more` (counted once each).
bool containedIn(const Json &fewer, Json more)
{
    // `more` is a copy, so each matched line is erased from it and cannot match twice: fewer [A,
    // A] against more [A, B] finds the first A, then fails on the second.
    for (const Json &line : fewer) {
        bool found = false;
        for (auto it = more.begin(); it != more.end(); ++it) {
            if (*it == line) {
                more.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

bool Sale::may(SaleChange change)
{
    // Only allowed changes reach the phase step, and only content changes take a reset sale to
    // editing; a selection or payment step leaves it reset.
    if (saleRule(m_phase, change) != SaleRule::allow)
        return false;
    if (m_phase == SalePhase::reset && changesContent(change))
        m_phase = SalePhase::editing;
    return true;
}

void Sale::clearContent()
{
    // Leaves the phase, the payment method, m_sentFrom and the sheet's chosen-method mark
    // untouched; callers set the phase themselves.
    _currentScanData = Json::object();
    _saleAmount = 0;
    _grossAmount.reset();
    _saleDiscount.reset();
    _discountChosenByStaff = false;
    _amountConfirmed = false;
    _typingNewLine = false;
    _lines.clear();
    _selectedLine.reset();
    _goodsAmount = 0;
    _excludedAmount = 0;
    _calculatedPoints = 0;
    _pointsToRedeem = 0;
    _description.clear();
    _cart = Json::array();
    _amountController.clear();
    _unknownSaleId.reset();
    m_shownPayable.reset();
}

bool Sale::takeCustomer(const Json &customer)
{
    if (!may(SaleChange::customer))
        return false;
    // Anything but a map is stored as the empty map, which means no customer.
    _currentScanData = customer.is_object() ? customer : Json::object();
    _pointsToRedeem = 0;
    return true;
}

bool Sale::clearCustomer()
{
    if (!may(SaleChange::customer))
        return false;
    _currentScanData = Json::object();
    _pointsToRedeem = 0;
    return true;
}

bool Sale::refreshCustomerRecord(const Json &answer)
{
    // allows() asks without side effects, so a refresh with no customer held answers true without
    // moving a reset sale to editing; may() is called only once there is something to refresh, and
    // its result is then known to be true.
    if (!allows(SaleChange::customerRecord))
        return false;
    if (_currentScanData.empty())
        return true; // nobody to refresh
    may(SaleChange::customerRecord);
    Json &held = _currentScanData;
    // For each count: a value in the answer replaces the held one; when both lack it the held
    // record gets 0; when only the held record has it, it is kept. E.g. an answer without
    // games_count leaves a held 3 at 3.
    auto count = [&](const char *key) {
        const Json &fresh = jsonAt(answer, key);
        if (!fresh.is_null())
            held[key] = fresh;
        else if (jsonAt(held, key).is_null())
            held[key] = 0;
    };
    count("games_count");
    count("coupons_count");
    // Only the balance of the held card changes: its id, number and code stay the ones the
    // sale and its session were opened with.
    const Json &freshCard = jsonAt(answer, "card");
    // The balance is copied only when the answer's card carries it and a card map is already held;
    // a held customer without a card gains none.
    if (freshCard.is_object() && freshCard.contains("points_balance") && jsonAt(held, "card").is_object())
        held["card"]["points_balance"] = freshCard["points_balance"];
    if (const Json &rules = jsonAt(answer, "points_rules"); !rules.is_null())
        held["points_rules"] = rules;
    if (const Json &tier = jsonAt(answer, "tier"); !tier.is_null())
        held["tier"] = tier;
    return true;
}

bool Sale::setTypedAmount(double saleAmount, std::optional<double> grossAmount)
{
    if (!may(SaleChange::amount))
        return false;
    _saleAmount = saleAmount;
    _grossAmount = grossAmount;
    _amountController.text = money::twoDecimals(saleAmount);
    return true;
}

bool Sale::setSaleDiscount(std::optional<GivenDiscount> discount)
{
    if (!may(SaleChange::amount))
        return false;
    _saleDiscount = std::move(discount);
    return true;
}

bool Sale::setDiscountChosenByStaff(bool chosen)
{
    if (!may(SaleChange::amount))
        return false;
    _discountChosenByStaff = chosen;
    return true;
}

bool Sale::setAmountConfirmed(bool confirmed)
{
    if (!may(SaleChange::amount))
        return false;
    _amountConfirmed = confirmed;
    return true;
}

bool Sale::setTypingNewLine(bool typing)
{
    if (!may(SaleChange::amount))
        return false;
    _typingNewLine = typing;
    return true;
}

bool Sale::appendLine(const PurchaseLine &line)
{
    if (!may(SaleChange::amount))
        return false;
    _lines.append(line);
    return true;
}

bool Sale::replaceLine(int index, const PurchaseLine &line)
{
    // The index is checked before may(), so an out-of-range index is refused without moving a
    // reset sale to editing.
    if (index < 0 || index >= _lines.size() || !may(SaleChange::amount))
        return false;
    _lines[index] = line;
    return true;
}

bool Sale::removeLine(int index)
{
    if (index < 0 || index >= _lines.size() || !may(SaleChange::amount))
        return false;
    _lines.removeAt(index);
    // Indices after the removed line shift down, so the selection is dropped rather than left
    // pointing at another line.
    _selectedLine.reset();
    return true;
}

bool Sale::clearLines()
{
    if (!may(SaleChange::amount))
        return false;
    _lines.clear();
    _selectedLine.reset();
    return true;
}

bool Sale::setPartSums(double goods, double excluded)
{
    if (!may(SaleChange::amount))
        return false;
    _goodsAmount = goods;
    _excludedAmount = excluded;
    return true;
}

bool Sale::setCalculatedPoints(double points)
{
    if (!may(SaleChange::amount))
        return false;
    _calculatedPoints = points;
    return true;
}

bool Sale::selectLine(std::optional<int> index)
{
    if (index && (*index < 0 || *index >= _lines.size()))
        return false;
    if (!may(SaleChange::selection))
        return false;
    _selectedLine = index;
    return true;
}

bool Sale::changeCart(SaleChange kind, Json cart)
{
    if (!cart.is_array())
        cart = Json::array();
    // The parts are compared as ordered lists: under cart the coupon lines must stay exactly as
    // they were, in the same order, and under reserveCoupon the other lines likewise.
    const Json coupons = linesWhere(_cart, true);
    const Json others = linesWhere(_cart, false);
    const Json newCoupons = linesWhere(cart, true);
    const Json newOthers = linesWhere(cart, false);
    bool fits = false;
    switch (kind) {
    case SaleChange::cart:
        fits = newCoupons == coupons;
        break;
    case SaleChange::reserveCoupon:
        fits = newOthers == others;
        break;
    case SaleChange::releaseCoupons:
    case SaleChange::takeOutReleased:
        // Releasing may only drop coupon lines: each new coupon line must match a distinct held
        // one, so none can be added or duplicated.
        fits = newOthers == others && containedIn(newCoupons, coupons);
        break;
    default:
        break;
    }
    // The shape check comes before may(), so a refused cart leaves the phase as it was. A non-list
    // cart became empty above, so under cart it passes only when no coupon lines are held.
    if (!fits || !may(kind))
        return false;
    _cart = std::move(cart);
    return true;
}

bool Sale::setPointsToRedeem(double points)
{
    if (!may(SaleChange::points))
        return false;
    _pointsToRedeem = points;
    return true;
}

bool Sale::setPaymentMethod(std::optional<QString> method)
{
    if (!may(SaleChange::paymentMethod))
        return false;
    // On an open sheet a non-empty method marks staff's choice; none or "" clears the mark, so the
    // app can set the method again.
    if (m_phase == SalePhase::paymentSheetOpen)
        m_methodChosenOnSheet = method && !method->isEmpty();
    _paymentMethod = std::move(method);
    return true;
}

bool Sale::setAppPaymentMethod(const QString &method)
{
    // Anyone holding the channel can publish: only a method the till knows is taken.
    if (method != u"cash" && method != u"card" && method != u"app_payment")
        return false;
    // While the sheet is open, cash or card from the app are refused outright, and app_payment
    // only while staff have not chosen on this sheet.
    if (m_phase == SalePhase::paymentSheetOpen && (method != u"app_payment" || m_methodChosenOnSheet))
        return false;
    if (!may(SaleChange::paymentMethod))
        return false;
    _paymentMethod = method;
    return true;
}

bool Sale::setDescription(const QString &description)
{
    if (!may(SaleChange::description))
        return false;
    _description = description;
    return true;
}

bool Sale::openPaymentSheet(double shownPayable)
{
    if (!may(SaleChange::openSheet))
        return false;
    m_phase = SalePhase::paymentSheetOpen;
    m_shownPayable = shownPayable;
    m_methodChosenOnSheet = false;
    return true;
}

bool Sale::closePaymentSheet()
{
    if (!may(SaleChange::closeSheet))
        return false;
    m_phase = SalePhase::editing;
    m_shownPayable.reset();
    return true;
}

bool Sale::reopenPaymentSheet(double shownPayable)
{
    // The same sheet, still open, shows what the sale comes to now: a method staff chose on
    // it stays theirs.
    const bool chosen = m_methodChosenOnSheet;
    if (!openPaymentSheet(shownPayable))
        return false;
    m_methodChosenOnSheet = chosen;
    return true;
}

bool Sale::startSending()
{
    if (!may(SaleChange::send))
        return false;
    m_sentFrom = m_phase;
    m_phase = SalePhase::sending;
    return true;
}

bool Sale::resendRecorded()
{
    if (!may(SaleChange::resend))
        return false;
    m_sentFrom = m_phase;
    m_phase = SalePhase::sending;
    return true;
}

bool Sale::accepted()
{
    if (!may(SaleChange::accept))
        return false;
    m_phase = SalePhase::accepted;
    _unknownSaleId.reset();
    m_shownPayable.reset();
    return true;
}

bool Sale::outcomeUnknown(const QString &inFlightId)
{
    if (!may(SaleChange::markUnknown))
        return false;
    m_phase = SalePhase::unknown;
    _unknownSaleId = inFlightId;
    m_shownPayable.reset();
    return true;
}

bool Sale::sendFailed()
{
    if (!may(SaleChange::sendFailed))
        return false;
    // m_shownPayable is left as it was, so a send that failed from the open sheet returns to the
    // amount that sheet showed.
    m_phase = m_sentFrom;
    return true;
}

bool Sale::closeAsRecorded()
{
    if (!may(SaleChange::closeRecorded))
        return false;
    m_phase = SalePhase::accepted;
    _unknownSaleId.reset();
    return true;
}

bool Sale::cancelRecorded()
{
    if (!may(SaleChange::cancelRecorded))
        return false;
    m_phase = SalePhase::editing;
    _unknownSaleId.reset();
    return true;
}

bool Sale::putAside()
{
    if (!may(SaleChange::park))
        return false;
    _cart = Json::array();
    _unknownSaleId.reset();
    // A parked sale of unknown outcome leaves the unknown phase, since its mark was cleared above.
    if (m_phase == SalePhase::unknown)
        m_phase = SalePhase::editing;
    return true;
}

bool Sale::restore(const RestoredSale &sale)
{
    if (!may(SaleChange::resume))
        return false;
    // Clears everything first, so amounts, points, selection and the unknown mark of the previous
    // content do not carry over; the typed amount and part sums stay at zero, and the payment
    // method survives.
    clearContent();
    m_phase = SalePhase::editing;
    _currentScanData = sale.customer.is_object() ? sale.customer : Json::object();
    _cart = sale.cart.is_array() ? sale.cart : Json::array();
    _lines = sale.lines;
    // A resumed sale keeps what staff chose: no automatic discount on top of it.
    _discountChosenByStaff = true;
    _saleDiscount = sale.saleDiscount;
    _amountConfirmed = sale.amountConfirmed;
    _description = sale.description;
    return true;
}

bool Sale::freezeAsUnknown(const QString &inFlightId)
{
    if (!may(SaleChange::freezeUnknown))
        return false;
    m_phase = SalePhase::unknown;
    _unknownSaleId = inFlightId;
    return true;
}

bool Sale::reset()
{
    if (!may(SaleChange::reset))
        return false;
    clearContent();
    // The customer's own payment in the app was this sale's way to pay, not the next one's.
    if (_paymentMethod && *_paymentMethod == u"app_payment")
        _paymentMethod.reset();
    m_phase = SalePhase::reset;
    return true;
}

void Sale::seedForTests(const SaleSeed &seed)
{
    // Writes the fields directly, bypassing may() and the phase table; a seed field left empty
    // keeps the current value.
    if (seed.customer)
        _currentScanData = *seed.customer;
    if (seed.saleAmount)
        _saleAmount = *seed.saleAmount;
    if (seed.grossAmount)
        _grossAmount = *seed.grossAmount;
    if (seed.saleDiscount)
        _saleDiscount = *seed.saleDiscount;
    if (seed.discountChosenByStaff)
        _discountChosenByStaff = *seed.discountChosenByStaff;
    if (seed.amountConfirmed)
        _amountConfirmed = *seed.amountConfirmed;
    if (seed.typingNewLine)
        _typingNewLine = *seed.typingNewLine;
    if (seed.lines)
        _lines = *seed.lines;
    if (seed.selectedLine)
        _selectedLine = *seed.selectedLine;
    if (seed.goodsAmount)
        _goodsAmount = *seed.goodsAmount;
    if (seed.pointsToRedeem)
        _pointsToRedeem = *seed.pointsToRedeem;
    if (seed.paymentMethod)
        _paymentMethod = *seed.paymentMethod;
    if (seed.description)
        _description = *seed.description;
    if (seed.cart)
        _cart = *seed.cart;
    if (m_phase == SalePhase::reset)
        m_phase = SalePhase::editing;
}

} // namespace mirevo
