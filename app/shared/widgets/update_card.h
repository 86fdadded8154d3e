#pragma once
// The floating offer of a newer version, with download and installation progress.
// Shows the update state it is given and calls the two actions; holds no state.
#include "core/models/update_state.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class QGraphicsOpacityEffect;
class QGridLayout;
class QPushButton;

namespace mirevo {

class OverlayHost;
class UpdateProgressBar;

class UpdateCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWideWidth = 600;
    static constexpr int kMaxWidth = 560;

    // The application wires AppUpdateService::state(), later() and install() here.
    UpdateCard(OverlayHost *host, UpdateStateNotifier *state, std::function<void()> onLater,
               std::function<void()> onInstall);

    QString titleText() const;
    QString subtitleText() const;
    QLabel *subtitleLabel() const { return m_subtitle; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *mainButton() const { return m_main; }
    UpdateProgressBar *progressBar() const { return m_bar; }
    bool isWide() const { return m_wide; }
    bool buttonsBesideTexts() const;
    QRect cardRect() const;

    static int percentOf(double progress);

    // Ends a running slide-in at once (tests and screenshots).
    void finishTransition();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void leave();
    void finishLeaving();
    // The card's own colours, from the theme in force.
    void restyle();
    void relayout();
    void placeButtons(bool wide);

    QPointer<OverlayHost> m_host;
    QPointer<UpdateStateNotifier> m_state;
    std::function<void()> m_onLater, m_onInstall;
    QWidget *m_iconTile = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    UpdateProgressBar *m_bar = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_main = nullptr;
    QGridLayout *m_grid = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QVariantAnimation m_switch;
    QString m_shownKind;
    bool m_failed = false; // the look shown is the failure's
    bool m_leaving = false; // going from the card to nothing
    bool m_wide = false;
};

class UpdateProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateProgressBar(QWidget *parent = nullptr);
    // A fraction below 1 is drawn as such; 1 or more moves without end.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    bool isIndeterminate() const { return m_progress >= 1.0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    QVariantAnimation m_move;
};

} // namespace mirevo
