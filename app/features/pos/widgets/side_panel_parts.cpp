/*
 * Draws the till side panel's scanning card and statistics row as custom-painted buttons, each
 * with a normal form and a compact form for short windows. ScanningCard puts a heading and two
 * ScanModeButtons in a grid, which arrange rebuilds whenever the compact flag flips, and passes
 * their clicks on as its own signals. StoreStatsRow sets three StatItems side by side with equal
 * stretch; only games and coupons are tappable and pass their clicks on. The height helpers work
 * out from font metrics the same sizes that painting and the layouts use, so a caller can pick a
 * form before showing it.
 */
#include "features/pos/widgets/side_panel_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/tabular_figures.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "moc_side_panel_parts.cpp"

namespace mirevo {

namespace {
// These fonts are kept in one place so that sizeHint, paintEvent and the height helpers measure
// with the same fonts they draw with.
TextStyle scanLabel() { return AppTextStyles::labelSmall(); }
TextStyle statValue() { return AppTextStyles::statValue(); }
TextStyle statLabel() { return AppTextStyles::tabLabelCompact(); }
// The scanning card's padding and the space between its heading and buttons.
constexpr int kPad = 14;
constexpr int kSpacing = 10;
// A statistics item's padding above and below, with the label under the value or beside it.
constexpr int kStatPad = 8;
constexpr int kStatPadCompact = 6;
} // namespace

ScanModeButton::ScanModeButton(const QString &icon, const QString &label, ScanMode mode, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_mode(mode)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    // Expanding width lets the two buttons share the card's width, while the height stays fixed at
    // the hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ScanModeButton::sizeHint() const
{
    const QFontMetrics fm(scanLabel().font());
    const int pad = m_tight ? 6 : 10;
    // The height stacks the padding, the 22-pixel icon, a 4-pixel gap, the label line and the
    // padding again, with 56 as the floor. Example: a 16-pixel label line gives 10+22+4+16+10 = 62
    // normally, and 6+22+4+16+6 = 54 when tight, which the floor raises to 56.
    return {fm.horizontalAdvance(text()) + 24, std::max(56, pad + 22 + 4 + fm.height() + pad)};
}

void ScanModeButton::setTight(bool tight)
{
    if (tight == m_tight)
        return;
    m_tight = tight;
    // Only the size hint depends on m_tight, because painting centres the block whatever the
    // padding, so a geometry update is enough and no repaint is requested.
    updateGeometry();
}

// The width may shrink to 60, with the label elided in paint, but never below the hinted height.
QSize ScanModeButton::minimumSizeHint() const { return {60, sizeHint().height()}; }

void ScanModeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased 1-pixel border inside the widget instead of
    // clipping it at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(underMouse() ? AppColors::primary() : AppColors::cardBorder(), 1));
    p.setBrush(isDown() ? AppColors::lightPrimary() : AppColors::surfaceMuted());
    p.drawRoundedRect(r, 12, 12);
    const QFont f = scanLabel().font();
    const QFontMetrics fm(f);
    // The icon, the gap and the label form one block that is centred vertically; the label starts
    // 26 below the block's top, which is the icon plus the gap.
    const qreal blockH = 22 + 4 + fm.height();
    const qreal top = r.center().y() - blockH / 2;
    MaterialIcon::paint(&p, QRectF(r.center().x() - 11, top, 22, 22), m_icon, AppColors::ink());
    p.setFont(f);
    p.setPen(AppColors::ink());
    // The label is elided to the button's width minus 6 pixels on each side, the same width as the
    // rectangle it is drawn in.
    p.drawText(QRectF(r.left() + 6, top + 26, r.width() - 12, fm.height()), Qt::AlignCenter,
               fm.elidedText(text(), Qt::ElideRight, int(r.width()) - 12));
}

ScanningCard::ScanningCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scanningCard"));
    m_grid = new QGridLayout(this);
    // The style comes from this lambda, so a later restyle() picks labelStrong or heading6 from
    // the current m_compact.
    auto *heading = new posui::ThemedLabel(t(QStringLiteral("pos.scanCustomerCard")), [this] {
        return m_compact ? AppTextStyles::labelStrong() : AppTextStyles::heading6();
    });
    heading->setObjectName(QStringLiteral("scanCardHeading"));
    heading->setWordWrap(true);
    m_heading = heading;
    auto *manual = new ScanModeButton(QStringLiteral("keyboard"), t(QStringLiteral("common.manual")), ScanMode::manualInput);
    manual->setObjectName(QStringLiteral("scanManualButton"));
    // The register button carries ScanMode::none; its action reaches callers only through
    // registerPressed.
    auto *reg = new ScanModeButton(QStringLiteral("person_add"), t(QStringLiteral("registerCustomer.short")), ScanMode::none);
    reg->setObjectName(QStringLiteral("scanRegisterButton"));
    m_manual = manual;
    m_register = reg;
    // arrange needs m_heading, m_manual and m_register already set, because it places all three
    // into the grid.
    arrange();
    connect(manual, &QAbstractButton::clicked, this, &ScanningCard::manualPressed);
    connect(reg, &QAbstractButton::clicked, this, &ScanningCard::registerPressed);
}

