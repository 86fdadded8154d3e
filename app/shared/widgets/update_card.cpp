/*
 * Shows an update offer as a floating card on the overlay host, driven by an UpdateStateNotifier:
 * sync reads the state, sets the texts, icon, progress bar and buttons and shows the card, while
 * leave sends it away. One animation from 0 to 1 does both the coming and the going: relayout
 * reads its value to slide the card up by up to 30 % of its height and to set its opacity, it runs
 * forward on appearing and backward on leaving, and finishLeaving then hides the card. relayout
 * also moves the buttons beside the texts on wide hosts and into a full row below on narrow ones.
 */
#include "shared/widgets/update_card.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace mirevo {

namespace {
// The margin left around the card for its shadow: the top gets half of it (12) and the bottom one
// and a half times (36), since the shadow is drawn 12 lower.
constexpr int kShadow = 24;
constexpr int kRadius = 20;
constexpr int kPad = 14;
constexpr int kAnimMs = 250;
} // namespace

UpdateProgressBar::UpdateProgressBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("updateProgress"));
    setFixedHeight(4);
    m_move.setStartValue(0.0);
    m_move.setEndValue(1.0);
    m_move.setDuration(1400);
    // Loops until setProgress is given a progress it does not treat as indeterminate.
    m_move.setLoopCount(-1);
    connect(&m_move, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void UpdateProgressBar::setProgress(double progress)
{
    m_progress = progress;
    if (isIndeterminate()) {
        // Started only when not already running, so a repeated progress update does not throw the
        // sweep back to the left.
        if (m_move.state() != QAbstractAnimation::Running)
            m_move.start();
    } else {
        m_move.stop();
    }
    update();
}

void UpdateProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = rect();
    QPainterPath track;
    track.addRoundedRect(r, 2, 2);
    p.fillPath(track, AppColors::updateTint());
    // Clipping to the track keeps the sliding segment, which starts and ends outside it, within
    // the rounded track.
    p.setClipPath(track);
    QRectF bar;
    if (isIndeterminate()) {
        const double v = m_move.currentValue().isValid() ? m_move.currentValue().toDouble() : 0.0;
        const double w = r.width() * 0.35;
        // A segment 35 % of the width travels from fully off the left (x = -w) to fully off the
        // right; with width 200, w = 70 and at v = 0.5 it starts at -70 + 270 * 0.5 = 65.
        bar = QRectF(-w + (r.width() + w) * v, 0, w, r.height());
    } else {
        // A progress of 0.42 on a 200 wide track fills 84; values outside 0 to 1 are held to the
        // track.
        bar = QRectF(0, 0, r.width() * std::clamp(m_progress, 0.0, 1.0), r.height());
    }
    p.setBrush(AppColors::primaryFixed()); // the same green in both themes
    p.drawRoundedRect(bar, 2, 2);
}

