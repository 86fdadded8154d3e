#include "features/pos/widgets/totals_panel.h"

#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "features/pos/widgets/pos_ui.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "moc_totals_panel.cpp"

namespace mirevo {

namespace {

class Divider : public QWidget
{
public:
    Divider()
    {
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 4, width(), 1), AppColors::cardBorder());
    }
};

} // namespace

TotalsPanel::TotalsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("totalsPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_col = new QVBoxLayout(this);
    m_col->setContentsMargins(0, 4, 0, 0);
    m_col->setSpacing(4);
}

void TotalsPanel::setRows(const QList<TotalRow> &rows)
{
    bool same = rows.size() == m_rows.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = rows[i].id == m_rows[i].id && rows[i].value == m_rows[i].value && rows[i].labelKey == m_rows[i].labelKey;
    if (same && m_col->count() > 0)
        return;
    m_rows = rows;
    rebuild();
}

QString TotalsPanel::valueOf(const QString &id) const
{
    for (const TotalRow &r : m_rows)
        if (r.id == id)
            return r.value;
    return {};
}

int TotalsPanel::lastRowsHeight(int count) const
{
    // Rows and the dividers between them, from the end, up to the `count`-th row.
    int h = m_col->contentsMargins().top() + m_col->contentsMargins().bottom();
    int rows = 0;
    for (int i = m_col->count() - 1; i >= 0 && rows < count; --i) {
        QWidget *w = m_col->itemAt(i)->widget();
        if (!w)
            continue;
        h += std::max(w->sizeHint().height(), w->minimumHeight()) + (i + 1 < m_col->count() ? m_col->spacing() : 0);
        if (w->objectName().startsWith(u"totalRow_"))
            ++rows;
    }
    return h;
}

void TotalsPanel::rebuild()
{
    while (m_col->count() > 0) {
        QLayoutItem *item = m_col->takeAt(0);
        if (QWidget *w = item->widget()) {
            // Out of sight and out of findChild at once; deleted after the current event.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const TotalRow &row : std::as_const(m_rows)) {
        if (row.dividerBefore)
            m_col->addWidget(new Divider);
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("totalRow_") + row.id);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        const bool bold = row.isBold;
        auto *label = new posui::ThemedLabel(t(row.labelKey), [bold] {
            return bold ? AppTextStyles::heading6() : AppTextStyles::body3().withColor(AppColors::grayText());
        });
        label->setObjectName(QStringLiteral("totalLabel_") + row.id);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *value = new posui::ThemedLabel(row.value, [bold, discount = row.isDiscount] {
            if (bold)
                return AppTextStyles::payAmount();
            TextStyle s = AppTextStyles::rowTitle();
            return discount ? s.withColor(AppColors::error()) : s;
        });
        value->setObjectName(QStringLiteral("totalValue_") + row.id);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFigures(true);
        h->addWidget(label, 1);
        h->addWidget(value);
        m_col->addWidget(line);
    }
}

void TotalsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

} // namespace mirevo
