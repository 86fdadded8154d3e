/*
 * Recognises what a scanned text holds and turns a coupon verification answer into the customer
 * map the till keeps. Every function is a static pure step: clean runs first on raw scanner input,
 * couponCodeIn and isUuid classify the cleaned text, and verificationAnswer unwraps the backend
 * reply before couponCustomerMap or couponOwnerIsHeld read it. The regular expressions are
 * function-local statics, so each is compiled once and then shared by every call.
 */
#include "features/pos/sale/scan_codes.h"

#include "features/pos/sale/sale_ids.h"

#include <QRegularExpression>

namespace mirevo::scan_codes {

QString clean(const QString &raw)
{
    // Trimming comes first, so only returns and line feeds inside the text are left for the
    // removals below.
    QString text = raw.trimmed();
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

std::optional<QString> couponCodeIn(const QString &text)
{
    // Case-insensitive, so a lowercase "k" also starts a code, and the capture keeps the letters
    // as they were scanned.
    static const QRegularExpression prefixed(QStringLiteral("(K[A-Za-z0-9\\-_]{5,})"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression run(QStringLiteral("([A-Za-z0-9\\-_]{6,})"));

    // Example: "xx Kab12cd" matches here and gives "Kab12cd".
    const QRegularExpressionMatch first = prefixed.match(text);
    if (first.hasMatch())
        return first.captured(1);
    const QString upper = text.toUpper();
    // Catches K texts the pattern above refuses, such as "KAB CD1", where a space cuts the run
    // after K short. The whole text, space included, comes back as "KAB CD1".
    if (upper.startsWith(u'K') && text.size() >= 6)
        return upper;
    if (text.size() >= 10) {
        QString last;
        // Matches from globalMatch are greedy and do not overlap, so only the run found last
        // survives. Example: "ID 123456 ABCDEFG" gives "ABCDEFG".
        for (auto it = run.globalMatch(text); it.hasNext();)
            last = it.next().captured(1);
        if (!last.isEmpty())
            return last;
    }
    return std::nullopt;
}

bool isUuid(const QString &text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    // Anchored at both ends, so a UUID embedded in a longer text does not count.
    return uuid.match(text).hasMatch();
}

Json verificationAnswer(const Json &data)
{
    const Json &inner = jsonAt(data, "data");
    return inner.is_object() ? inner : data;
}

Json couponCustomerMap(const Json &answer, const QString &code)
{
    const Json &userValue = jsonAt(answer, "user");
    const Json user = userValue.is_object() ? userValue : Json::object();
    const Json &couponValue = jsonAt(answer, "coupon");
    const Json &cardValue = jsonAt(answer, "card");
    const Json &rulesValue = jsonAt(answer, "points_rules");

    Json card;
    // An empty card object counts as no card, so a card is then built from the owner.
    if (cardValue.is_object() && !cardValue.empty()) {
        card = cardValue;
    } else {
        const Json &balance = jsonAt(user, "points_balance");
        card = Json::object();
        card["id"] = jsonAt(user, "id");
        // The made-up number is built from the scanned code, so the same coupon always yields the
        // same card number.
        card["card_number"] = "NO-CARD-" + code.toStdString();
        card["user_id"] = jsonAt(user, "id");
        card["points_balance"] = balance.is_null() ? Json(0) : balance;
    }
    const Json &coupons = jsonAt(answer, "coupons_count");
    const Json &games = jsonAt(answer, "games_count");

    Json map = Json::object();
    map["type"] = "coupon";
    map["owner"] = user;
    map["coupon"] = couponValue.is_object() ? couponValue : Json::object();
    map["card"] = std::move(card);
    // With no count in the answer, the coupon being verified is taken as the only one.
    map["coupons_count"] = coupons.is_null() ? Json(1) : coupons;
    map["games_count"] = games.is_null() ? Json(0) : games;
    map["points_rules"] = rulesValue.is_object() ? rulesValue : Json::object();
    return map;
}

bool couponOwnerIsHeld(const Json &held, const Json &answer)
{
    // A till holding no customer, or an empty map, never matches.
    if (!held.is_object() || held.empty())
        return false;
    const std::optional<std::int64_t> owner = wholeNumberOf(jsonAt(jsonAt(answer, "user"), "id"));
    // When the answer has no readable owner id, the card comparison below is the only test.
    if (owner && ownerIdOf(held) == owner)
        return true;
    const Json &card = jsonAt(answer, "card");
    const std::optional<std::int64_t> cardId = card.is_object() ? wholeNumberOf(jsonAt(card, "id")) : std::nullopt;
    return cardId && cardIdOf(held) == cardId;
}

QString forLog(const QString &code)
{
#ifdef NDEBUG
    return QStringLiteral("<%1 characters>").arg(code.size());
#else
    return code;
#endif
}

} // namespace mirevo::scan_codes