void ScanningCard::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The heading's type, the buttons' padding and the grid placement all follow m_compact, so
    // each is refreshed before the regrid.
    m_heading->restyle();
    m_manual->setTight(compact);
    m_register->setTight(compact);
    arrange();
}

void ScanningCard::arrange()
{
    // Clearing the widgets and all three column stretches stops the other form's cells and stretch
    // from lingering; for example, column 2 keeps no stretch in the two-column form.
    for (QWidget *w : {static_cast<QWidget *>(m_heading), static_cast<QWidget *>(m_manual), static_cast<QWidget *>(m_register)})
        m_grid->removeWidget(w);
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, 0);
    if (m_compact) {
        // One row: the heading at the left, then the two buttons, a third of the width each.
        m_grid->setContentsMargins(10, 6, 10, 6);
        m_grid->setSpacing(8);
        m_heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(m_heading, 0, 0);
        m_grid->addWidget(m_manual, 0, 1);
        m_grid->addWidget(m_register, 0, 2);
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, 1);
    } else {
        m_grid->setContentsMargins(kPad, kPad, kPad, kPad);
        m_grid->setSpacing(kSpacing);
        m_heading->setAlignment(Qt::AlignCenter);
        // Full form: the heading spans both columns of row 0, and the buttons share row 1 equally.
        m_grid->addWidget(m_heading, 0, 0, 1, 2);
        m_grid->addWidget(m_manual, 1, 0);
        m_grid->addWidget(m_register, 1, 1);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

int ScanningCard::fullHeightFor(int width) const
{
    const QFontMetrics fm(AppTextStyles::heading6().font());
    // The full form's heading6 font is used whatever form is current. The text is wrapped at the
    // card's inner width (at least 1), and the 10000 height leaves room for any number of lines.
    // Example: width 300 gives a 272-wide box; two 24-pixel lines and a 62-high button give
    // 14+48+10+62+14 = 148.
    const QRect text = fm.boundingRect(QRect(0, 0, std::max(1, width - 2 * kPad), 10000), Qt::TextWordWrap,
                                       m_heading->text());
    return kPad + text.height() + kSpacing + m_manual->sizeHint().height() + kPad;
}

int ScanningCard::compactHeight() const
{
    // The margins of the one-row form, around its tight buttons or a heading of two lines.
    const QFontMetrics label(scanLabel().font()), heading(AppTextStyles::labelStrong().font());
    // Example: a label height of 16 and a heading line spacing of 20 give max(56, 54, 40) = 56, so
    // 12 + 56 = 68.
    return 2 * 6 + std::max({56, 6 + 22 + 4 + label.height() + 6, 2 * heading.lineSpacing()});
}

void ScanningCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(AppColors::surface());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

StatItem::StatItem(const QString &label, bool tappable, QWidget *parent)
    : QAbstractButton(parent)
    , m_tappable(tappable)
{
    setText(label);
    // Items are not focusable by default; only tappable ones get the keyboardReachable call, so
    // the points figure is never a tab stop.
    setFocusPolicy(Qt::NoFocus);
    if (tappable) {
        setCursor(Qt::PointingHandCursor);
        wt::keyboardReachable(this, 12, Qt::TabFocus);
    }
    // The horizontal policy is Ignored so that the row's equal stretches set the widths, however
    // long the text is; paint elides it instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatItem::setValue(const QString &value)
{
    // Skipping an equal value avoids a repaint each time the row's values are refreshed.
    if (m_value == value)
        return;
    m_value = value;
    update();
}

void StatItem::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // Both the size hint and the painted arrangement depend on m_compact, so geometry and paint
    // are both refreshed.
    updateGeometry();
    update();
}

int StatItem::heightFor(bool compact)
{
    // This is the tabular line height that paint also uses for the value rectangle. Example: a
    // value line of 28 and a label of 14 give 8+28+2+14+8 = 60 in full form, and 6+28+6 = 40 in
    // compact form.
    const int value = tabular::lineHeight(statValue().font());
    if (compact)
        return kStatPadCompact + value + kStatPadCompact;
    return kStatPad + value + 2 + QFontMetrics(statLabel().font()).height() + kStatPad;
}

QSize StatItem::sizeHint() const { return {80, heightFor(m_compact)}; }

void StatItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(AppColors::cardBorder(), 1));
    // Only tappable items get the pressed fill, so the points item never looks pressable.
    p.setBrush(isDown() && m_tappable ? AppColors::lightPrimary() : AppColors::surfaceMuted());
    p.drawRoundedRect(r, 10, 10);
    const int pad = m_compact ? kStatPadCompact : kStatPad;
    const QRectF inner = r.adjusted(10, pad, -10, -pad);
    // Tappable items keep 16 pixels at the right for the chevron, taken out of the space for the
    // value and the label.
    const qreal chevron = m_tappable ? 16 : 0;
    const TextStyle vs = statValue();
    const int valueH = tabular::lineHeight(vs.font());
    p.setFont(vs.font());
    p.setPen(vs.color);
    // Compact: the value, then its label on the same line, both cut before the chevron.
    const QString value = tabular::elided(vs.font(), m_value, inner.width() - chevron);
    // In full form the value box is the whole line; in compact form it is just the elided value's
    // width, rounded up, so the label can start 6 pixels after it.
    const qreal valueW = m_compact ? std::ceil(tabular::width(vs.font(), value)) : inner.width() - chevron;
    const QRectF valueRect(inner.left(), inner.top(), valueW, valueH);
    tabular::draw(p, valueRect, Qt::AlignLeft | Qt::AlignVCenter, value);
    if (m_tappable)
        MaterialIcon::paint(&p, QRectF(inner.right() - 16, valueRect.center().y() - 8, 16, 16),
                            QStringLiteral("chevron_right"), AppColors::grayText());
    const TextStyle ls = statLabel();
    const QFontMetrics lm(ls.font());
    p.setFont(ls.font());
    p.setPen(ls.color);
    const QRectF labelRect = m_compact ? QRectF(valueRect.right() + 6, inner.top(), inner.width() - chevron - valueW - 6, valueH)
                                       : QRectF(inner.left(), inner.top() + valueH + 2, inner.width(), lm.height());
    // In compact form a long value can leave no width for the label, and the label is then left
    // out instead of being drawn into an empty box.
    if (labelRect.width() > 0)
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, lm.elidedText(text(), Qt::ElideRight, int(labelRect.width())));
}

