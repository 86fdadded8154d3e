#pragma once
// The toast over every page: follows NotificationProvider and shows its one current
// notification as a card with an entrance, a shrinking progress strip and dismissal
// by timer, tap, the close control or an upward swipe.
#include "core/providers/notification_provider.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace mirevo {

class OverlayHost;

struct ToastColors
{
    QColor background, border, text, icon, iconTile, progress, track;
    QString iconName;
};
ToastColors toastColors(NotificationType type);

// Lays plain text out in at most maxLines lines, the last one cut with an ellipsis.
QStringList elideLines(const QString &text, const QFont &font, int width, int maxLines);

class ToastCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShadow = 12;  // room for the soft shadow around the card
    static constexpr int kEdge = 16;
    static constexpr int kEntranceMs = 300;
    // How far a press may wander and still be a tap (a mouse is a precise pointer).
    static constexpr int kTapSlop = 2;

    ToastCard(OverlayHost *host, NotificationProvider *provider);

    const NotificationModel &model() const { return m_model; }
    QStringList displayedLines() const;
    const QTimer &dismissTimer() const { return m_dismissTimer; }
    const QVariantAnimation &progressAnimation() const { return m_progress; }
    bool isExiting() const { return m_exiting; }
    QRect cardRect() const; // the card itself, inside the shadow margin
    QRect closeRect() const;
    // The card's width in a host, and its height for a message at that width.
    static int widthIn(const OverlayHost *host);
    static int heightFor(const QString &message, int cardWidth);

    // A new notification while this card is shown: new look at once, own full time.
    void present(const NotificationModel &model, std::uint64_t serial);

    // Jumps to the end of the entrance (screenshots).
    void skipEntrance();

public slots:
    void _dismiss();
    void onDismissTimer();
    void finishExit();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();
    int textWidth() const;

    QPointer<OverlayHost> m_host;
    QPointer<NotificationProvider> m_provider;
    NotificationModel m_model;
    std::uint64_t m_serial = 0;
    QTimer m_dismissTimer;
    QVariantAnimation m_entrance;
    QVariantAnimation m_progress;
    bool m_exiting = false;
    bool m_dragDismissed = false;
    bool m_dragged = false; // the press moved beyond the tap slop
    QPointF m_pressPos, m_lastPos;
    bool m_pressed = false;
};

class NotificationToast : public QObject
{
    Q_OBJECT
public:
    NotificationToast(OverlayHost *host, NotificationProvider *provider = &NotificationProvider::instance());
    ToastCard *card() const { return m_card; }

private:
    void sync();
    void reserveRoom();

    QPointer<OverlayHost> m_host;
    QPointer<NotificationProvider> m_provider;
    QPointer<ToastCard> m_card;
};

} // namespace mirevo
