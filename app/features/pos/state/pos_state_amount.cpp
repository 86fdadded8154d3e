// Amount entry in cents from the right, purchase lines booked to purchase parts, the part
// chooser's texts, and the cart grouped per part.
#include "features/pos/state/pos_screen_state.h"

#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/points_rules.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/sale/sale.h"
#include "features/pos/sale/sale_phase.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/state/pos_dialogs.h"

#include <QLocale>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {

std::int64_t centsOf(double amount)
{
    // Bounded before rounding: a figure past what an int64 holds has no cents to round to.
    if (!std::isfinite(amount))
        return 0;
    const double limit = double(PosScreenState::kMaxTypedCents) * 10;
    return std::int64_t(std::llround(std::clamp(amount * 100, -limit, limit)));
}

} // namespace

TypedAmount PosScreenState::_typedUnder(double x, const std::optional<GivenDiscount> &discount)
{
    return typedAmountUnder(double(centsOf(x)) / 100, discount);
}

void PosScreenState::_setTypedAmount(double x)
{
    const TypedAmount typed = _typedUnder(x, _saleDiscount());
    if (m_sale->setTypedAmount(typed.amount, typed.gross))
        _workOutPoints();
}

void PosScreenState::_workOutPoints()
{
    // Points that no longer fit go first: the points earned are worked out without them.
    _dropPointsOverLimit();
    m_sale->setCalculatedPoints(_pointsEnabled() ? double(_calculatePointsFromAmount(_pointsRules(), _saleTotal())) : 0);
}

void PosScreenState::_onNumberPressed(const QString &key)
{
    // Alt+digit books a quick key; the digit's own key event right after it is not typing.
    if (_lastQuickKeyTime && Clock::instance().monotonicMs() - *_lastQuickKeyTime < kQuickKeyGuardMs)
        return;
    if (_refuses(SaleChange::amount))
        return;
    setState([&] {
        if (_hasParts()) {
            if (!_lines().isEmpty() && !_typingNewLine())
                _setTypedAmount(0);
            m_sale->setTypingNewLine(true);
        }
        const double current = _grossAmount().value_or(_saleAmount());
        bool ok = false;
        const std::int64_t figure = (QString::number(centsOf(current)) + key).toLongLong(&ok);
        if (ok && figure < kMaxTypedCents)
            _setTypedAmount(double(figure) / 100);
    });
}

void PosScreenState::_onBackspacePressed()
{
    if (_refuses(SaleChange::amount))
        return;
    if (!_lines().isEmpty() && !_typingNewLine())
        return;
    setState([&] {
        const double current = _grossAmount().value_or(_saleAmount());
        if (current > 0)
            _setTypedAmount(double(centsOf(current) / 10) / 100);
    });
}

void PosScreenState::_onClearPressed()
{
    if (_refuses(SaleChange::amount))
        return;
    if (_typingNewLine() && !_lines().isEmpty()) {
        _syncAmountLines();
        return;
    }
    setState([&] {
        m_sale->clearLines(); // the next sale starts with no line picked either
        m_sale->setTypingNewLine(false);
        m_sale->setPartSums(0, 0);
        m_sale->setSaleDiscount(std::nullopt);
        m_sale->setDiscountChosenByStaff(false);
        _setTypedAmount(0);
        m_sale->setAmountConfirmed(false);
        m_sale->setCalculatedPoints(0);
    });
    _sendSessionUpdate(Json{{"purchaseAmount", _saleTotal()}, {"calculatedPoints", std::int64_t(_calculatedPoints())}});
}

QCoro::Task<void> PosScreenState::_onEnterPressed()
{
    if (_grossAmount().value_or(_saleAmount()) <= 0 || _refuses(SaleChange::amount))
        co_return;
    if (_hasParts()) {
        if (_typingNewLine() || _lines().isEmpty())
            co_await _addAmountLine();
        co_return;
    }
    if (!_saleDiscount()) {
        if (std::optional<GivenDiscount> d = _autoDiscount(std::nullopt, _saleAmount())) {
            setState([&] {
                m_sale->setSaleDiscount(std::move(d));
                _setTypedAmount(_saleAmount());
            });
        }
    }
    // An amount its discount takes whole is no sale: it is not confirmed, and staff are told.
    if (!(_saleAmount() > 0)) {
        _showTopSnackBar(t(QStringLiteral("pos.discount_takes_whole_amount")), kWarningColor);
        co_return;
    }
    setState([&] {
        m_sale->setAmountConfirmed(true);
        m_sale->setCalculatedPoints(_pointsEnabled() ? double(_calculatePointsFromAmount(_pointsRules(), _saleTotal())) : 0);
    });
    _sendSessionUpdate(Json{{"purchaseAmount", _saleTotal()},
                            {"calculatedPoints", std::int64_t(_calculatedPoints())},
                            {"status", "editing"}});
}

