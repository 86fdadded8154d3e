/*
 * Builds the JSON payloads of the session announcements from plain field structs and fills any gap
 * with a fixed default, so each key is present. Times and session ids come from Clock::instance(),
 * and staff names go out through publicName. The created and end payloads write the same blank
 * values for the editable fields, while an update carries only the fields it was given.
 */
#include "core/utils/realtime_message_formatter.h"

#include "core/utils/clock.h"
#include "core/utils/date_utils.h"

#include <QRegularExpression>

namespace mirevo {

namespace {

const Json &objectOrEmpty(const Json &value)
{
    // A static object rather than a temporary keeps the returned reference valid after the call,
    // so a missing or non-object "owner" or "card" reads as having no members.
    static const Json empty = Json::object();
    return value.is_object() ? value : empty;
}

// The member when present (null counts as absent), else the fallback.
Json memberOr(const Json &object, const char *key, Json fallback)
{
    const Json &v = jsonAt(object, key);
    return v.is_null() ? std::move(fallback) : v;
}

} // namespace

QString RealtimeMessageFormatter::timestamp() { return dates::isoLocal(Clock::instance().now()); }

QString RealtimeMessageFormatter::makeSessionId(std::int64_t cardId)
{
    // Milliseconds come first, then the card id: at now = 1000 ms and card 42 the id is
    // "session_1000_42".
    return QStringLiteral("session_%1_%2").arg(Clock::instance().now().toMSecsSinceEpoch()).arg(cardId);
}

QString RealtimeMessageFormatter::publicName(const QString &name)
{
    // Only the text before the first '@' is used: "ana lee@shop" gives "ana lee", which becomes
    // "ana L.".
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    const QString local = (at < 0 ? name : name.left(at)).trimmed();
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList parts = local.split(whitespace, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    if (parts.size() == 1)
        return parts.first();
    // Taking the first UCS-4 code point keeps a letter outside the basic plane whole instead of
    // cutting a surrogate pair; middle names are dropped.
    const QList<uint> codePoints = parts.last().toUcs4();
    const QString initial = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), 1).toUpper();
    return parts.first() + QLatin1Char(' ') + initial + QLatin1Char('.');
}

// Joins whatever is present: ("A", "B") gives "A, B", one alone gives itself, and neither gives
// empty text.
QString RealtimeMessageFormatter::_formatFullAddress(const std::optional<QString> &address, const std::optional<QString> &city)
{
    if (address && city)
        return *address + QStringLiteral(", ") + *city;
    if (address)
        return *address;
    if (city)
        return *city;
    return QString();
}

Json RealtimeMessageFormatter::formatSessionCreated(const SessionCreatedFields &f)
{
    const Json &owner = objectOrEmpty(jsonAt(f.cardResult, "owner"));
    const Json &card = objectOrEmpty(jsonAt(f.cardResult, "card"));

    Json customerInfo = Json::object();
    // Absent or null members fall back: no owner name gives "Unknown Customer", no balance gives
    // 0, and no card number gives an empty string.
    customerInfo["name"] = memberOr(owner, "name", "Unknown Customer");
    customerInfo["availablePoints"] = memberOr(card, "points_balance", 0);
    customerInfo["cardNumber"] = memberOr(card, "card_number", "");

    Json staffInfo = Json::object();
    staffInfo["id"] = f.staffId;
    staffInfo["name"] = toStd(publicName(f.staffName));

    Json shopInfo = Json::object();
    shopInfo["id"] = toStd(f.shopId);
    shopInfo["name"] = toStd(f.shopName);
    shopInfo["address"] = toStd(_formatFullAddress(f.shopAddress, f.shopCity));
    shopInfo["logo"] = f.shopLogo ? Json(toStd(*f.shopLogo)) : Json();

    Json p = Json::object();
    p["sessionId"] = toStd(f.sessionId);
    p["cardId"] = f.cardId;
    p["shopId"] = toStd(f.shopId);
    p["staffId"] = f.staffId;
    p["customerId"] = f.customerId;
    p["status"] = "editing";
    p["customerInfo"] = std::move(customerInfo);
    p["staffInfo"] = std::move(staffInfo);
    p["shopInfo"] = std::move(shopInfo);
    p["pointsRules"] = memberOr(f.cardResult, "points_rules", Json::object());
    p["purchaseAmount"] = toStd(f.purchaseAmount.value_or(QString()));
    p["pointsToRedeem"] = "";
    p["customerPointsInput"] = "";
    p["description"] = "";
    p["calculatedPoints"] = 0;
    p["paymentMethod"] = nullptr;
    p["lastUpdatedBy"] = "staff";
    p["timestamp"] = toStd(timestamp());
    return p;
}

Json RealtimeMessageFormatter::formatSessionUpdate(const SessionUpdateFields &f)
{
    Json p = Json::object();
    p["sessionId"] = toStd(f.sessionId);
    p["lastUpdatedBy"] = "staff";
    p["timestamp"] = toStd(timestamp());
    // A member is written only when its optional holds a value, so an explicitly empty string is
    // still sent.
    const auto text = [&p](const char *key, const std::optional<QString> &value) {
        if (value)
            p[key] = toStd(*value);
    };
    text("purchaseAmount", f.purchaseAmount);
    text("pointsToRedeem", f.pointsToRedeem);
    text("customerPointsInput", f.customerPointsInput);
    text("paymentMethod", f.paymentMethod);
    text("description", f.description);
    if (f.calculatedPoints)
        p["calculatedPoints"] = *f.calculatedPoints;
    text("status", f.status);
    return p;
}

Json RealtimeMessageFormatter::formatSessionEnd(const QString &sessionId)
{
    Json p = Json::object();
    p["session_ended"] = true;
    p["sessionId"] = toStd(sessionId);
    p["timestamp"] = toStd(timestamp());
    // The editable fields get the same blank values that formatSessionCreated starts with.
    p["pointsToRedeem"] = "";
    p["customerPointsInput"] = "";
    p["purchaseAmount"] = "";
    p["paymentMethod"] = nullptr;
    p["description"] = "";
    p["calculatedPoints"] = 0;
    p["lastUpdatedBy"] = "staff";
    return p;
}

Json RealtimeMessageFormatter::formatCardScanned(std::int64_t cardId, const QString &cardNumber, const QString &ownerName,
                                                 std::int64_t shopId)
{
    Json p = Json::object();
    p["card_id"] = cardId;
    p["card_number"] = toStd(cardNumber);
    p["owner_name"] = toStd(ownerName);
    p["shop_id"] = shopId;
    // Shop and staff here are fixed placeholders, not caller data; publicName leaves the one-word
    // "Staff" unchanged.
    p["shop_name"] = "Shop";
    p["shop_address"] = "";
    p["shop_logo"] = nullptr;
    p["staff_id"] = 0;
    p["staff_name"] = toStd(publicName(QStringLiteral("Staff")));
    p["scanned_at"] = toStd(timestamp());
    p["session_ended"] = true;
    return p;
}

} // namespace mirevo
