/*
 * Holds the agreement page's state apart from its widgets: it loads the document, sends and
 * confirms a one-time code, and submits the drawn signature, then moves the step on according to
 * each backend answer. Every change ends in notify(), which emits changed() so a view can read the
 * getters again. The coroutines keep a QPointer to the object and stop after each await if it was
 * destroyed. Send, confirm and sign each return at once while m_busy is set. The usual order is
 * _load, _sendCode, _confirmCode (step becomes signature), then _sign (step becomes done);
 * refusals clear the code and may send the employee back to the identity or document step.
 */
#include "features/agreement/agreement_screen_state.h"

#include "core/services/unknown_outcome.h"
#include "core/services/agreement_service.h"
#include "core/utils/localization.h"

#include <QPointer>

namespace mirevo {

namespace {

// The reasons after which the sent code can no longer be used. Callers drop m_maskedTarget for
// them, so canConfirm stays false until a new code is sent. An empty optional matches none of the
// three.
bool isOtpReset(const std::optional<QString> &reason)
{
    return reason == u"too_many_attempts" || reason == u"otp_expired" || reason == u"otp_missing";
}

// A null value gives an empty QString, so a missing document field shows as blank text.
QString textOf(const Json &value)
{
    return value.is_null() ? QString() : jsonText(value);
}

} // namespace

// The signature controller is parented to this object, so Qt deletes it along with the state.
AgreementScreenState::AgreementScreenState(AgreementScreenHooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_signature(new SignaturePadController(this))
{
}

QString AgreementScreenState::bodyText() const
{
    return m_document ? textOf(jsonAt(*m_document, "body_text")) : QString();
}

QString AgreementScreenState::signerName() const
{
    return m_document ? textOf(jsonAt(*m_document, "signer_name")) : QString();
}

// None when there is no document or its hash is null. _sign passes the result on to the signing
// request unchanged.
std::optional<QString> AgreementScreenState::documentHash() const
{
    if (!m_document)
        return std::nullopt;
    const Json &hash = jsonAt(*m_document, "document_sha256");
    if (hash.is_null())
        return std::nullopt;
    return jsonText(hash);
}

// The channel name is used as a key in the document's "channels" object. A channel counts as
// offered only when that entry is present and not null, so {"sms": "x", "email": null} offers sms
// alone.
std::optional<QString> AgreementScreenState::channelTarget(const QString &channel) const
{
    if (!m_document)
        return std::nullopt;
    const Json &channels = jsonAt(*m_document, "channels");
    if (!channels.is_object())
        return std::nullopt;
    const Json &value = jsonAt(channels, channel.toStdString().c_str());
    if (value.is_null())
        return std::nullopt;
    return jsonText(value);
}

bool AgreementScreenState::channelOffered(const QString &channel) const
{
    return channelTarget(channel).has_value();
}

// Pads the typed digits to kCodeLength places. For example, m_code "42" gives "4 2 • • • •".
QString AgreementScreenState::codeDisplay() const
{
    QStringList places;
    for (int i = 0; i < kCodeLength; ++i)
        places << (i < m_code.size() ? QString(m_code[i]) : QStringLiteral("•"));
    return places.join(u' ');
}

bool AgreementScreenState::canConfirm() const
{
    // m_maskedTarget is set only when a send answer carried a "target_masked" value. A successful
    // send without one still leaves confirming disabled.
    return m_maskedTarget.has_value() && m_code.size() == kCodeLength && m_accepted;
}

bool AgreementScreenState::held() const
{
    // Once the step is done, the page stops holding the employee, even while the service still
    // reports the agreement as blocking.
    return AgreementService::isBlocked() && m_step != AgreementStep::done;
}

void AgreementScreenState::setStep(AgreementStep step)
{
    m_step = step;
    notify();
}

void AgreementScreenState::setChannel(const QString &channel)
{
    // Requests for channels the document does not offer are ignored, and so is any change while a
    // request is running.
    if (!channelOffered(channel) || m_busy)
        return;
    m_channel = channel;
    notify();
}

void AgreementScreenState::setAccepted(bool accepted)
{
    m_accepted = accepted;
    notify();
}

void AgreementScreenState::appendDigit(const QString &digit)
{
    // Accepts one digit character at a time and stops at kCodeLength, which is six.
    if (m_code.size() >= kCodeLength || digit.size() != 1 || !digit[0].isDigit())
        return;
    m_code += digit;
    notify();
}

void AgreementScreenState::backspace()
{
    if (m_code.isEmpty())
        return;
    m_code.chop(1);
    notify();
}

void AgreementScreenState::clearCode()
{
    m_code.clear();
    notify();
}

// "invalid_code" shows the attempts left from the answer, or "0" when the answer has none. Other
// known reasons map to "agreement.errors." plus the reason, so "otp_expired" becomes
// "agreement.errors.otp_expired". Anything else falls back to the server's message, then to the
// common error text.
QString AgreementScreenState::_errorText(const ApiResponse &answer)
{
    const std::optional<QString> reason = AgreementService::reason(answer);
    if (reason == u"invalid_code") {
        QString left = QStringLiteral("0");
        if (auto data = AgreementService::unwrap(answer)) {
            const Json &v = jsonAt(*data, "attempts_left");
            if (!v.is_null())
                left = jsonText(v);
        }
        return t(QStringLiteral("agreement.errors.invalid_code"), {{QStringLiteral("left"), left}});
    }
    static const QStringList known = {QStringLiteral("too_many_attempts"), QStringLiteral("otp_expired"),
                                      QStringLiteral("otp_missing"),       QStringLiteral("document_changed"),
                                      QStringLiteral("already_signed"),    QStringLiteral("channel_unavailable"),
                                      QStringLiteral("otp_send_failed"),   QStringLiteral("invalid_signature")};
    if (reason && known.contains(*reason))
        return t(QStringLiteral("agreement.errors.") + *reason);
    if (answer.message && !answer.message->isEmpty())
        return *answer.message;
    return t(QStringLiteral("common.error"));
}

QCoro::Task<void> AgreementScreenState::_load()
{
    QPointer<AgreementScreenState> self(this);
    m_loading = true;
    m_loadError.reset();
    notify();
    // The status is refreshed before the document is fetched. A status saying the agreement is not
    // required leaves the page without loading anything.
    co_await AgreementService::refreshStatus();
    if (!self)
        co_return;
    if (const auto &status = AgreementService::status().value(); status && jsonAt(*status, "required") == false) {
        if (m_hooks.leave)
            m_hooks.leave();
        co_return;
    }
    const ApiResponse answer = co_await AgreementService::document();
    if (!self)
        co_return;
    m_loading = false;
    // When unwrap gives no document, the load error comes from the answer's message or the common
    // error text, and the view can show it instead of the form.
    m_document = AgreementService::unwrap(answer);
    if (!m_document)
        m_loadError = answer.message && !answer.message->isEmpty() ? *answer.message : t(QStringLiteral("common.error"));
    // SMS is the default when offered; otherwise email is chosen even if email is not offered, in
    // which case _sendCode refuses to run.
    m_channel = channelOffered(QStringLiteral("sms")) ? QStringLiteral("sms") : QStringLiteral("email");
    notify();
}

QCoro::Task<void> AgreementScreenState::_sendCode()
{
    if (m_busy || !channelOffered(m_channel))
        co_return;
    QPointer<AgreementScreenState> self(this);
    m_busy = true;
    notify();
    const ApiResponse answer = co_await AgreementService::sendOtp(m_channel);
    if (!self)
        co_return;
    m_busy = false;
    // A successful send replaces the masked target and empties the code, so digits typed for an
    // earlier code are never confirmed against the new one. A failure keeps both as they were.
    if (answer.success) {
        m_maskedTarget.reset();
        if (auto data = AgreementService::unwrap(answer)) {
            const Json &target = jsonAt(*data, "target_masked");
            if (!target.is_null())
                m_maskedTarget = jsonText(target);
        }
        m_code.clear();
    } else if (m_hooks.showError) {
        // A code may be on its way: asking for another is safe, the newest one counts.
        m_hooks.showError(answer.outcomeUnknown() ? unknownOutcomeText(answer, QStringLiteral("agreement.errors.otp_outcome_unknown"))
                                                  : _errorText(answer));
    }
    notify();
}

QCoro::Task<void> AgreementScreenState::_confirmCode()
{
    if (m_busy || !canConfirm())
        co_return;
    QPointer<AgreementScreenState> self(this);
    m_busy = true;
    notify();
    const ApiResponse answer = co_await AgreementService::confirmOtp(m_code);
    if (!self)
        co_return;
    m_busy = false;
    // Three outcomes. Success moves on to the signature step. An unknown outcome keeps everything
    // as it is for a retry. A refusal empties the code and, for the reset reasons, the masked
    // target too.
    if (answer.success) {
        // The code stays: the signing request carries it again.
        m_step = AgreementStep::signature;
    } else if (answer.outcomeUnknown()) {
        // The code stays too, so confirming it again is one press.
        if (m_hooks.showError)
            m_hooks.showError(unknownOutcomeText(answer, QStringLiteral("agreement.errors.verify_outcome_unknown")));
    } else {
        const auto reason = AgreementService::reason(answer);
        if (m_hooks.showError)
            m_hooks.showError(_errorText(answer));
        m_code.clear();
        if (isOtpReset(reason))
            m_maskedTarget.reset();
    }
    notify();
}

QCoro::Task<void> AgreementScreenState::_sign()
{
    if (m_busy)
        co_return;
    QPointer<AgreementScreenState> self(this);
    // The image is read before m_busy is set. With no ink or no pad size there is no image, and
    // the employee is told to sign without any request being sent.
    const std::optional<QString> image = co_await m_signature->toPngDataUrl();
    if (!self)
        co_return;
    if (!image) {
        if (m_hooks.showError)
            m_hooks.showError(t(QStringLiteral("agreement.signatureRequired")));
        co_return;
    }
    m_busy = true;
    notify();
    // Sends the document hash, the code already confirmed, the PNG data URL and the signer's name.
    const ApiResponse answer = co_await AgreementService::sign(documentHash(), m_code, *image, signerName());
    if (!self)
        co_return;
    m_busy = false;
    if (answer.success) {
        // The reference is taken only from an object "signature" that has a non-null "reference";
        // otherwise it stays empty.
        m_reference.reset();
        if (auto data = AgreementService::unwrap(answer)) {
            const Json &signature = jsonAt(*data, "signature");
            if (signature.is_object() && !jsonAt(signature, "reference").is_null())
                m_reference = jsonText(jsonAt(signature, "reference"));
        }
        m_step = AgreementStep::done;
        notify();
        // Not awaited. The step is already done, so held() is false whatever the refresh returns.
        AgreementService::refreshStatus(); // the router lets go once the status says so
        co_return;
    }
    if (answer.outcomeUnknown()) {
        // It may be signed: the status is read again. Signed, the page goes on as after a
        // signing (its reference was in the answer that was lost); otherwise the form stays as
        // it was, code included, to sign again.
        if (m_hooks.showError)
            m_hooks.showError(unknownOutcomeText(answer, QStringLiteral("agreement.errors.sign_outcome_unknown")));
        notify();
        const ApiResponse status = co_await AgreementService::refreshStatus();
        if (!self)
            co_return;
        if (const auto now = AgreementService::unwrap(status);
            status.success && now && jsonAt(*now, "required") == false) {
            // Cleared because a reference could only have come from the answer that was lost.
            m_reference.reset();
            m_step = AgreementStep::done;
            notify();
        }
        co_return;
    }
    const auto reason = AgreementService::reason(answer);
    if (m_hooks.showError)
        m_hooks.showError(_errorText(answer));
    m_code.clear();
    // The document changed underneath, so the step goes back to the document and _load fetches the
    // new text and channels.
    if (reason == u"document_changed") {
        m_step = AgreementStep::document;
        notify();
        co_await _load();
        co_return;
    }
    // The status is refreshed before leaving, so the router sees the signed state. The leave hook
    // runs only if this object still exists after the await.
    if (reason == u"already_signed") {
        notify();
        co_await AgreementService::refreshStatus();
        if (self && m_hooks.leave)
            m_hooks.leave();
        co_return;
    }
    if (isOtpReset(reason))
        m_maskedTarget.reset();
    // Every other refusal (a wrong code, a rejected signature, a transport failure) needs a
    // fresh code: the emptied one could never sign, so the employee enters it again.
    m_step = AgreementStep::identity;
    notify();
}

} // namespace mirevo
