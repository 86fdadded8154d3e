/*
 * Lays items out left to right in insertion order, starting a new line when the next item's size
 * hint would overflow the width. place() both measures for heightForWidth and positions for
 * setGeometry, so the reported height matches the layout. The layout owns its items and deletes
 * them on destruction.
 */
#include "shared/widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace mirevo {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns nullptr once the list is empty, which ends the loop after every item is
    // deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // An out-of-range index answers nullptr instead of asserting.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    // The widest item on a line of its own.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // The items of each line, then each line laid out.
    QList<QList<QLayoutItem *>> lines(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets take no space and no gap.
        if (item->widget() && item->widget()->isHidden())
            continue;
        const int w = item->sizeHint().width();
        // The x > 0 check means an item wider than the area still goes on the current empty line
        // instead of leaving an empty line behind it.
        if (x > 0 && x + w > area.width()) {
            lines.append(QList<QLayoutItem *>());
            x = 0;
        }
        lines.last().append(item);
        // x includes a trailing gap. At width 100, items of 40 land at x=0 and x=48; a third would
        // reach 96+40 > 100 and wraps.
        x += w + m_gap;
    }
    int y = area.y();
    int used = 0;
    for (const QList<QLayoutItem *> &line : lines) {
        // Only the first line can be empty, when there are no visible items; used then stays 0.
        if (line.isEmpty())
            continue;
        int widths = 0;
        int height = 0;
        for (QLayoutItem *item : line) {
            widths += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        int gap = m_gap;
        if (m_spaceBetween && line.size() > 1)
            gap = std::max(m_gap, (area.width() - widths) / int(line.size() - 1));
        int at = area.x();
        for (QLayoutItem *item : line) {
            const QSize hint = item->sizeHint();
            if (apply)
                item->setGeometry(QRect(QPoint(at, y + (height - hint.height()) / 2), hint));
            at += hint.width() + gap;
        }
        // The used height ends at the last line's bottom, without the gap that follows it.
        used = y + height - area.y();
        y += height + m_gap;
    }
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace mirevo