StoreStatsRow::StoreStatsRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("storeStatsRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Only games and coupons are tappable; the points item only shows a figure and is connected to
    // nothing.
    m_points = new StatItem(t(QStringLiteral("pos.pointsCustomer")), false);
    m_points->setObjectName(QStringLiteral("statPoints"));
    m_games = new StatItem(t(QStringLiteral("pos.games")), true);
    m_games->setObjectName(QStringLiteral("statGames"));
    m_coupons = new StatItem(t(QStringLiteral("pos.coupons")), true);
    m_coupons->setObjectName(QStringLiteral("statCoupons"));
    // Equal stretch gives each item a third of the row; when points is hidden, the other two split
    // the row between them.
    row->addWidget(m_points, 1);
    row->addWidget(m_games, 1);
    row->addWidget(m_coupons, 1);
    connect(m_games, &QAbstractButton::clicked, this, &StoreStatsRow::gamesTapped);
    connect(m_coupons, &QAbstractButton::clicked, this, &StoreStatsRow::couponsTapped);
}

void StoreStatsRow::setValues(bool showPoints, long long points, long long games, long long coupons)
{
    // The points value is set even while the item is hidden, so it shows the current figure once
    // it is made visible again.
    m_points->setVisible(showPoints);
    m_points->setValue(QString::number(points));
    m_games->setValue(QString::number(games));
    m_coupons->setValue(QString::number(coupons));
}

void StoreStatsRow::setCompact(bool compact)
{
    for (StatItem *item : {m_points, m_games, m_coupons})
        item->setCompact(compact);
}

StatItem *StoreStatsRow::item(const QString &name) const
{
    // Any name other than points or games gets the coupons item, including an unknown name.
    if (name == u"points")
        return m_points;
    if (name == u"games")
        return m_games;
    return m_coupons;
}

} // namespace mirevo
