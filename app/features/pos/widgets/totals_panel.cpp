#include "features/pos/widgets/totals_panel.h"

#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/tabular_figures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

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

bool TotalsPanel::setRows(const QList<TotalRow> &rows)
{
    bool sameRows = rows.size() == m_rows.size() && m_shown.size() == rows.size();
    for (int i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows[i].id == m_rows[i].id && sameLook(rows[i], m_rows[i]);
    m_rows = rows;
    if (!sameRows) {
        rebuild();
        return true;
    }
    // The same rows (what a key of the amount leaves): only the values that changed are
    // set, and only they repaint.
    for (int i = 0; i < rows.size(); ++i)
        setValue(m_shown[i], rows[i]);
    return false;
}

bool TotalsPanel::sameLook(const TotalRow &a, const TotalRow &b)
{
    return a.labelKey == b.labelKey && a.isDiscount == b.isDiscount && a.isBold == b.isBold && a.dividerBefore == b.dividerBefore;
}

void TotalsPanel::setValue(RowWidgets &shown, const TotalRow &row)
{
    if (shown.row.value != row.value) {
        shown.value->setText(row.value);
        holdValueRoom(shown.value);
    }
    shown.row = row;
}

void TotalsPanel::holdValueRoom(QLabel *value)
{
    // Room for an amount of five figures at least, so that a key of the amount, which
    // changes the values' widths, moves and resizes none of the row's labels: the value alone
    // repaints. Longer values take the room they need.
    static const QString widest = QStringLiteral("€") + money::grouped(88888.88);
    const QMargins m = value->contentsMargins();
    value->setMinimumWidth(int(std::ceil(tabular::width(value->font(), widest))) + m.left() + m.right());
}

void TotalsPanel::setGround(std::function<QWidget *()> ground)
{
    m_ground = std::move(ground);
    for (const RowWidgets &shown : std::as_const(m_shown))
        posui::paintOverGround(shown.value, m_ground);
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

void TotalsPanel::dropRow(RowWidgets &shown)
{
    // Out of sight and out of findChild at once; deleted after the current event.
    for (QWidget *w : {shown.divider, shown.line}) {
        if (!w)
            continue;
        m_col->removeWidget(w);
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}

TotalsPanel::RowWidgets TotalsPanel::_buildTotalRow(const TotalRow &row)
{
    RowWidgets made;
    made.row = row;
    if (row.dividerBefore)
        made.divider = new Divider;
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
    holdValueRoom(value);
    h->addWidget(label, 1);
    h->addWidget(value);
    made.line = line;
    made.value = value;
    return made;
}

void TotalsPanel::rebuild()
{
    // Rows that stay (a row of the same id and look) keep their widgets, as on a key that
    // makes a discount row come or go; the others are made, and those no longer shown go.
    QList<RowWidgets> kept = std::exchange(m_shown, {});
    for (const TotalRow &row : std::as_const(m_rows)) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const RowWidgets &w) {
            return w.row.id == row.id && sameLook(w.row, row);
        });
        if (same != kept.end()) {
            setValue(*same, row);
            m_shown << *same;
            kept.erase(same);
        } else {
            m_shown << _buildTotalRow(row);
            if (m_ground)
                posui::paintOverGround(m_shown.last().value, m_ground);
        }
    }
    for (RowWidgets &gone : kept)
        dropRow(gone);
    // The layout holds the rows in their new order.
    while (m_col->count() > 0)
        delete m_col->takeAt(0);
    for (const RowWidgets &w : std::as_const(m_shown)) {
        if (w.divider)
            m_col->addWidget(w.divider);
        m_col->addWidget(w.line);
    }
}

void TotalsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Every label in the new language: no row is kept.
        for (RowWidgets &gone : m_shown)
            dropRow(gone);
        m_shown.clear();
        rebuild();
    }
}

} // namespace mirevo