bool PosScreenState::_goodsOnly() const
{
    const std::optional<Json> rules = _pointsRules();
    return rules && jsonAt(*rules, "discounts_goods_only") == Json(true);
}

QList<PurchasePart> PosScreenState::_parts() const
{
    const std::optional<Json> rules = _pointsRules();
    const Json &fromRules = rules ? jsonAt(*rules, "purchase_parts") : Json::array();
    const Json &list = fromRules.is_array() && !fromRules.empty() ? fromRules : _purchaseParts;
    QList<PurchasePart> parts;
    if (list.is_array() && !list.empty()) {
        for (const Json &p : list) {
            if (!p.is_object())
                continue;
            // One malformed part must not take the whole till's keys down with it.
            try {
                parts.append(PurchasePart::fromJson(p));
            } catch (const std::exception &) {
            }
        }
        return parts;
    }
    if (_goodsOnly()) {
        const QMap<QString, QString> names{{QStringLiteral("goods"), t(QStringLiteral("pos.line_goods"))},
                                           {QStringLiteral("services"), t(QStringLiteral("pos.line_services"))},
                                           {QStringLiteral("excluded"), t(QStringLiteral("pos.line_excluded"))}};
        return PurchasePart::legacyGoodsOnly(names, _tierDiscountPercent());
    }
    return parts;
}

QList<PurchasePart> PosScreenState::_bookableParts() const
{
    return _bookablePartsFor(_lines());
}

QList<PurchasePart> PosScreenState::_bookablePartsFor(const QList<PurchaseLine> &lines) const
{
    QList<PurchasePart> parts = _parts();
    if (!parts.isEmpty())
        return parts;
    for (const PurchaseLine &l : lines)
        if (!parts.contains(l.part))
            parts.append(l.part);
    return parts;
}

QList<PurchaseLine> PosScreenState::_purchaseLines() const
{
    return _purchaseLinesWith(std::nullopt);
}

QList<PurchaseLine> PosScreenState::_purchaseLinesWith(const std::optional<PurchaseLine> &pending) const
{
    QList<PurchaseLine> all = _lines();
    if (pending)
        all.append(*pending);
    all.append(_cartLines());
    return all;
}

QList<PurchaseLine> PosScreenState::_cartLines() const
{
    // The parts the typed lines are booked to: a sale whose request lists lines lists the cart
    // among them too, so that no product is left out of what the lines add up to.
    const QList<PurchasePart> parts = _bookableParts();
    if (parts.isEmpty() || _cart().empty())
        return {};
    const std::optional<Json> rules = _pointsRules();
    const Json &productParts = rules ? jsonAt(*rules, "product_parts") : Json::object();

    std::optional<PurchasePart> defaultPart;
    for (const PurchasePart &p : parts)
        if (p.is_default) {
            defaultPart = p;
            break;
        }
    if (!defaultPart) {
        PurchasePart fallback;
        fallback.discount_percent = _tierDiscountPercent();
        defaultPart = fallback;
    }

    QList<PurchasePart> order;
    QList<double> sums;
    for (const Json &line : _cart()) {
        const double total = linePrice(line) * double(lineQuantity(line));
        if (!(total > 0))
            continue;
        const PurchasePart *part = &*defaultPart;
        if (productParts.is_object()) {
            // The map is keyed by the product id's text; a line without a readable id, or a
            // value that is not a part id, books to the default part.
            if (const std::optional<std::int64_t> productId = productIdOf(jsonAt(line, "product_id"))) {
                const std::string key = std::to_string(*productId);
                const Json &mapped = jsonAt(productParts, key.c_str());
                const std::optional<std::int64_t> partId = mapped.is_number() ? cutToWhole(mapped) : std::nullopt;
                for (const PurchasePart &p : parts)
                    if (partId && p.id && *p.id == *partId) {
                        part = &p;
                        break;
                    }
            }
        }
        const qsizetype at = order.indexOf(*part);
        if (at < 0) {
            order.append(*part);
            sums.append(total);
        } else {
            sums[at] += total;
        }
    }
    QList<PurchaseLine> lines;
    for (qsizetype i = 0; i < order.size(); ++i)
        lines.append(PurchaseLine::of(order[i], money::round(sums[i])));
    return lines;
}

