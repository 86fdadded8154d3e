#include "features/pos/widgets/pos_pill.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>
#include <QHBoxLayout>
#include <QPainter>

#include "moc_pos_pill.cpp"

namespace mirevo {

namespace {
constexpr int kIconPx = 16;
constexpr int kGap = 6;
constexpr int kPadH = 16;
TextStyle pillText() { return AppTextStyles::rowTitle(); }
} // namespace

PosPill::PosPill(const QString &label, bool large, bool selected, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_large(large)
    , m_selected(selected)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab and pressed with Enter or Space, showing the focus mark; a click
    // leaves the keys where they were.
    wt::keyboardReachable(this, 100, Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Each setter repaints only on a change: the till sets every pill again on each of its
// changes, and a key of the amount changes none of them.
void PosPill::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void PosPill::setLarge(bool large)
{
    if (m_large == large)
        return;
    m_large = large;
    updateGeometry();
    update();
}

void PosPill::setIconName(const QString &icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    updateGeometry();
    update();
}

void PosPill::setFaded(bool faded)
{
    if (m_faded == faded)
        return;
    m_faded = faded;
    update();
}

QSize PosPill::sizeHint() const
{
    // Asked many times a layout pass (the discount row wraps by it); the measure of the
    // label is kept while what it depends on stays.
    const QFont font = pillText().font();
    if (m_hint.isValid() && m_hintText == text() && m_hintFont == font && m_hintLarge == m_large && m_hintIcon == m_icon)
        return m_hint;
    const QFontMetricsF fm(font);
    // Whole pixels up and a little slack, so the label is never cut by rounding.
    int w = 2 * kPadH + int(std::ceil(fm.horizontalAdvance(text()))) + 2;
    if (!m_icon.isEmpty())
        w += kIconPx + kGap;
    const int padV = m_large ? 14 : 10;
    m_hint = {w, std::max(int(std::ceil(fm.height())), kIconPx) + 2 * padV};
    m_hintText = text();
    m_hintFont = font;
    m_hintLarge = m_large;
    m_hintIcon = m_icon;
    return m_hint;
}

void PosPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_faded)
        p.setOpacity(0.5);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    if (m_selected) {
        p.setPen(QPen(AppColors::interactive(), 1));
        p.setBrush(AppColors::interactive());
    } else {
        p.setPen(QPen(AppColors::cardBorder(), 1));
        p.setBrush(isDown() ? AppColors::appBg() : AppColors::surface());
    }
    p.drawRoundedRect(r, radius, radius);
    const QColor fg = m_selected ? AppColors::inkInverted() : AppColors::ink();
    const QFont font = pillText().font();
    const QFontMetrics fm(font);
    const int contentW = std::min(int(r.width()) - 2 * kPadH,
                                  fm.horizontalAdvance(text()) + (m_icon.isEmpty() ? 0 : kIconPx + kGap));
    qreal x = r.center().x() - contentW / 2.0;
    if (!m_icon.isEmpty()) {
        MaterialIcon::paint(&p, QRectF(x, r.center().y() - kIconPx / 2.0, kIconPx, kIconPx), m_icon, fg);
        x += kIconPx + kGap;
    }
    p.setFont(font);
    p.setPen(fg);
    const QRectF textRect(x, r.top(), r.right() - kPadH - x, r.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, int(textRect.width()) + 1));
    // The focus ring drawn over the pill is in the ink a selected pill is filled with: inside
    // it, a second line in the label's colour shows the mark on the fill.
    if (m_selected && wt::showsFocusRing(this)) {
        p.setPen(QPen(fg, 2));
        p.setBrush(Qt::NoBrush);
        const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
}

PosModeTabs::PosModeTabs(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("posModeTabs"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_row->addStretch();
}

void PosModeTabs::setTabs(const QList<PosTab> &tabs, int selectedIndex, bool large)
{
    bool same = tabs.size() == m_tabs.size();
    for (int i = 0; same && i < tabs.size(); ++i)
        same = tabs[i].index == m_tabs[i].index && tabs[i].labelKey == m_tabs[i].labelKey;
    if (!same) {
        qDeleteAll(m_pills);
        m_pills.clear();
        m_tabs = tabs;
        for (const PosTab &tab : tabs) {
            auto *pill = new PosPill(QString(), large, false, tab.icon, this);
            pill->setObjectName(QStringLiteral("posTab_%1").arg(tab.index));
            const int index = tab.index;
            connect(pill, &QAbstractButton::clicked, this, [this, index] { emit tabChosen(index); });
            m_row->insertWidget(m_pills.size(), pill);
            m_pills.append(pill);
        }
    }
    for (int i = 0; i < m_pills.size(); ++i) {
        m_pills[i]->setText(t(m_tabs[i].labelKey));
        m_pills[i]->setLarge(large);
        m_pills[i]->setSelected(m_tabs[i].index == selectedIndex);
    }
}

PosPill *PosModeTabs::pill(int tabIndex) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].index == tabIndex)
            return m_pills[i];
    return nullptr;
}

} // namespace mirevo
