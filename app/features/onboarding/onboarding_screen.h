#pragma once
// Six introduction pages (welcome, the four device permissions the till works with, all
// set). Finishing records "onboarding_completed" and hands back to whoever opened it.
#include "features/onboarding/onboarding_screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

namespace mirevo {

class CustomButton;

struct OnboardingPageData
{
    QString symbol;
    QColor accent;
    QString title;
    QString description;
    QString permission; // empty on the welcome and closing pages
    bool welcome = false;
    bool final = false;
};

class OnboardingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingScreen(std::function<void()> onComplete, QWidget *parent = nullptr);

    // Start-up asks this; the pages are never shown at start.
    static QCoro::Task<bool> isOnboardingCompleted();
    static QList<OnboardingPageData> _pages();

    OnboardingScreenState *state() const { return m_state; }
    // Moves the animations to the clock's time (the frame timer calls it; tests too).
    void tick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void layoutPages();
    void onPrimary();
    void _completeOnboarding();

    std::function<void()> m_onComplete;
    OnboardingScreenState *m_state;
    QTimer m_frame;
    QWidget *m_content = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QWidget *m_skipSlot = nullptr;
    QWidget *m_skip = nullptr;
    QWidget *m_pageView = nullptr;
    QList<QWidget *> m_pageWidgets;
    QWidget *m_indicator = nullptr;
    CustomButton *m_primary = nullptr;
    std::optional<QPoint> m_pressAt;
};

} // namespace mirevo
