/*
 * The small painted pieces of the game sheet: a self-eliding label, round step buttons, a rounded
 * progress bar and the big play button with its busy ring, each drawn with QPainter in theme
 * colours. Factory functions build the prize, done, progress and completion panels as posui::Card
 * widgets under the object names they are given. takePlayAnswer turns a wheel or scratch play
 * answer into a prize, banners and the completion callback. gameStillShown lets a late answer find
 * out whether its element's sheet is still open.
 */
#include "features/games/game_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/games/game_element.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirevo {

ElidedLabel::ElidedLabel(const QString &text, TextStyle style, Qt::Alignment align, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(std::move(style))
    , m_align(align)
{
    // An ignored horizontal policy lets the layout give the label less than its text's width, so
    // paintEvent elides the text; the height stays fixed at the style's line height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    // The same text again skips the relayout and repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setStyle(TextStyle style)
{
    m_style = std::move(style);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    // Recomputed on every call from the current width, so it follows resizes without any cache.
    return QFontMetrics(m_style.font()).elidedText(m_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(m_style.font());
    // The width is the full text advance, so the layout asks for the uncut text; the line height
    // is rounded up, so 20.4 px becomes 21.
    return {fm.horizontalAdvance(m_text), int(std::ceil(m_style.lineHeightPx()))};
}

// A zero minimum width lets the label shrink all the way, while its height never does.
QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_style.font());
    p.setPen(m_style.color);
    p.drawText(rect(), int(m_align), shownText());
}

StepButton::StepButton(const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Fixed at the same 48 by 48 that sizeHint reports.
    setFixedSize(48, 48);
}

void StepButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the 1.5 px ring stroke from being clipped at the widget's edges.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool on = isEnabled();
    p.setPen(QPen(on ? AppColors::primaryFixed() : AppColors::neutralLine(), 1.5));
    // The pressed fill shows only while enabled, so a disabled button never looks pressed.
    p.setBrush(on && isDown() ? AppColors::lightPrimary() : AppColors::surface());
    p.drawEllipse(r);
    // The icon square is the 46 px inset circle less 12 px on each side, so 22 px.
    MaterialIcon::paint(&p, r.adjusted(12, 12, -12, -12), m_icon, on ? AppColors::primaryFixed() : AppColors::inactive());
}

ProgressBar::ProgressBar(int height, QWidget *parent)
    : QWidget(parent)
    , m_fill(AppColors::primaryFixed())
    , m_track(AppColors::neutralLine())
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::setFraction(double fraction)
{
    // Out-of-range shares are pinned to the ends: 1.3 draws as full and -0.2 as empty.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    update();
}

void ProgressBar::setColors(QColor fill, QColor track)
{
    m_fill = fill;
    m_track = track;
    update();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    // A radius of half the height makes both ends fully round.
    const qreal radius = r.height() / 2;
    p.setBrush(m_track);
    p.drawRoundedRect(r, radius, radius);
    // At zero only the track is drawn.
    if (m_fraction <= 0)
        return;
    p.setBrush(m_fill);
    // The fill is never narrower than the bar is tall, so a tiny share still shows a whole rounded
    // cap: width 300, height 6 and share 0.01 give 3 px, raised to 6.
    p.drawRoundedRect(QRectF(r.topLeft(), QSizeF(std::max(r.height(), r.width() * m_fraction), r.height())), radius, radius);
}

GamePlayButton::GamePlayButton(char32_t icon, QString label, QString busyLabel, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_label(std::move(label))
    , m_busyLabel(std::move(busyLabel))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(m_label);
}

void GamePlayButton::setBusy(bool busy)
{
    m_busy = busy;
    // Disabling while busy keeps a second click from starting another play while the first is
    // under way.
    setEnabled(!busy);
    setText(busy ? m_busyLabel : m_label);
    update();
}

QSize GamePlayButton::sizeHint() const
{
    const QFontMetrics fm(AppTextStyles::labelStrong().font());
    // 96 px around the label's advance holds the icon, the gap and the side margins; the height is
    // fixed at 52.
    return {fm.horizontalAdvance(text()) + 96, 52};
}

void GamePlayButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = AppDimensions::borderRadiusMdAll();
    // Busy wins over pressed, so a busy button stays grey even while held down.
    p.setBrush(m_busy ? AppColors::gameTrack() : isDown() ? AppColors::secondary() : AppColors::primaryFixed());
    p.drawRoundedRect(QRectF(rect()), radius, radius);

    const QColor ink = m_busy ? AppColors::grayText() : AppColors::white();
    const TextStyle style = AppTextStyles::labelStrong().withColor(ink);
    const QFontMetrics fm(style.font());
    const int icon = 22;
    // The busy ring takes a 16 px spinner and an 8 px gap; when not busy nothing is reserved for
    // it.
    const int ring = m_busy ? 16 + 8 : 0;
    // Cut only a label that does not fit: eliding to the label's own advance may measure a
    // pixel wider and cut a label that fits ("Sukti ra…").
    const int room = std::max(0, width() - ring - icon - 8 - 24);
    const QString shown = fm.horizontalAdvance(text()) <= room ? text() : fm.elidedText(text(), Qt::ElideRight, room);
    const int textWidth = fm.horizontalAdvance(shown);
    // The ring, icon, gap and text are centred as one group: width 300, not busy, a 22 px icon, an
    // 8 px gap and 100 px of text give x = (300 - 130) / 2 = 85.
    const qreal x = (width() - (ring + icon + 8 + textWidth)) / 2.0;
    const qreal cy = height() / 2.0;
    if (m_busy) {
        p.setPen(QPen(AppColors::white(), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A 14 px arc centred on the middle line starts at twelve o'clock and sweeps 270 degrees
        // clockwise, because Qt counts angles in sixteenths of a degree and a negative span runs
        // clockwise.
        p.drawArc(QRectF(x + 1, cy - 7, 14, 14), 90 * 16, -270 * 16);
    }
    MaterialIcon::paint(&p, QRectF(x + ring, cy - icon / 2.0, icon, icon), m_icon, ink);
    p.setFont(style.font());
    p.setPen(ink);
    // The box is 4 px wider than the measured text and unclipped, so rounding cannot cut off the
    // last glyph.
    p.drawText(QRectF(x + ring + icon + 8, 0, textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
}

QLabel *gameGlyph(char32_t glyph, int px, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(MaterialIcon::pixmap(glyph, px, color));
    // The label is fixed to the glyph's size so layouts never stretch or squeeze the icon.
    label->setFixedSize(px, px);
    return label;
}

GamePrizePanel gamePrizePanel(char32_t glyph, const QString &caption, const QString &panelName, const QString &prizeName,
                              QWidget *parent)
{
    auto *card = new posui::Card(parent, AppDimensions::borderRadiusLgAll());
    card->setObjectName(panelName);
    card->setColors([] { return AppColors::successTile(); }, [] { return AppColors::successBorder(); });
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(6);
    col->addWidget(gameGlyph(glyph, 36, AppColors::primaryFixed(), card), 0, Qt::AlignHCenter);
    QLabel *captionLabel = wt::textLabel(caption, AppTextStyles::label().withColor(AppColors::successText()), card);
    captionLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(captionLabel);
    QLabel *prize = wt::textLabel(QString(), AppTextStyles::displaySemibold().withSize(24).withColor(AppColors::primaryFixed()),
                                  card, true);
    prize->setObjectName(prizeName);
    // Plain text, so a prize name from the backend is shown literally and never read as rich text.
    prize->setTextFormat(Qt::PlainText);
    prize->setAlignment(Qt::AlignCenter);
    col->addWidget(prize);
    // The prize label starts empty; callers fill it later through show().
    return {card, prize};
}

void GamePrizePanel::show(const std::optional<QString> &name) const
{
    // Only a missing name hides the panel; an empty string still shows the panel with a blank
    // prize line.
    panel->setVisible(name.has_value());
    prize->setText(name.value_or(QString()));
}

QWidget *gameDonePanel(char32_t glyph, int glyphPx, const QString &title, const QString &panelName, QWidget *parent)
{
    auto *done = new posui::Card(parent, AppDimensions::borderRadiusLgAll());
    done->setObjectName(panelName);
    done->setColors([] { return AppColors::successTile(); }, [] { return AppColors::successBorder(); });
    auto *doneCol = new QVBoxLayout(done);
    doneCol->setContentsMargins(20, 24, 20, 24);
    doneCol->setSpacing(AppDimensions::spacingSm());
    doneCol->addWidget(gameGlyph(glyph, glyphPx, AppColors::primaryFixed(), done), 0, Qt::AlignHCenter);
    QLabel *titleLabel = wt::textLabel(title, AppTextStyles::sectionTitle().withColor(AppColors::successText()), done, true);
    titleLabel->setAlignment(Qt::AlignCenter);
    doneCol->addWidget(titleLabel);
    return done;
}

GameProgressPanel gameProgressPanel(char32_t glyph, const QString &name, QWidget *parent)
{
    auto *panel = new posui::Card(parent, AppDimensions::borderRadiusMdAll());
    panel->setObjectName(name);
    panel->setColors([] { return AppColors::gamePanel(); }, [] { return AppColors::gamePanelBorder(); });
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 10, 16, 12);
    col->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(AppDimensions::spacingSm());
    row->addWidget(gameGlyph(glyph, 22, AppColors::primary(), panel));
    QLabel *text = wt::textLabel(QString(), AppTextStyles::labelStrong().withColor(AppColors::gameText()), panel);
    text->setObjectName(name + QStringLiteral("Text"));
    row->addWidget(text, 1);
    col->addLayout(row);
    auto *bar = new ProgressBar(6, panel);
    bar->setObjectName(name + QStringLiteral("Bar"));
    bar->setColors(AppColors::primaryFixed(), AppColors::gameTrack());
    col->addWidget(bar);
    return {panel, text, bar};
}

QWidget *gameCompletionPanel(char32_t glyph, const QString &title, const QString &description, const QString &name,
                             QWidget *parent)
{
    auto *panel = new posui::Card(parent, AppDimensions::borderRadiusLgAll());
    panel->setObjectName(name);
    panel->setColors([] { return AppColors::gamePanel(); }, [] { return AppColors::gamePanelBorder(); });
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 28, 24, 28);
    col->setSpacing(AppDimensions::spacingSm());
    col->addWidget(gameGlyph(glyph, 56, AppColors::primary(), panel), 0, Qt::AlignHCenter);
    QLabel *titleLabel = wt::textLabel(title, AppTextStyles::sectionTitle().withColor(AppColors::gameText()), panel, true);
    titleLabel->setAlignment(Qt::AlignCenter);
    col->addWidget(titleLabel);
    // With an empty description the panel holds only the glyph and the title.
    if (!description.isEmpty()) {
        QLabel *line = wt::textLabel(description, AppTextStyles::hint(), panel, true);
        line->setAlignment(Qt::AlignCenter);
        col->addWidget(line);
    }
    return panel;
}

CustomButton *gameCloseButton(const GameElement *element, const QString &labelKey, const QString &name)
{
    // The button lives inside the element, so the element is there whenever it is pressed.
    auto *button = new CustomButton(t(labelKey), [element] {
        // The callback is copied out of the inputs before it is called, so the call does not
        // depend on inputs that closing may replace; an unset onClose does nothing.
        if (const std::function<void()> close = element->inputs().onClose)
            close();
    }, ButtonVariant::secondary);
    button->setObjectName(name);
    return button;
}

std::function<void(const QString &kind, const QString &message)> gameBanners(QWidget *element)
{
    return [element](const QString &kind, const QString &message) {
        // Any kind other than "success" or "warning" shows as an error, unknown kinds included.
        if (kind == u"success")
            TopNotification::success(element, message);
        else if (kind == u"warning")
            TopNotification::warning(element, message);
        else
            TopNotification::error(element, message);
    };
}

bool takePlayAnswer(QWidget *element, const ApiResponse &answer, const GameInputs &inputs, const QString &successKey,
                    const QString &errorKey, const std::function<void(const QString &prize)> &takePrize)
{
    // An unknown outcome is checked first: takeUnknownPlay has already told the till, and no prize
    // is taken because the play may or may not have counted.
    if (const std::optional<QString> unknown = takeUnknownPlay(answer, inputs)) {
        TopNotification::error(element, *unknown);
        return false;
    }
    // Missing data becomes a null Json, so the lookups below read nothing instead of failing.
    const Json data = answer.data ? *answer.data : Json();
    const Json &prize = jsonAt(data, "prize");
    // A prize is taken only when the call succeeded, the data is an object and "prize" is null or
    // text; a numeric prize, for example, falls to the error banner.
    if (answer.success && data.is_object() && (prize.is_null() || prize.is_string())) {
        // A null prize becomes the translated mystery-prize text, so takePrize always gets a name.
        takePrize(prize.is_string() ? jsonText(prize) : t(QStringLiteral("pos.mystery_prize")));
        TopNotification::success(element, t(successKey));
        // Only a boolean true for "game_completed" runs the completion callback.
        if (jsonAt(data, "game_completed") == true && inputs.onGameCompleted)
            inputs.onGameCompleted();
        return true;
    }
    // A refusal says why; an answer that cannot be read gives no prize.
    const QString message = answer.success ? QString() : answer.message.value_or(QString());
    // A refusal without a message, like an answer that cannot be read, falls back to the errorKey
    // banner.
    TopNotification::error(element, message.isEmpty() ? t(errorKey) : message);
    return false;
}

bool gameStillShown(const QWidget *element)
{
    // A null pointer, such as a QPointer whose widget has been deleted, counts as not shown.
    if (!element)
        return false;
    // The walk stops at the nearest enclosing AdaptiveSheet, and that sheet's closed state
    // decides.
    for (const QWidget *w = element; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w))
            return !sheet->isClosed();
    // An element inside no sheet counts as shown for as long as it exists.
    return true;
}

} // namespace mirevo
