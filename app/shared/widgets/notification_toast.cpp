/*
 * NotificationToast listens to the provider's changed signal and, on each sync, first reserves a
 * top band in the host for a held notice, then creates, reuses or deletes one ToastCard for the
 * provider's current notification. The card runs two animations: m_entrance drives both the slide
 * position (relayout) and the fade (paintEvent), and runs backward to exit; m_progress drives the
 * shrinking strip next to a single-shot dismiss timer. Timer, tap, close control and upward swipe
 * all end in _dismiss, which reverses the entrance; when that finishes, finishExit asks the
 * provider to hide the notification only if its serial still matches. heightFor, textWidth and
 * closeRect all derive from the same constants.
 */
#include "shared/widgets/notification_toast.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace mirevo {

namespace {
// Card geometry in pixels: inner padding, icon tile, gap on each side of the text, close control,
// progress strip height and corner radius. The text column is whatever width remains after these
// are taken from the card.
constexpr int kPad = 12;
constexpr int kTile = 32;
constexpr int kGap = 12;
constexpr int kClose = 24;
constexpr int kStrip = 3;
constexpr int kRadius = 12;
// heightFor and paintEvent both cap the message at this many lines, so the card is always tall
// enough for the lines it paints.
constexpr int kMaxLines = 3;

// One font for measuring and painting; heightFor, displayedLines and paintEvent must agree, or the
// card height would not match the drawn text.
QFont messageFont() { return AppTextStyles::body2().font(); }
} // namespace

// Each type maps to its status palette plus an icon name; the palette fields are copied in the
// order ToastColors declares them.
ToastColors toastColors(NotificationType type)
{
    const auto from = [](const AppColors::StatusPalette &c, const char *icon) {
        return ToastColors{c.background, c.border, c.text, c.icon, c.iconTile, c.progress, c.track, QString::fromLatin1(icon)};
    };
    switch (type) {
    case NotificationType::success: return from(AppColors::successPalette(), "check_circle_outline");
    case NotificationType::error: return from(AppColors::errorPalette(), "error_outline");
    case NotificationType::warning: return from(AppColors::warningPalette(), "warning_amber");
    case NotificationType::info: return from(AppColors::infoPalette(), "info_outline");
    }
    // Only reached for a value outside the four enumerators (a cast integer, say); such a toast
    // looks like a success.
    return toastColors(NotificationType::success);
}

// Wraps at word boundaries, or inside a word when one does not fit. Lines before the last are
// returned trimmed; once maxLines - 1 lines exist, the next line collects all remaining text on
// one line and elides it. Example: width 200, maxLines 3, a message that would wrap to five lines:
// two lines are appended, the third gets the rest flattened and ends in an ellipsis. A width of
// zero or less yields an empty list.
QStringList elideLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (width <= 0)
        return lines;
    QString plain = text;
    // Hard newlines become line separators so QTextLayout breaks there; they are stripped from
    // finished lines below and turned into spaces in the last line.
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Each line gets the full width; QTextLayout decides how much text fits on it.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text and is cut.
            QString rest = plain.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString remaining = rest;
            // Creating one more line only probes whether text follows; the loop ends right after,
            // so it is never appended.
            QTextLine next = layout.createLine();
            const bool more = next.isValid() || fm.horizontalAdvance(remaining) > width;
            QString shown = more ? fm.elidedText(remaining, Qt::ElideRight, width) : remaining;
            // When a hard break caused the extra line but the flattened rest still fits,
            // elidedText returns it whole with no mark; appending an ellipsis and eliding again
            // makes the cut visible.
            if (more && !shown.endsWith(QChar(0x2026)))
                shown = fm.elidedText(remaining + QChar(0x2026), Qt::ElideRight, width);
            lines.append(shown);
            break;
        }
        // A wrapped line keeps its trailing space and may hold a separator; both are removed.
        lines.append(plain.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return lines;
}