PurchaseLine PosScreenState::_lineFor(const PurchasePart &part, const std::optional<GivenDiscount> &given,
                                      double amount) const
{
    return _lineFor(part, given, amount, !_discountChosenByStaff());
}

PurchaseLine PosScreenState::_lineFor(const PurchasePart &part, const std::optional<GivenDiscount> &given, double amount,
                                      bool automatic) const
{
    std::optional<GivenDiscount> discount;
    if (given)
        discount = _discountFits(given->rule, part) ? given : std::nullopt;
    else if (automatic)
        discount = _autoDiscount(part, amount);
    return PurchaseLine::of(part, amount).withDiscount(discount);
}

QCoro::Task<void> PosScreenState::_addAmountLine()
{
    const double x = _grossAmount().value_or(_saleAmount());
    const std::optional<GivenDiscount> given = _saleDiscount();
    const QList<PurchasePart> parts = _bookableParts();
    if (parts.isEmpty() || !(x > 0) || _refuses(SaleChange::amount))
        co_return;

    std::optional<PurchasePart> chosen;
    if (parts.size() == 1) {
        chosen = parts.first();
    } else if (dialogs()) {
        QPointer<PosScreenState> self(this);
        const std::uint64_t askedFor = m_customerGeneration;
        const std::uint64_t choice = ++m_partChoice;
        m_partChoiceOpen = true;
        auto asking = dialogs()->choosePart(_partChoice(parts, given, x));
        const std::optional<int> index = co_await std::move(asking);
        if (!self)
            co_return;
        if (m_partChoice == choice)
            m_partChoiceOpen = false;
        // Chosen among the parts of the customer held then: another customer's sale takes
        // nothing of it (a take-over asks again, for its own parts).
        if (index && !_answerStillCurrent(askedFor, "pos.sheet_customer_changed"))
            co_return;
        if (index && *index >= 0 && *index < parts.size())
            chosen = parts[*index];
    }
    // A sale sent while the chooser was open keeps the lines it was sent with.
    if (!chosen || !m_mounted || _refuses(SaleChange::amount))
        co_return;

    const PurchaseLine line = _lineFor(*chosen, given, x);
    // A line its discount takes whole would be a sale of nothing: not booked, and said.
    if (!(line.amount > 0)) {
        _showTopSnackBar(t(QStringLiteral("pos.discount_takes_whole_amount")), kWarningColor);
        co_return;
    }
    if (given && !line.discount)
        _discountDropped(given->rule);
    m_sale->appendLine(line);
    _syncAmountLines();
}

void PosScreenState::_syncAmountLines()
{
    setState([&] {
        m_sale->setTypingNewLine(false);
        m_sale->setSaleDiscount(std::nullopt);
        double sum = 0;
        double goods = 0;
        double excluded = 0;
        for (const PurchaseLine &l : _lines()) {
            sum += l.amount;
            if (l.part.code == u"goods")
                goods += l.amount;
            else if (l.part.code == u"excluded")
                excluded += l.amount;
        }
        m_sale->setTypedAmount(double(centsOf(sum)) / 100, std::nullopt);
        m_sale->setPartSums(goods, excluded);
        m_sale->setAmountConfirmed(!_lines().isEmpty());
        _workOutPoints();
    });
    _sendSessionUpdate(Json{{"purchaseAmount", _saleTotal()},
                            {"calculatedPoints", std::int64_t(_calculatedPoints())},
                            {"pointsToRedeem", QString::number(wholePoints(_pointsToRedeem())).toStdString()},
                            {"status", "editing"}});
}