UpdateCard::UpdateCard(OverlayHost *host, UpdateStateNotifier *state, std::function<void()> onLater,
                       std::function<void()> onInstall)
    : QWidget(host)
    , m_host(host)
    , m_state(state)
    , m_onLater(std::move(onLater))
    , m_onInstall(std::move(onInstall))
{
    setObjectName(QStringLiteral("updateCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Never takes focus from the page's keypads and scanner input.
    setFocusPolicy(Qt::NoFocus);

    m_iconTile = new QWidget;
    m_iconTile->setObjectName(QStringLiteral("updateIconTile"));
    m_iconTile->setFixedSize(44, 44);
    auto *tileLayout = new QHBoxLayout(m_iconTile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel;
    m_icon->setFont(wt::iconFont(22));
    m_icon->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(m_icon);

    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("updateTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(AppTextStyles::label().font());
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("updateSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(AppTextStyles::hint().font());
    m_bar = new UpdateProgressBar;
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(14, 0, 0, 0); // the space after the icon tile
    texts->setSpacing(0);
    texts->addWidget(m_title);
    texts->addSpacing(2);
    texts->addWidget(m_subtitle);
    texts->addSpacing(10);
    texts->addWidget(m_bar);
    texts->addStretch();

    m_later = new QPushButton;
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_main = new QPushButton;
    m_main->setObjectName(QStringLiteral("updateInstall"));
    for (QPushButton *b : {m_later, m_main}) {
        // The buttons never take focus either, for the same reason as the card.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(40);
        b->setFont(AppTextStyles::buttonSmall().font());
        b->setCursor(Qt::PointingHandCursor);
    }
    // An empty callback makes the press do nothing.
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (m_onLater)
            m_onLater();
    });
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_onInstall)
            m_onInstall();
    });
    // A container for both buttons, so placeButtons can move them as one into a grid cell.
    m_buttons = new QWidget(this);
    new QHBoxLayout(m_buttons);
    m_buttons->layout()->setContentsMargins(0, 0, 0, 0);

    m_grid = new QGridLayout(this);
    // The card's padding plus the shadow margins, the same offsets cardRect uses, so the contents
    // sit inside the painted card.
    m_grid->setContentsMargins(kShadow + kPad, kShadow / 2 + kPad, kShadow + kPad, kShadow * 3 / 2 + kPad);
    // The spaces between the columns are the texts' and the buttons' own margins: 14 after
    // the icon, 12 before the buttons beside the texts.
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(12);
    m_grid->addWidget(m_iconTile, 0, 0, Qt::AlignTop);
    m_grid->addLayout(texts, 0, 1);
    m_grid->setColumnStretch(1, 1);
    // Starts with the buttons in their own row below; relayout moves them when the host's width
    // calls for the other placement.
    placeButtons(false);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_switch.setStartValue(0.0);
    m_switch.setEndValue(1.0);
    m_switch.setDuration(kAnimMs);
    m_switch.setEasingCurve(QEasingCurve::OutCubic);
    // Every step re-lays out the card, so its position and opacity follow the animation value.
    connect(&m_switch, &QVariantAnimation::valueChanged, this, [this] { relayout(); });
    // Fires at the end of either direction; only a backward run started by leave hides the card.
    connect(&m_switch, &QVariantAnimation::finished, this, [this] {
        if (m_leaving)
            finishLeaving();
    });

    if (host)
        connect(host, &OverlayHost::resized, this, [this] { relayout(); });
    if (state)
        connect(state, &UpdateStateNotifier::changed, this, &UpdateCard::sync);
    // A language change runs sync again so every text follows the new language.
    connect(&Localization::instance(), &Localization::languageChanged, this, &UpdateCard::sync);
    wt::followTheme(this, [this] { restyle(); });
    sync();
}

int UpdateCard::percentOf(double progress)
{
    // Example: 0.125 gives 12.5, shown as 13; 0.994 gives 99.
    return int(std::round(progress * 100.0)); // halves away from zero
}

void UpdateCard::finishTransition()
{
    // Jumps a running animation to its end in its current direction: full for an appearing card,
    // zero for a leaving one.
    if (m_switch.state() == QAbstractAnimation::Running)
        m_switch.setCurrentTime(m_switch.direction() == QAbstractAnimation::Forward ? m_switch.duration() : 0);
    relayout();
}

QString UpdateCard::titleText() const
{
    return m_title->text();
}

QString UpdateCard::subtitleText() const
{
    return m_subtitle->text();
}

bool UpdateCard::buttonsBesideTexts() const
{
    int row = 0, col = 0, rs = 0, cs = 0;
    // -1 while the container is out of the grid.
    const int index = m_grid->indexOf(m_buttons);
    if (index < 0)
        return false;
    m_grid->getItemPosition(index, &row, &col, &rs, &cs);
    // Row 0 is the wide placement beside the texts; the narrow one puts the buttons in row 1.
    return row == 0;
}

