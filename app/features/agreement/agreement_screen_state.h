#pragma once
// The agreement page's state and steps, apart from its view: the document, the one-time
// code, the signature and the way each backend refusal moves the employee on.
#include "core/models/api_response.h"
#include "features/agreement/signature_pad.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirevo {

enum class AgreementStep { document, identity, signature, done };

struct AgreementScreenHooks
{
    std::function<void()> leave;                        // to "/dashboard"
    std::function<void(const QString &)> showError;     // red top banner
};

class AgreementScreenState : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    explicit AgreementScreenState(AgreementScreenHooks hooks, QObject *parent = nullptr);

    SignaturePadController *signature() const { return m_signature; }
    AgreementStep step() const { return m_step; }
    const std::optional<Json> &document() const { return m_document; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    QString channel() const { return m_channel; }
    const std::optional<QString> &maskedTarget() const { return m_maskedTarget; }
    QString code() const { return m_code; }
    bool accepted() const { return m_accepted; }
    const std::optional<QString> &reference() const { return m_reference; }

    // Document fields, empty texts when missing.
    QString bodyText() const;
    QString signerName() const;
    std::optional<QString> documentHash() const;
    bool channelOffered(const QString &channel) const;
    // What the channel's row shows under its title, none when the channel is not offered.
    std::optional<QString> channelTarget(const QString &channel) const;

    // The code as six places, digits then "•", one blank between places.
    QString codeDisplay() const;
    // A code was sent, it has six digits, and the terms are accepted.
    bool canConfirm() const;
    // The page keeps the employee while the agreement blocks the till and is not signed.
    bool held() const;

    void setStep(AgreementStep step);
    void setChannel(const QString &channel);
    void setAccepted(bool accepted);
    void appendDigit(const QString &digit);
    void backspace();
    void clearCode();

    QCoro::Task<void> _load();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _confirmCode();
    QCoro::Task<void> _sign();

    // The text a failed answer is shown with.
    static QString _errorText(const ApiResponse &answer);

signals:
    void changed();

private:
    void notify() { emit changed(); }

    AgreementScreenHooks m_hooks;
    SignaturePadController *m_signature;
    AgreementStep m_step = AgreementStep::document;
    std::optional<Json> m_document;
    std::optional<QString> m_loadError;
    bool m_loading = true;
    bool m_busy = false;
    QString m_channel = QStringLiteral("sms");
    std::optional<QString> m_maskedTarget;
    QString m_code;
    bool m_accepted = false;
    std::optional<QString> m_reference;
};

} // namespace mirevo
