#pragma once
// The partner-agreement page ("/agreement"): read the text, prove identity with a
// one-time code, draw a signature, sign. And the reminder strip the shell shows above its
// pages while a signature is due but the till is not yet blocked.
#include "features/agreement/agreement_screen_state.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class CustomButton;
class ResponsiveNumberKeyboard;
class SignaturePad;
class UnifiedAppBar;

// A full-width amber strip with a privacy symbol, a message and an optional action.
class InfoStrip : public QWidget
{
    Q_OBJECT
public:
    explicit InfoStrip(const QString &message, QAbstractButton *action = nullptr, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

// Follows the agreement status: takes no room unless a signature is due and not blocking.
class AgreementReminderBanner : public QWidget
{
    Q_OBJECT
public:
    explicit AgreementReminderBanner(QWidget *parent = nullptr);

    // A column of the banner above the page stack, the stack taking the remaining height.
    static QWidget *wrap(QWidget *pageStack, QWidget *parent = nullptr);
    // The strip's message for the current status ("" while no reminder is needed).
    static QString messageText();

    // Opens the agreement page on top of the current one (the router's push by default).
    static inline std::function<void()> openAgreement;

private:
    void refresh();
    InfoStrip *m_strip;
    QAbstractButton *m_signNow; // its text follows the language like the message
};

struct AgreementScreenOptions
{
    std::function<void(const QString &location)> navigate; // replaces the location
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
    std::function<void()> logout; // the session's logout; the router moves on
};

class AgreementScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AgreementScreen(AgreementScreenOptions options = {}, QWidget *parent = nullptr);

    AgreementScreenState *state() const { return m_state; }
    // Back from the app bar or the Escape key; refused while the page is held.
    bool requestBack();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildDocument();
    QWidget *buildIdentity();
    QWidget *buildSignature();
    QWidget *buildDone();
    QWidget *buildChannelRow(const QString &channel, const QString &titleKey);
    void refresh();
    void _leave();
    void run(QCoro::Task<void> (AgreementScreenState::*op)());

    AgreementScreenOptions m_options;
    AgreementScreenState *m_state;
    bool m_started = false;
    UnifiedAppBar *m_bar = nullptr;
    QAbstractButton *m_logout = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_documentPage = nullptr;
    InfoStrip *m_graceStrip = nullptr;
    QLabel *m_bodyText = nullptr;
    CustomButton *m_readButton = nullptr;
    QWidget *m_identityPage = nullptr;
    QAbstractButton *m_smsRow = nullptr;
    QAbstractButton *m_emailRow = nullptr;
    CustomButton *m_sendButton = nullptr;
    QWidget *m_codeSection = nullptr;
    QLabel *m_sentTo = nullptr;
    QLabel *m_codeDisplay = nullptr;
    ResponsiveNumberKeyboard *m_keypad = nullptr;
    QLabel *m_signerName = nullptr;
    QCheckBox *m_accept = nullptr;
    CustomButton *m_nextButton = nullptr;
    QWidget *m_signaturePage = nullptr;
    SignaturePad *m_pad = nullptr;
    QAbstractButton *m_clearButton = nullptr;
    QAbstractButton *m_backButton = nullptr;
    CustomButton *m_signButton = nullptr;
    QWidget *m_donePage = nullptr;
    QLabel *m_reference = nullptr;
    CustomButton *m_continueButton = nullptr;
    bool m_codeShown = false;
};

} // namespace mirevo