void UpdateCard::sync()
{
    // Without a notifier the card stays as it is.
    if (!m_state)
        return;
    const UpdateState &s = m_state->value();
    // No update on offer: the card goes.
    if (!s.info) {
        leave();
        return;
    }
    const QString version = s.info->version;
    m_title->setText(version.isEmpty() ? t(QStringLiteral("update.available_any"))
                                       : t(QStringLiteral("update.available"), {{QStringLiteral("version"), version}}));
    QString kind;
    // The order decides the kind: a failure counts only without progress, so a failed state with
    // progress 0.5 reads as downloading, and a progress of 1.0 or more reads as installing.
    if (s.failed && !s.progress) {
        kind = QStringLiteral("failed");
        m_subtitle->setText(t(QStringLiteral("update.failed")));
    } else if (!s.progress) {
        kind = QStringLiteral("offer");
        m_subtitle->setText(t(QStringLiteral("update.hint_desktop")));
    } else if (*s.progress >= 1.0) {
        kind = QStringLiteral("installing");
        m_subtitle->setText(t(QStringLiteral("update.installing")));
    } else {
        kind = QStringLiteral("downloading");
        // Example: progress 0.42 fills the percent with 42.
        m_subtitle->setText(
            t(QStringLiteral("update.downloading"), {{QStringLiteral("percent"), QString::number(percentOf(*s.progress))}}));
    }
    m_failed = s.failed;
    restyle();
    m_icon->setText(s.failed ? QStringLiteral("error_outline") : QStringLiteral("download"));
    // The bar shows only with progress and the buttons only without, so an offer or a failure
    // offers its two buttons and a download shows only the bar.
    m_bar->setVisible(s.progress.has_value());
    if (s.progress)
        m_bar->setProgress(*s.progress);
    m_buttons->setVisible(!s.progress);
    m_later->setText(t(QStringLiteral("update.later")));
    m_main->setText(t(s.failed ? QStringLiteral("update.download") : QStringLiteral("update.install")));
    // A progress step from 40 to 41 % keeps the kind and does not replay the entry; a move to
    // installing, or a card leaving or hidden, slides in again.
    const bool appearing = isHidden() || m_leaving || kind != m_shownKind;
    m_shownKind = kind;
    m_leaving = false;
    // A sync during leaving cancels it: the card takes presses again and stays.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    if (appearing) {
        // Stopped first so the entry replays from 0, even when the animation was part way through.
        m_switch.stop();
        m_switch.setDirection(QAbstractAnimation::Forward);
        m_switch.start();
    }
    relayout();
}

void UpdateCard::leave()
{
    // Cleared so the next sync counts as appearing, even with the same kind.
    m_shownKind.clear();
    if (m_leaving)
        return;
    // A card not visible, for example under a hidden host, is hidden at once without the
    // animation.
    if (!isVisible()) {
        hide(); // nothing on screen to see go
        return;
    }
    // The card goes as it came, fading out while it slides up; its buttons take no more presses.
    m_leaving = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_switch.setDirection(QAbstractAnimation::Backward);
    // An entry still running is turned back from where it is instead of starting over.
    if (m_switch.state() != QAbstractAnimation::Running)
        m_switch.start();
}

void UpdateCard::finishLeaving()
{
    m_leaving = false;
    // Set forward again so the next start runs as an entry, with presses accepted again.
    m_switch.setDirection(QAbstractAnimation::Forward);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    hide();
}

void UpdateCard::restyle()
{
    // Runs on every sync and theme change; the failed flag turns the subtitle and the icon red.
    m_subtitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::css(m_failed ? AppColors::error() : AppColors::grayText())));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(wt::ink().name()));
    // The tile and the progress track are pale green in both themes.
    m_iconTile->setStyleSheet(QStringLiteral("#updateIconTile { background: %1; border-radius: 12px; }")
                                  .arg(AppColors::updateTint().name()));
    m_icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(m_failed ? AppColors::error().name() : AppColors::updateArrow().name()));
    m_later->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 12px; }")
                               .arg(wt::grayText().name()));
    m_main->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 10px; "
                                         "padding: 0 16px; }")
                              .arg(wt::inkInverted().name(), wt::ink().name()));
    update();
}

