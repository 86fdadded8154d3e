#pragma once
// Payloads of the shopping-session announcements the till sends on the realtime channel.
// Session payloads use camelCase keys; the card-scanned payload and the "session_ended"
// flag use snake_case, as the customer's app reads them. Members keep the order below.
#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mirevo {

struct SessionCreatedFields
{
    std::int64_t cardId = 0;
    std::int64_t customerId = 0;
    std::optional<QString> purchaseAmount;
    Json cardResult = Json::object(); // the rewards-card lookup result ("owner", "card", "points_rules")
    QString sessionId;
    std::optional<QString> shopAddress;
    std::optional<QString> shopCity;
    QString shopId;
    std::optional<QString> shopLogo;
    QString shopName;
    std::int64_t staffId = 0;
    QString staffName;
};

struct SessionUpdateFields
{
    std::optional<std::int64_t> calculatedPoints;
    std::optional<QString> customerPointsInput;
    std::optional<QString> description;
    std::optional<QString> paymentMethod;
    std::optional<QString> pointsToRedeem;
    std::optional<QString> purchaseAmount;
    QString sessionId;
    std::optional<QString> status;
};

class RealtimeMessageFormatter
{
public:
    static Json formatSessionCreated(const SessionCreatedFields &fields);
    // Members that are not given are left out, not written as null.
    static Json formatSessionUpdate(const SessionUpdateFields &fields);
    static Json formatSessionEnd(const QString &sessionId);
    static Json formatCardScanned(std::int64_t cardId, const QString &cardNumber, const QString &ownerName, std::int64_t shopId);

    // A person's name without the full surname: "Anna Maria Smith" -> "Anna S.".
    static QString publicName(const QString &name);
    static QString _formatFullAddress(const std::optional<QString> &address, const std::optional<QString> &city);

    // "session_<ms since epoch>_<card id>", from the till's clock.
    static QString makeSessionId(std::int64_t cardId);
    // The local time of now as 2025-03-01T14:05:09.123.
    static QString timestamp();
};

} // namespace mirevo
