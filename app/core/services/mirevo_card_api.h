#pragma once
// Client of the rewards-card endpoints: identify a customer by card, QR code or phone,
// look up a phone's customer state, register a customer, read a card's purchases and
// refund one. Unlike the other clients it answers plain values and reports the
// outcomes its callers branch on as typed errors.
#include "core/models/api_response.h"
#include "core/services/customer_state.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace mirevo {

// The state the registration sheet assumes when it knows none.
inline const CustomerState kUnknownCustomerState{};

// The scanned card exists but belongs to nobody yet: the till offers registration.
class CardNotRegistered : public std::exception
{
public:
    explicit CardNotRegistered(QString cardNumber);
    QString cardNumber;
    const char *what() const noexcept override { return m_text.c_str(); }
    QString toString() const { return QString::fromStdString(m_text); }

private:
    std::string m_text;
};

// The phone number has no customer (or one the backend wants completed).
class CustomerNotRegistered : public std::exception
{
public:
    CustomerNotRegistered(QString phone, CustomerState data);
    QString phone;
    CustomerState data;
    const char *what() const noexcept override { return m_text.c_str(); }
    QString toString() const { return QString::fromStdString(m_text); }

private:
    std::string m_text;
};

// A registration or refund the backend refused; message is the API client's text.
class ApiFailure : public std::exception
{
public:
    explicit ApiFailure(std::optional<QString> message, std::optional<UnknownCause> unknownCause = std::nullopt,
                        std::optional<int> statusCode = std::nullopt);
    std::optional<QString> message;
    // The request went out and no readable answer came back (and why): it may have been
    // recorded.
    std::optional<UnknownCause> unknownCause;
    std::optional<int> statusCode;
    bool outcomeUnknown() const { return unknownCause.has_value(); }
    const char *what() const noexcept override { return m_text.c_str(); }
    QString toString() const { return QString::fromStdString(m_text); }

private:
    std::string m_text;
};

// Any other failed scan (server error, time-out, no connection), carrying its text.
class ScanFailure : public std::exception
{
public:
    explicit ScanFailure(QString message);
    QString message;
    const char *what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

struct ScanOptions
{
    bool askNew = false;
    std::optional<QString> language;
    std::optional<QString> source; // "scanner", "manual" or "phone"
};

struct CustomerRegistration
{
    QString cardNumber; // may be empty
    std::optional<QString> email;
    std::optional<bool> emailMarketingConsent;
    std::optional<QString> firstName;
    QString language = QStringLiteral("lt");
    std::optional<QString> lastName;
    QString phone;
    qint64 shopId = 0;
    std::optional<bool> smsMarketingConsent;
};

class MirevoCardApi
{
public:
    // The customer record, its coupon variant, or none (unknown code: 404 or no data).
    // Throws CardNotRegistered, CustomerNotRegistered or ScanFailure.
    static QCoro::Task<std::optional<Json>> scanCard(QString code, qint64 shopId, ScanOptions options = {});
    // Never throws: every failure answers none.
    static QCoro::Task<std::optional<CustomerState>> customerState(qint64 shopId, QString phone);
    // The customer record; throws ApiFailure.
    static QCoro::Task<Json> registerCustomer(CustomerRegistration registration);
    // {"card", "owner", "transactions"} or none (failures included).
    static QCoro::Task<std::optional<Json>> getTransactionHistory(qint64 cardId);
    // The answer's "data" object ("points_reversed", "points_returned"); throws ApiFailure.
    // lines: list of {"index", "amount"}; an empty list and no amount refund it whole.
    static QCoro::Task<Json> refundTransaction(qint64 transactionId, std::optional<double> amount = std::nullopt,
                                               std::optional<Json> lines = std::nullopt);

    // Builds the customer record from a scan's or registration's "data" object.
    static Json _cardResult(Json data);

};

} // namespace mirevo