void UpdateCard::placeButtons(bool wide)
{
    auto *row = static_cast<QHBoxLayout *>(m_buttons->layout());
    // Both buttons and their container come out first so none of them sits twice in a layout.
    row->removeWidget(m_later);
    row->removeWidget(m_main);
    m_grid->removeWidget(m_buttons);
    if (wide) {
        // The 12 left margin is the gap before buttons that stand beside the texts.
        row->setContentsMargins(12, 0, 0, 0);
        row->setSpacing(4);
        m_later->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_main->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(m_later);
        row->addWidget(m_main);
        m_grid->addWidget(m_buttons, 0, 2, Qt::AlignVCenter);
    } else {
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // In the narrow row both buttons stretch equally and each takes half of it.
        m_later->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(m_later, 1);
        row->addWidget(m_main, 1);
        // Row 1 across all three columns, below the icon and the texts.
        m_grid->addWidget(m_buttons, 1, 0, 1, 3);
    }
}

QRect UpdateCard::cardRect() const
{
    // The same offsets as the grid's margins without the padding: the card itself, without its
    // shadow margins.
    return rect().adjusted(kShadow, kShadow / 2, -kShadow, -kShadow * 3 / 2);
}

void UpdateCard::relayout()
{
    // A hidden card is not laid out; sync shows the card before it calls this.
    if (!m_host || isHidden())
        return;
    const int hostW = m_host->width();
    const bool wide = hostW >= kWideWidth;
    if (wide != m_wide) {
        m_wide = wide;
        placeButtons(wide);
    }
    // Narrow: the card stands 16 in from each side; on a host 360 wide it is 328 wide and the
    // widget, with its shadow margins, 376.
    const int cardW = wide ? std::min(kMaxWidth, hostW - 32) : hostW - 32;
    const int outerW = cardW + 2 * kShadow;
    // Activated first so the height reflects the button placement just made by placeButtons.
    m_grid->activate();
    const int outerH = m_grid->hasHeightForWidth() ? m_grid->heightForWidth(outerW) : m_grid->sizeHint().height();
    const int top = m_host->topInset() + m_host->reservedTop() + (wide ? 64 : 16);
    // An animation that has not run yet counts as fully shown.
    const double v = m_switch.currentValue().isValid() ? m_switch.currentValue().toDouble() : 1.0;
    const int cardH = outerH - kShadow * 2;
    // For a card 100 high: at v = 0 it sits 30 higher, at v = 0.5 15 higher, at v = 1 in place.
    const int slide = int(std::lround(cardH * 0.3 * (1.0 - v)));
    // Centred across the host; the top shadow margin is taken off so the card's own edge lies at
    // `top`.
    setGeometry((hostW - outerW) / 2, top - kShadow / 2 - slide, outerW, outerH);
    // Presses beside the card, in the margin its shadow is painted in, reach the page below.
    OverlayHost::takeInputOnly(this, cardRect(), kRadius);
    m_opacity->setOpacity(v);
}

void UpdateCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    p.setPen(Qt::NoPen);
    // Soft shadow: black at 10 %, 12 down, wide blur.
    for (int i = 0; i < 16; ++i) {
        p.setBrush(AppColors::black(2));
        // Sixteen rings, each a pixel wider and black at alpha 2, overlap thickest near the card
        // and thin out to a soft edge.
        p.drawRoundedRect(card.translated(0, 12).adjusted(-i, -i, i, i), kRadius + i, kRadius + i);
    }
    p.setBrush(wt::surface());
    p.setPen(QPen(wt::cardBorder(), 1));
    // The half pixel inset puts the 1 pixel border on pixel centres, so it is drawn sharp.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace mirevo
