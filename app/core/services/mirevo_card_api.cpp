/*
 * Turns the rewards-card endpoints' answers into plain JSON values and typed exceptions. Every
 * call posts through ApiService::post, and innerData takes the answer's "data" object; a success
 * without one counts as no result. scanCard checks the "not registered" reasons before the success
 * flag, then picks the coupon variant or _cardResult. registerCustomer also uses _cardResult, so
 * scans and registrations return the same record shape. customerState swallows every error, while
 * registerCustomer and refundTransaction throw ApiFailure carrying the client's message,
 * unknown-outcome cause and status.
 */
#include "core/services/mirevo_card_api.h"

#include "core/services/api_service.h"
#include "core/services/quick_login_service.h"
#include "core/utils/money.h"
#include "core/utils/log.h"

namespace mirevo {

namespace {

QString textOr(const Json &value, const QString &fallback)
{
    // Only null takes the fallback; any other value, string or not, goes through jsonText.
    return value.is_null() ? fallback : jsonText(value);
}

// Null lists and counts become [] and 0 so callers can iterate and add without null checks;
// non-null values pass unchanged.
Json listOrEmpty(const Json &value) { return value.is_null() ? Json::array() : value; }
Json countOrZero(const Json &value) { return value.is_null() ? Json(0) : value; }

Json scanBody(const QString &code, qint64 shopId, const ScanOptions &options)
{
    Json body = Json::object();
    body["qr_code"] = code.toStdString();
    body["shop_id"] = std::to_string(shopId); // this one request wants the id as text
    // Every scan asks for no notification, as registerCustomer does.
    body["send_notification"] = false;
    // Unset options are left out rather than sent as null, and ask_new appears only when true.
    if (options.source)
        body["source"] = options.source->toStdString();
    if (options.askNew)
        body["ask_new"] = true;
    if (options.language)
        body["language"] = options.language->toStdString();
    return body;
}

Json couponVariant(const Json &data)
{
    Json out = Json::object();
    out["type"] = "coupon";
    // The coupon variant copies these fields as received, nulls included; only the two counts get
    // defaults.
    out["coupon"] = jsonAt(data, "coupon");
    out["owner"] = jsonAt(data, "owner");
    out["card"] = jsonAt(data, "card");
    out["points_rules"] = jsonAt(data, "points_rules");
    out["games_count"] = countOrZero(jsonAt(data, "games_count"));
    out["coupons_count"] = countOrZero(jsonAt(data, "coupons_count"));
    return out;
}

// The "data" object of a successful answer, or null.
const Json &innerData(const std::optional<Json> &data)
{
    // A static null lets both branches return a reference; returning a temporary Json here would
    // dangle.
    static const Json null;
    return data ? jsonAt(*data, "data") : null;
}

} // namespace

CustomerState CustomerState::fromJson(const Json &json)
{
    CustomerState s;
    // A missing state defaults to "new". hasEmail is true only for a JSON boolean true, so the
    // text "true" or the number 1 count as false.
    s.state = textOr(jsonAt(json, "state"), QStringLiteral("new"));
    const Json &email = jsonAt(json, "has_email");
    s.hasEmail = email.is_boolean() && email.get<bool>();
    return s;
}

// m_text reads the member cardNumber, not the moved-from parameter; this works because cardNumber
// is declared before m_text. The same holds for data below and message in ApiFailure.
CardNotRegistered::CardNotRegistered(QString number)
    : cardNumber(std::move(number))
    , m_text(("CardNotRegistered(" + cardNumber + ")").toStdString())
{
}

CustomerNotRegistered::CustomerNotRegistered(QString phoneNumber, CustomerState state)
    : phone(std::move(phoneNumber))
    , data(std::move(state))
    , m_text(("CustomerNotRegistered(" + data.state + ")").toStdString())
{
}

// Without a message the text is "ApiFailure".
ApiFailure::ApiFailure(std::optional<QString> text, std::optional<UnknownCause> cause, std::optional<int> status)
    : message(std::move(text))
    , unknownCause(cause)
    , statusCode(status)
    , m_text(message ? message->toStdString() : std::string("ApiFailure"))
{
}

ScanFailure::ScanFailure(QString text)
    : message(std::move(text))
    , m_text(message.toStdString())
{
}

Json MirevoCardApi::_cardResult(Json data)
{
    // games and coupons are normalised once and used twice. E.g. data without "games" gives
    // card.scanResult.games = [] and top-level games = [].
    const Json games = listOrEmpty(jsonAt(data, "games"));
    const Json coupons = listOrEmpty(jsonAt(data, "coupons"));
    Json card = jsonAt(data, "card");
    // scanResult is attached only when card is an object; a null card stays null.
    if (card.is_object())
        card["scanResult"] = Json{{"games", games}, {"coupons", coupons}};

    Json out = Json::object();
    out["card"] = std::move(card);
    out["owner"] = jsonAt(data, "owner");
    out["points_rules"] = jsonAt(data, "points_rules");
    out["games"] = games;
    out["coupons"] = coupons;
    out["games_count"] = countOrZero(jsonAt(data, "games_count"));
    out["coupons_count"] = countOrZero(jsonAt(data, "coupons_count"));
    const Json &newUser = jsonAt(data, "new_user");
    // new_user is coerced to a real boolean, while tier, owner and points_rules pass through as
    // received.
    out["new_user"] = newUser.is_boolean() && newUser.get<bool>();
    out["tier"] = jsonAt(data, "tier");
    return out;
}

QCoro::Task<std::optional<Json>> MirevoCardApi::scanCard(QString code, qint64 shopId, ScanOptions options)
{
    const ApiResponse result = co_await ApiService::post(QStringLiteral("/mirevo-cards/scan"), scanBody(code, shopId, options));

    // The two "not registered" reasons win over the status: the till registers instead.
    if (!result.success && result.data && result.data->is_object()) {
        // Reasons are read from the nested "data" object of a failed answer; any other shape falls
        // through to the status checks below.
        const Json &reasonObject = jsonAt(*result.data, "data");
        if (reasonObject.is_object()) {
            const Json &reason = jsonAt(reasonObject, "reason");
            if (reason == "card_not_registered")
                throw CardNotRegistered(textOr(jsonAt(reasonObject, "card_number"), code));
            if (reason == "customer_new")
                throw CustomerNotRegistered(textOr(jsonAt(reasonObject, "phone"), code), CustomerState::fromJson(reasonObject));
        }
    }

    if (result.success) {
        const Json &data = innerData(result.data);
        // A success without a "data" object means the code is unknown.
        if (!data.is_object())
            co_return std::nullopt;
        // A "type" of "coupon" selects the coupon variant; any other or missing type is treated as
        // a card.
        if (jsonAt(data, "type") == "coupon")
            co_return couponVariant(data);
        co_return _cardResult(data);
    }
    // A 404 counts as an unknown code, not a failure. Every other failure throws with the API's
    // message, or "Scan failed" when there is none.
    if (result.statusCode == 404)
        co_return std::nullopt;
    throw ScanFailure(result.messageOr(QStringLiteral("Scan failed")));
}

QCoro::Task<std::optional<CustomerState>> MirevoCardApi::customerState(qint64 shopId, QString phone)
{
    try {
        Json body = Json::object();
        // shop_id goes out as a number here, unlike the text that scanBody sends.
        body["shop_id"] = shopId;
        body["phone"] = phone.toStdString();
        const ApiResponse result = co_await ApiService::post(QStringLiteral("/mirevo-cards/customer-state"), std::move(body));
        const Json &data = innerData(result.data);
        // A failed answer, or one without a data object, falls through to none, just as a thrown
        // error does.
        if (result.success && data.is_object())
            co_return CustomerState::fromJson(data);
    } catch (...) {
        logCaught(lcApi, "the customer state could not be fetched");
    }
    co_return std::nullopt;
}

QCoro::Task<Json> MirevoCardApi::registerCustomer(CustomerRegistration r)
{
    Json body = Json::object();
    body["shop_id"] = r.shopId;
    body["phone"] = r.phone.toStdString();
    // Empty texts are left out like missing ones, while the consents are sent whenever set, false
    // included.
    if (!r.cardNumber.isEmpty())
        body["card_number"] = r.cardNumber.toStdString();
    if (r.email && !r.email->isEmpty())
        body["email"] = r.email->toStdString();
    if (r.emailMarketingConsent)
        body["email_marketing_consent"] = *r.emailMarketingConsent;
    if (r.smsMarketingConsent)
        body["sms_marketing_consent"] = *r.smsMarketingConsent;
    if (r.firstName && !r.firstName->isEmpty())
        body["first_name"] = r.firstName->toStdString();
    if (r.lastName && !r.lastName->isEmpty())
        body["last_name"] = r.lastName->toStdString();
    // language is always sent; CustomerRegistration defaults it to "lt".
    body["language"] = r.language.toStdString();
    body["send_notification"] = false;

    const ApiResponse result = co_await ApiService::post(QStringLiteral("/mirevo-cards/register"), std::move(body));
    const Json &data = innerData(result.data);
    if (result.success && data.is_object())
        co_return _cardResult(data);
    throw ApiFailure(result.message, result.unknownCause, result.statusCode);
}

QCoro::Task<std::optional<Json>> MirevoCardApi::getTransactionHistory(qint64 cardId)
{
    Json body = Json::object();
    body["card_id"] = cardId;
    // Asks for 20 entries per page; no page number is sent.
    body["per_page"] = 20;
    const ApiResponse result = co_await ApiService::post(QStringLiteral("/mirevo-cards/transaction-history"), std::move(body));
    const Json &data = innerData(result.data);
    if (!result.success || !data.is_object())
        co_return std::nullopt;
    Json out = Json::object();
    out["card"] = jsonAt(data, "card");
    out["owner"] = jsonAt(data, "owner");
    out["transactions"] = listOrEmpty(jsonAt(data, "transactions"));
    co_return out;
}

QCoro::Task<Json> MirevoCardApi::refundTransaction(qint64 transactionId, std::optional<double> amount, std::optional<Json> lines)
{
    // The till's own id (made on first use), or none when it cannot be had within 2 s:
    // the refund goes out without it rather than waiting on a locked store.
    auto deviceTask = QuickLoginService::deviceIdOrNull();
    const std::optional<QString> deviceId = co_await std::move(deviceTask);

    Json body = Json::object();
    // lines is sent only as a non-empty array; any other shape is left out of the body.
    if (lines && lines->is_array() && !lines->empty())
        body["lines"] = *lines;
    if (amount)
        body["amount"] = money::toJson(*amount);
    if (deviceId && !deviceId->isEmpty())
        body["device_id"] = deviceId->toStdString();

    // The transaction id is part of the path, e.g. 42 gives /mirevo-cards/transactions/42/refund.
    const QString path = QStringLiteral("/mirevo-cards/transactions/%1/refund").arg(transactionId);
    const ApiResponse result = co_await ApiService::post(path, std::move(body));
    const Json &data = innerData(result.data);
    if (result.success && data.is_object())
        co_return data;
    throw ApiFailure(result.message, result.unknownCause, result.statusCode);
}

} // namespace mirevo
