#pragma once
// A full page for choosing the interface language ("/settings/language"). It keeps the
// language it showed when it opened; a change made here moves the check mark when done.
#include "core/services/i18n_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLayout;
class QPropertyAnimation;
class QScrollArea;

namespace mirevo {

class NotificationProvider;
class UnifiedAppBar;

struct LanguageScreenOptions
{
    NotificationProvider *notifications = nullptr; // the run's when none
    // Switches the language (the language service's by default); throws on failure.
    std::function<QCoro::Task<void>(QString)> changeLanguage;
    // The back arrow returns to the page below this one (goBack) when there is one; else,
    // the page having replaced the pages before it, it goes to the location shown before it
    // (previousLocation), and to the settings when there was none.
    std::function<void(const QString &location)> navigate;
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
    QString previousLocation;
};

class LanguageScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 300;

    explicit LanguageScreen(LanguageScreenOptions options = {}, QWidget *parent = nullptr);
    ~LanguageScreen() override;

    QString currentCode() const { return m_current; }
    bool isChanging() const { return m_changing; }
    QPropertyAnimation *fadeAnimation() const { return _fadeAnimation; }
    double bodyOpacity() const;

    QCoro::Task<void> _changeLanguage(QString code);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _setupAnimations();
    void rebuild();
    QWidget *_buildHeader();
    QWidget *_buildAvailableLanguagesSection();
    QWidget *_buildLanguageOption(const LanguageEntry &language, bool last);
    QWidget *_buildLanguageInfoSection();
    static QWidget *_buildFlag(const QString &code);
    static QLayout *_buildInfoItem(const QString &title, const QString &line, const QString &note);

    LanguageScreenOptions m_options;
    QString m_current = QStringLiteral("lt");
    bool m_changing = false;
    QString m_focusCode; // the row to give the keys back to after a rebuild
    UnifiedAppBar *m_appBar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QPropertyAnimation *_fadeAnimation = nullptr;
};

} // namespace mirevo