ToastCard::ToastCard(OverlayHost *host, NotificationProvider *provider)
    : QWidget(host)
    , m_host(host)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("notificationToast"));
    // The shadow margin around the card is left unpainted, so the page shows through it.
    setAttribute(Qt::WA_TranslucentBackground);
    // The toast never takes keyboard focus away from the page's keypads.
    setFocusPolicy(Qt::NoFocus);
    // The timer fires once per presentation; present restarts it for each new notification.
    m_dismissTimer.setSingleShot(true);
    connect(&m_dismissTimer, &QTimer::timeout, this, &ToastCard::onDismissTimer);
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(kEntranceMs);
    // The slide offset is computed from the animation value in relayout, so every step moves the
    // widget.
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this] { relayout(); });
    // The same animation run backward is the exit; finished fires at both ends, and m_exiting
    // tells an ended exit from an ended entrance.
    connect(&m_entrance, &QVariantAnimation::finished, this, [this] {
        if (m_exiting)
            finishExit();
    });
    m_progress.setStartValue(0.0);
    m_progress.setEndValue(1.0);
    // The strip reads the progress value in paintEvent, so each step only needs a repaint.
    connect(&m_progress, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The card's width follows the host's width, so a resize lays it out again.
    if (host)
        connect(host, &OverlayHost::resized, this, [this] { relayout(); });
}

void ToastCard::present(const NotificationModel &model, std::uint64_t serial)
{
    if (serial == m_serial && model == m_model)
        return; // the same notification (the provider changed around it): it keeps its time
    // A card that went out (an error over a held notice) comes in again with the held one.
    const bool first = m_serial == 0 || m_entrance.currentValue().toDouble() <= 0.0;
    m_model = model;
    m_serial = serial;
    // Each notification gets its own full time, also when it replaces one on screen; a held
    // one stays until it is released.
    m_progress.stop();
    if (model.held) {
        m_dismissTimer.stop();
    } else {
        m_dismissTimer.start(model.durationMs);
        // A duration of at least 1 ms keeps the animation valid when durationMs is 0; the timer
        // then fires on the next event loop pass.
        m_progress.setDuration(std::max(1, model.durationMs));
        m_progress.start();
    }
    // A card already in place or still entering keeps its motion. An interrupted exit turns
    // forward again from where it stands; only a first showing rewinds to the start.
    if (first || m_exiting) {
        m_exiting = false;
        m_entrance.stop();
        m_entrance.setDirection(QAbstractAnimation::Forward);
        if (first)
            m_entrance.setCurrentTime(0);
        m_entrance.start();
    }
    relayout();
    update();
}

int ToastCard::textWidth() const
{
    // The widget's width includes the shadow margin on both sides. Example: widget 400 wide gives
    // card 376 and text 376 − 24 − 32 − 24 − 24 = 272.
    const int cardWidth = width() - 2 * kShadow;
    return cardWidth - 2 * kPad - kTile - 2 * kGap - kClose;
}

// Static, so NotificationToast can size a band before any card exists.
int ToastCard::heightFor(const QString &message, int cardWidth)
{
    const int tw = cardWidth - 2 * kPad - kTile - 2 * kGap - kClose;
    const QFontMetrics fm(messageFont());
    // At least one line, so an empty message keeps the single-line height.
    const int lines = std::max<int>(1, elideLines(message, messageFont(), tw, kMaxLines).size());
    const int textH = lines * fm.lineSpacing();
    // Padding top and bottom, the taller of tile and text, and the strip. Example: with a line
    // spacing of 20 and three lines, 24 + 60 + 3 = 87.
    return 2 * kPad + std::max(kTile, textH) + kStrip;
}

int ToastCard::widthIn(const OverlayHost *host)
{
    // Host width minus the edge on both sides, never below 100. Example: host 360 wide gives 328.
    return std::max(100, host->width() - 2 * ToastCard::kEdge);
}

void ToastCard::relayout()
{
    if (!m_host)
        return;
    const int cardWidth = widthIn(m_host);
    const int h = heightFor(m_model.message, cardWidth);
    const double t = m_entrance.currentValue().toDouble();
    // OutBack overshoots past 1 near the end, so the card dips a little below its rest position
    // before settling.
    const double slide = QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
    const int baseY = m_host->topInset() + kEdge;
    // At t = 0 the card sits its own height above its rest position; at 1 it rests kEdge below the
    // top inset.
    const int y = baseY - int(std::lround(h * (1.0 - slide)));
    setGeometry(kEdge - kShadow, y - kShadow, cardWidth + 2 * kShadow, h + 2 * kShadow);
    // Presses on the shadow margin go to what lies beneath; only the rounded card takes input.
    OverlayHost::takeInputOnly(this, cardRect(), kRadius);
    update();
}

