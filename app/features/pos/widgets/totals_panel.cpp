#include "features/pos/widgets/totals_panel.h"

#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/tabular_figures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "moc_totals_panel.cpp"

namespace mirevo {

namespace {

// The space a divider takes, its line across the middle; less on a short window.
constexpr int kDivider = 9;
constexpr int kDividerCompact = 5;

class Divider : public QWidget
{
public:
    explicit Divider(bool compact) { setCompact(compact); }
    void setCompact(bool compact) { setFixedHeight(compact ? kDividerCompact : kDivider); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), AppColors::cardBorder());
    }
};

// The rows the room is held for: one discount, a divider and the discounts together.
constexpr int kHeldRows = 2;
constexpr int kHeldDividers = 1;

} // namespace

TotalsPanel::TotalsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("totalsPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_col = new QVBoxLayout(this);
    m_col->setContentsMargins(0, 4, 0, 0);
    m_col->setSpacing(4);
    m_room = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_col->addItem(m_room);
    // What changes inside (a row that comes or goes) is painted here, over the card, and
    // not by every widget beneath the panel.
    posui::paintOverGround(this, [this] { return m_ground ? m_ground() : nullptr; });
}

bool TotalsPanel::setRows(const QList<TotalRow> &rows)
{
    bool sameRows = rows.size() == m_rows.size() && m_shown.size() == rows.size();
    for (int i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows[i].id == m_rows[i].id && sameLook(rows[i], m_rows[i]);
    m_rows = rows;
    if (!sameRows) {
        const int before = sizeHint().height();
        rebuild();
        return sizeHint().height() != before;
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
        paintOverGround(shown);
}

void TotalsPanel::paintOverGround(const RowWidgets &shown) const
{
    // Opaque, so that a row that comes paints itself alone.
    for (QWidget *w : {shown.divider, shown.line, static_cast<QWidget *>(shown.value)})
        if (w)
            posui::paintOverGround(w, m_ground);
}

bool TotalsPanel::holdRoom(bool hold)
{
    if (hold == m_hold)
        return false;
    m_hold = hold;
    return fitRoom();
}

int TotalsPanel::heldRoom() const { return m_room->sizeHint().height(); }

bool TotalsPanel::setCompact(bool compact)
{
    if (compact == m_compact)
        return false;
    m_compact = compact;
    for (const RowWidgets &shown : std::as_const(m_shown))
        if (shown.divider)
            static_cast<Divider *>(shown.divider)->setCompact(compact);
    fitRoom();
    m_col->invalidate();
    return true;
}

int TotalsPanel::dividerHeight(bool compact) { return compact ? kDividerCompact : kDivider; }

int TotalsPanel::fullHeight(bool compact) const
{
    int dividers = 0;
    for (const RowWidgets &shown : m_shown)
        dividers += shown.divider ? 1 : 0;
    return sizeHint().height() - heldRoom() + dividers * (dividerHeight(compact) - dividerHeight(m_compact));
}

bool TotalsPanel::fitRoom()
{
    const int room = m_hold ? roomToHold(m_compact) : 0;
    if (room == heldRoom())
        return false;
    m_room->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_col->invalidate();
    return true;
}

int TotalsPanel::roomToHold(bool compact) const
{
    // The discount rows lie in the room held under the subtotal; what they do not take stays
    // empty above the rows that follow, which therefore keep their places.
    int rowH = 0; // every row but the total is of one height
    int taken = 0;
    for (const RowWidgets &shown : std::as_const(m_shown)) {
        if (!shown.row.isBold)
            rowH = shown.line->sizeHint().height();
        if (shown.row.isDiscount)
            taken += shown.line->sizeHint().height() + m_col->spacing() + (shown.divider ? dividerHeight(compact) + m_col->spacing() : 0);
    }
    const int held = kHeldRows * (rowH + m_col->spacing()) + kHeldDividers * (dividerHeight(compact) + m_col->spacing());
    return std::max(0, held - taken);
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
    // Rows and the dividers between them, from the end, up to the `count`-th row; the room
    // held counts with the row above it.
    int h = m_col->contentsMargins().top() + m_col->contentsMargins().bottom();
    int rows = 0;
    bool last = true;
    for (int i = m_col->count() - 1; i >= 0 && rows < count; --i) {
        QLayoutItem *item = m_col->itemAt(i);
        if (item == m_room) {
            h += heldRoom();
            continue;
        }
        QWidget *w = item->widget();
        if (!w)
            continue;
        h += std::max(w->sizeHint().height(), w->minimumHeight()) + (last ? 0 : m_col->spacing());
        last = false;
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

TotalsPanel::RowWidgets TotalsPanel::_buildTotalRow(const TotalRow &row) const
{
    RowWidgets made;
    made.row = row;
    if (row.dividerBefore) {
        made.divider = new Divider(m_compact);
        made.divider->setObjectName(QStringLiteral("totalDivider_") + row.id);
    }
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
    // The layout is set once, at the end: laid out row by row as each is shown, the rows
    // that stay would move and come back, and paint again.
    m_col->setEnabled(false);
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
                paintOverGround(m_shown.last());
        }
    }
    for (RowWidgets &gone : kept)
        dropRow(gone);
    // The layout holds the rows in their new order, the room held after the discount rows
    // (after the first row when there are none).
    while (m_col->count() > 0) {
        QLayoutItem *item = m_col->takeAt(0);
        if (item != m_room)
            delete item;
    }
    int roomAt = std::min<int>(1, int(m_shown.size()));
    for (int i = 0; i < int(m_shown.size()); ++i)
        if (m_shown[i].row.isDiscount)
            roomAt = i + 1;
    for (int i = 0; i <= int(m_shown.size()); ++i) {
        if (i == roomAt)
            m_col->addItem(m_room);
        if (i == int(m_shown.size()))
            break;
        for (QWidget *w : {m_shown[i].divider, m_shown[i].line}) {
            if (!w)
                continue;
            m_col->addWidget(w);
            if (w->isHidden()) {
                // Shown where the layout puts it, not first at a place of its own.
                w->setGeometry(QRect());
                w->show();
            }
        }
    }
    fitRoom();
    m_col->setEnabled(true);
    m_col->activate();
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
