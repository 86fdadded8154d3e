#include "features/pos/sheets/sheet_list.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"

#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirevo {

SheetRow::SheetRow(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus); // the sheet takes the keys, not the row
    setCheckable(true);
}

QSize SheetRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize();
}

QSize SheetRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize();
}

bool SheetRow::hasHeightForWidth() const
{
    // Wrapped subtitles grow the row on a narrow sheet.
    return layout() && layout()->hasHeightForWidth();
}

int SheetRow::heightForWidth(int width) const
{
    return hasHeightForWidth() ? layout()->totalHeightForWidth(width) : QAbstractButton::heightForWidth(width);
}

QColor SheetRow::face() const
{
    if (isChecked())
        return AppColors::lightPrimary();
    return underMouse() ? AppColors::surfaceMuted() : AppColors::surface();
}

std::optional<QColor> SheetRow::colorWithin(const QRect &area) const
{
    // Clear of the outline (1.5 px at most) along the sides, and of the squares its rounded
    // corners are drawn in.
    const int side = 3;
    const int corner = int(std::ceil(AppDimensions::borderRadiusMdAll())) + 1;
    const QRect r = rect();
    if (!r.adjusted(side, side, -side, -side).contains(area))
        return std::nullopt;
    for (const QPoint at :
         {r.topLeft(), QPoint(r.right() - corner + 1, r.top()), QPoint(r.left(), r.bottom() - corner + 1),
          QPoint(r.right() - corner + 1, r.bottom() - corner + 1)})
        if (area.intersects(QRect(at, QSize(corner, corner))))
            return std::nullopt;
    return face();
}

void SheetRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = AppDimensions::borderRadiusMdAll();
    if (isChecked())
        p.setPen(QPen(AppColors::primary(), 1.5));
    else
        p.setPen(QPen(AppColors::cardBorder(), 1));
    p.setBrush(face());
    p.drawRoundedRect(r, radius, radius);
}

SheetRowList::SheetRowList(const QString &objectName, QWidget *parent, const QString &listName)
    : QScrollArea(parent)
{
    setObjectName(objectName);
    auto *list = new QWidget;
    if (!listName.isEmpty())
        list->setObjectName(listName);
    m_layout = new QVBoxLayout(list);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addStretch();
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(list);
    // The sheet's card shows through: the list has no fill of its own. Not a style sheet:
    // one on the area is matched again for every row and label put into it.
    viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void SheetRowList::addRow(QAbstractButton *row)
{
    addExtra(row);
    m_rows << row;
}

void SheetRowList::addExtra(QWidget *widget)
{
    // Before the closing stretch, so the rows stay at the top of a tall sheet.
    m_layout->insertWidget(m_layout->count() - 1, widget);
}

void SheetRowList::highlight(int index)
{
    if (m_rows.isEmpty())
        return;
    m_highlighted = std::clamp(index, 0, int(m_rows.size()) - 1);
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setChecked(i == m_highlighted);
    if (isVisible())
        ensureWidgetVisible(m_rows[m_highlighted], 0, 0);
}

int SheetRowList::step(int delta, bool wrap) const
{
    const int n = int(m_rows.size());
    if (n == 0)
        return 0;
    const int next = m_highlighted + delta;
    return wrap ? ((next % n) + n) % n : std::clamp(next, 0, n - 1);
}

void SheetRowList::fitHeight(int cap)
{
    setMinimumHeight(std::min(widget()->sizeHint().height(), cap));
}

void SheetRowList::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // A highlight far down is scrolled to once the rows have their sizes.
    QTimer::singleShot(0, this, [this] { highlight(m_highlighted); });
}

} // namespace mirevo