QRect ToastCard::cardRect() const
{
    return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

QRect ToastCard::closeRect() const
{
    const QRect c = cardRect();
    // QRect::right() is left + width − 1, hence the + 1 to place the control exactly kPad inside
    // the card's right edge.
    return QRect(c.right() - kPad - kClose + 1, c.top() + kPad, kClose, kClose);
}

QStringList ToastCard::displayedLines() const
{
    return elideLines(m_model.message, messageFont(), textWidth(), kMaxLines);
}

void ToastCard::paintEvent(QPaintEvent *)
{
    const ToastColors colors = toastColors(m_model.type);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_entrance.currentValue().toDouble();
    // The fade follows the entrance, so the exit fades out as the card slides up.
    p.setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0)));
    const QRectF card = cardRect();

    p.setPen(Qt::NoPen);
    // Translucent rounded rectangles that grow with i, more downward than upward, stack into a
    // soft shadow; the mask set in relayout clips what falls outside the card.
    for (int i = 1; i <= kShadow; i += 2) {
        p.setBrush(AppColors::black(6));
        p.drawRoundedRect(card.adjusted(-i / 2.0, -i / 4.0, i / 2.0, i / 1.5), kRadius + i / 2.0, kRadius + i / 2.0);
    }
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(shape, colors.background);
    p.save();
    // The clip gives the square strip the card's rounded bottom corners.
    p.setClipPath(shape);
    // Progress strip: the bar shrinks from full width to nothing over the display time.
    if (!m_model.held) {
        const QRectF strip(card.left(), card.bottom() - kStrip, card.width(), kStrip);
        p.fillRect(strip, colors.track);
        const double elapsed = m_progress.currentValue().toDouble();
        // Example: a quarter of the time gone leaves the bar at three quarters of the card width.
        p.fillRect(QRectF(strip.left(), strip.top(), strip.width() * (1.0 - elapsed), kStrip), colors.progress);
    }
    p.restore();
    p.setPen(QPen(colors.border, 1));
    p.setBrush(Qt::NoBrush);
    // Half-pixel inset puts the 1-pixel border on pixel centres, so it stays sharp.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QRectF tile(card.left() + kPad, card.top() + kPad, kTile, kTile);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.iconTile);
    p.drawRoundedRect(tile, 8, 8);
    wt::drawIcon(p, tile, colors.iconName, colors.icon, 20);

    const QFontMetrics fm(messageFont());
    p.setFont(messageFont());
    p.setPen(colors.text);
    const QStringList lines = displayedLines();
    const int textH = int(lines.size()) * fm.lineSpacing();
    // A text block shorter than the tile is centred on it; a taller one starts at the padding.
    double y = card.top() + kPad + std::max(0, (kTile - textH) / 2);
    const double x = tile.right() + kGap;
    for (const QString &line : lines) {
        // drawText takes a baseline, so each line is placed one ascent below its top.
        p.drawText(QPointF(x, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
    if (m_model.held)
        return; // it goes when its reason does, not by a tap
    QColor closeColor = colors.text;
    closeColor.setAlphaF(0.7);
    // Painted in closeRect, but any tap on the card dismisses it, not only one on the icon.
    wt::drawIcon(p, closeRect(), QStringLiteral("close"), closeColor, 18);
}

void ToastCard::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_dragged = false;
    m_dragDismissed = false;
    // Both the press point (for the tap test) and the last point (for per-move deltas) start here.
    m_pressPos = m_lastPos = event->position();
    // Accepting the press makes the following move and release events come to this card.
    event->accept();
}

void ToastCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // The delta is per move event, not since the press; a slow upward drag whose steps stay within
    // 10 does not dismiss.
    const double dy = event->position().y() - m_lastPos.y();
    m_lastPos = event->position();
    // Past a precise pointer's slop the press is a drag, whichever way it goes.
    if ((event->position() - m_pressPos).manhattanLength() > kTapSlop)
        m_dragged = true;
    // One movement update going up by more than 10 counts as a swipe away.
    if (dy < -10 && !m_dragDismissed) {
        // Set before dismissing, so later moves do not dismiss again and the release is not taken
        // as a tap.
        m_dragDismissed = true;
        _dismiss();
    }
}

void ToastCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    // A tap dismisses; a drag that did not swipe the card away does nothing on release.
    const bool tap = !m_dragged && (event->position() - m_pressPos).manhattanLength() <= kTapSlop;
    if (!m_dragDismissed && tap)
        _dismiss();
}

void ToastCard::skipEntrance()
{
    // During an exit, jumping to the entrance end would pull the card back in.
    if (m_exiting)
        return;
    // Moving the animation's time updates its value, which relayout then reads.
    m_entrance.setCurrentTime(kEntranceMs);
    relayout();
}

void ToastCard::_dismiss()
{
    // A held notice stays until its reason goes, so no gesture or timer removes it.
    if (m_exiting || m_model.held)
        return;
    m_exiting = true;
    m_dismissTimer.stop();
    m_entrance.stop();
    m_entrance.setDirection(QAbstractAnimation::Backward);
    // A card at time 0 would have nothing to run backward over; otherwise the exit starts from
    // wherever the entrance stands, so a card dismissed mid-entrance leaves from there.
    if (m_entrance.currentTime() == 0)
        m_entrance.setCurrentTime(kEntranceMs);
    m_entrance.start();
}

void ToastCard::onDismissTimer()
{
    // A hidden card whose time runs out leaves its notification current.
    if (isVisible())
        _dismiss();
}

void ToastCard::finishExit()
{
    if (!m_exiting)
        return;
    m_exiting = false;
    // The card itself stays; sync deletes it once the provider has no current notification.
    m_entrance.stop();
    // Only clear the notification this card was dismissing, never a newer one.
    if (m_provider && m_provider->serial() == m_serial)
        m_provider->hideNotification();
}

NotificationToast::NotificationToast(OverlayHost *host, NotificationProvider *provider)
    : QObject(host)
    , m_host(host)
    , m_provider(provider)
{
    // Every provider change goes through sync, which handles appearance, replacement and removal.
    connect(provider, &NotificationProvider::changed, this, &NotificationToast::sync);
    if (host)
        connect(host, &OverlayHost::resized, this, &NotificationToast::reserveRoom);
    // A notification already current when the toast is built is shown at once.
    sync();
}

void NotificationToast::reserveRoom()
{
    if (!m_host || !m_provider)
        return;
    // A held notice stays for as long as someone waits, so it gets a band of its own above
    // the page instead of lying over the page's title bar (its tabs, menus, staff switch). A
    // toast of its own time shows where it always does, over whatever is there.
    const auto &held = m_provider->held();
    // Top inset, an edge above and below, and the card height at its host width. Example: inset 0
    // and card 87 give a band of 16 + 16 + 87 + 0 = 119; no held notice gives 0, handing the page
    // its full height back.
    const int band = held
        ? m_host->topInset() + 2 * ToastCard::kEdge + ToastCard::heightFor(held->message, ToastCard::widthIn(m_host))
        : 0;
    m_host->setReservedTop(band);
}

void NotificationToast::sync()
{
    if (!m_host || !m_provider)
        return;
    // The band is set before the card is presented, so the page has moved before the card lays
    // itself out.
    reserveRoom();
    const auto &current = m_provider->current();
    if (!current) {
        // deleteLater lets a card whose own exit led here finish the call in progress; the pointer
        // is cleared now, so a new notification gets a fresh card that enters from the start.
        if (m_card)
            m_card->deleteLater();
        m_card = nullptr;
        return;
    }
    if (!m_card) {
        m_card = new ToastCard(m_host, m_provider);
        m_host->add(m_card, OverlayHost::Layer::toast);
    }
    // One card serves every notification in turn; present decides whether the look changes and
    // whether the timer restarts.
    m_card->present(*current, m_provider->serial());
}

} // namespace mirevo