void PosScreenState::_recalculateSale()
{
    std::optional<SaleDiscount> dropped;
    setState([&] {
        double goods = 0;
        double excluded = 0;
        for (const PurchaseLine &l : _lines()) {
            if (l.part.code == u"goods")
                goods += l.amount;
            else if (l.part.code == u"excluded")
                excluded += l.amount;
        }
        m_sale->setPartSums(goods, excluded);
        if (!_lines().isEmpty() && !_typingNewLine()) {
            double sum = 0;
            for (const PurchaseLine &l : _lines())
                sum += l.amount;
            m_sale->setTypedAmount(double(centsOf(sum)) / 100, std::nullopt);
            m_sale->setAmountConfirmed(true);
        } else {
            // The amount typed (before its discount) stays, confirmed or not; the discount
            // given to it stays only while it is still for this customer.
            const double gross = _grossAmount().value_or(_saleAmount());
            if (_saleDiscount() && !_saleDiscountStillFits(_saleDiscount()->rule)) {
                dropped = _saleDiscount()->rule;
                m_sale->setSaleDiscount(std::nullopt);
            }
            // A confirmed amount without parts gets the automatic rule that Enter would give.
            if (!_saleDiscount() && _amountConfirmed() && !_hasParts() && gross > 0)
                m_sale->setSaleDiscount(_autoDiscount(std::nullopt, gross));
            _setTypedAmount(gross);
        }
        _workOutPoints();
    });
    if (dropped)
        _discountDropped(*dropped, true); // the typed amount's discount: there is no line
    // Mirrors nothing: a change of customer is told to the customer's app by the session's
    // own announcement, and an update from here would reach it before that.
}

void PosScreenState::_removeAmountLine(int index)
{
    if (index < 0 || index >= _lines().size() || _refuses(SaleChange::amount))
        return;
    m_sale->removeLine(index);
    _syncAmountLines();
}

void PosScreenState::_calculateCartTotal()
{
    // The cart counts in the sale's figures as it stands (on top of the lines or the typed
    // amount, on either till kind): nothing is stored for it. A smaller cart may no longer
    // cover the points redeemed: they go, as after a smaller amount, and the customer's app
    // is told so with the rest.
    _workOutPoints();
    if (_realtime)
        _sendSessionUpdate(Json{{"purchaseAmount", _saleTotal()},
                                {"calculatedPoints", std::int64_t(_calculatedPoints())},
                                {"pointsToRedeem", QString::number(wholePoints(_pointsToRedeem())).toStdString()}});
}

// ---- the part chooser's texts ----

QString PosScreenState::_trimNumber(double value)
{
    // The fewest digits that read back as the same number (10, 12.5), never in exponent form.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString PosScreenState::_partSummary(const PurchasePart &part)
{
    QStringList pieces;
    if (part.discount_percent > 0)
        pieces << t(QStringLiteral("pos.part_discount"), {{QStringLiteral("percent"), _trimNumber(part.discount_percent)}});
    else
        pieces << t(QStringLiteral("pos.part_no_discount"));
    if (part.fixed_points)
        pieces << t(QStringLiteral("pos.part_fixed_points"), {{QStringLiteral("points"), QString::number(*part.fixed_points)}});
    else if (part.points_multiplier == 0)
        pieces << t(QStringLiteral("pos.part_no_points"));
    else if (part.points_multiplier != 1)
        pieces << t(QStringLiteral("pos.part_points_times"), {{QStringLiteral("value"), _trimNumber(part.points_multiplier)}});
    else
        pieces << t(QStringLiteral("pos.part_points"));
    if (!part.redeemable)
        pieces << t(QStringLiteral("pos.part_no_redemption"));
    return pieces.join(QStringLiteral(" · "));
}

QString PosScreenState::_optionSummary(const PurchasePart &part, const std::optional<GivenDiscount> &given,
                                       double amount) const
{
    const PurchaseLine line = _lineFor(part, given, amount);
    QStringList pieces;
    if (line.discount)
        pieces << money::format(line.amount) + QStringLiteral(" (") + line.discount->label() + u')';
    else if (given)
        pieces << t(QStringLiteral("pos.sale_discount_not_here"));
    pieces << _partSummary(part.forDiscount(line.discount ? std::optional<SaleDiscount>(line.discount->rule) : std::nullopt));
    return pieces.join(QStringLiteral(" · "));
}

PartChoiceRequest PosScreenState::_partChoice(const QList<PurchasePart> &parts,
                                              const std::optional<GivenDiscount> &given, double amount) const
{
    PartChoiceRequest request;
    request.amount = amount;
    request.pendingDiscount = given ? given->label() : QString();
    request.desk = _profile().mode == PosMode::desk;
    const QString language = Localization::instance().language();
    request.selected = 0;
    bool defaultSeen = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const PurchasePart &p = parts[i];
        request.rows.append(PartChoiceRow{p.code, p.label(language), _optionSummary(p, given, amount)});
        if (p.is_default && !defaultSeen) {
            request.selected = int(i);
            defaultSeen = true;
        }
    }
    return request;
}

} // namespace mirevo
