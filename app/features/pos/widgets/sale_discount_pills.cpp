#include "features/pos/widgets/sale_discount_pills.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "features/pos/sale/pos_profile.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/state/sale_discount_steps.h"
#include "features/pos/widgets/pos_pill.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>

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
    // A tap may be what brought this change: its pill goes once the tap has finished.
    for (PosPill *pill : m_pills) {
        pill->hide();
        pill->deleteLater();
    }
    m_pills.clear();
    setVisible(!row.pills.isEmpty());
    m_caption->setText(row.caption);
    const bool large = m_state->_profile().largeButtons;
    int index = 0;
    for (const SaleDiscountPill &p : row.pills) {
        auto *pill = new PosPill(p.label, large, p.selected, QString(), this);
        if (p.rule) {
            pill->setObjectName(QStringLiteral("discountPill%1").arg(index++));
            pill->setFaded(p.faded);
            connect(pill, &QAbstractButton::clicked, this, [this, rule = *p.rule] {
                if (PosScreenState *s = m_state)
                    s->_runDiscountStep([s, rule] { return s->_toggleDiscount(rule); });
            });
        } else {
            pill->setObjectName(QStringLiteral("discountPillMore"));
            connect(pill, &QAbstractButton::clicked, this, [this] {
                if (PosScreenState *s = m_state)
                    s->_runDiscountStep([s] { return s->_showDiscounts(); });
            });
        }
        pill->show();
        m_pills << pill;
    }
    arrange(width(), true);
    updateGeometry();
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
