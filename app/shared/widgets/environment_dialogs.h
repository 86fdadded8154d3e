#pragma once
// The environment dialogs: the information dialog behind the staging strip, the switch
// dialog it leads to, and the short chooser of the sign-in info bar. All are in-window
// overlays (adaptive sheet) whose outcome the caller awaits.
#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace mirevo {

class EnvironmentProvider;

namespace environment_dialogs {

// The given holder, else the app's; nullptr when neither exists.
EnvironmentProvider *providerOr(EnvironmentProvider *provider);
// Host part of a base URL; empty when it cannot be parsed.
QString hostOf(const QString &url);
// The host with its port when the URL names one; empty when the URL cannot be parsed.
QString addressOf(const QString &url);

// Information dialog; "Switch Environment" closes it and opens the switch dialog.
QCoro::Task<> showInfo(QWidget *context, EnvironmentProvider *provider = nullptr);
// Switch dialog; a tap on the other card starts the switch (not awaited) and closes it.
// Answers the name that was started, none when nothing was chosen.
QCoro::Task<std::optional<QString>> showSwitch(QWidget *context, EnvironmentProvider *provider = nullptr);
// The info bar's simple chooser: the picked name, none when dismissed.
QCoro::Task<std::optional<QString>> chooseEnvironment(QWidget *context, QString current);

// Runs a switch on its own and reports a failure as an error banner on the context's window.
QCoro::Task<bool> switchEnvironment(QWidget *context, EnvironmentProvider *provider, QString name);

} // namespace environment_dialogs

} // namespace mirevo
