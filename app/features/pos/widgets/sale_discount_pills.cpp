#include "features/pos/widgets/sale_discount_pills.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/sale_discount_steps.h"
#include "features/pos/widgets/pos_pill.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>

#include <optional>

#include "moc_sale_discount_pills.cpp"

namespace mirevo {

SaleDiscountPills::SaleDiscountPills(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
{
    setObjectName(QStringLiteral("saleDiscountPills"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_caption = wt::textLabel(QString(), AppTextStyles::medium().withColor(AppColors::grayText()), this);
    m_caption->setObjectName(QStringLiteral("saleDiscountCaption"));
    connect(&state, &PosScreenState::changed, this, [this] { rebuild(); });
    rebuild();
}

void SaleDiscountPills::rebuild()
{
    if (!m_state)
        return;
    const SaleDiscountPillRow row = m_state->_saleDiscountPills();
    const bool large = m_state->_profile().largeButtons;
    // The pills are kept and set in place: a key of the amount that changes none of them
    // repaints none, a pill that changed repaints alone, and the row is laid out again only
    // when a pill came, went or changed its size.
    bool reflow = false;
    while (m_pills.size() > row.pills.size()) {
        // A tap may be what brought this change: its pill goes once the tap has finished.
        PosPill *pill = m_pills.takeLast();
        pill->hide();
        pill->deleteLater();
        reflow = true;
    }
    m_rules.resize(row.pills.size());
    for (int i = 0; i < row.pills.size(); ++i) {
        const SaleDiscountPill &p = row.pills[i];
        m_rules[i] = p.rule;
        if (i == m_pills.size()) {
            auto *pill = new PosPill(p.label, large, p.selected, QString(), this);
            // The rule is looked up at the tap: the pill stays while the row's rules change.
            connect(pill, &QAbstractButton::clicked, this, [this, i] {
                PosScreenState *s = m_state;
                if (!s || i >= m_rules.size())
                    return;
                if (const std::optional<SaleDiscount> rule = m_rules[i])
                    s->_runDiscountStep([s, rule = *rule] { return s->_toggleDiscount(rule); });
                else
                    s->_runDiscountStep([s] { return s->_showDiscounts(); });
            });
            pill->show();
            m_pills << pill;
            reflow = true;
        }
        PosPill *pill = m_pills[i];
        // Rule pills are numbered in order; the "more" pill is always the last.
        const QString name = p.rule ? QStringLiteral("discountPill%1").arg(i) : QStringLiteral("discountPillMore");
        if (pill->objectName() != name)
            pill->setObjectName(name);
        if (pill->text() != p.label) {
            pill->setText(p.label);
            reflow = true;
        }
        if (pill->isLarge() != large) {
            pill->setLarge(large);
            reflow = true;
        }
        pill->setSelected(p.selected);
        pill->setFaded(p.rule && p.faded);
    }
    if (m_caption->text() != row.caption) {
        m_caption->setText(row.caption);
        reflow = true;
    }
    setVisible(!row.pills.isEmpty());
    if (reflow || !m_arranged) {
        m_arranged = true;
        arrange(width(), true);
        updateGeometry();
    }
}

int SaleDiscountPills::arrange(int width, bool apply) const
{
    QList<QWidget *> items{m_caption};
    for (PosPill *p : m_pills)
        items << p;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    QList<QPair<QWidget *, QRect>> placed;
    QList<QPair<QWidget *, QRect>> rowItems;
    auto closeRow = [&] {
        // Items of one row share its middle line.
        for (auto &[w, r] : rowItems)
            placed << qMakePair(w, QRect(r.x(), y + (rowHeight - r.height()) / 2, r.width(), r.height()));
        rowItems.clear();
        y += rowHeight + kSpacing;
        x = 0;
        rowHeight = 0;
    };
    for (QWidget *w : items) {
        const QSize s = w->sizeHint();
        if (x > 0 && x + s.width() > width)
            closeRow();
        rowItems << qMakePair(w, QRect(x, 0, std::min(s.width(), std::max(width, 1)), s.height()));
        x += s.width() + kSpacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    if (!rowItems.isEmpty())
        closeRow();
    if (apply)
        for (auto &[w, r] : placed)
            w->setGeometry(r);
    return std::max(0, y - kSpacing);
}

int SaleDiscountPills::heightForWidth(int width) const { return arrange(width, false); }

QSize SaleDiscountPills::sizeHint() const
{
    int w = m_caption->sizeHint().width();
    for (PosPill *p : m_pills)
        w += kSpacing + p->sizeHint().width();
    return {w, arrange(w, false)};
}

QSize SaleDiscountPills::minimumSizeHint() const
{
    int w = m_caption->sizeHint().width();
    for (PosPill *p : m_pills)
        w = std::max(w, p->sizeHint().width());
    return {w, arrange(w, false)};
}

void SaleDiscountPills::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace mirevo
