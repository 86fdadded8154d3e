/*
 * OverlayHost keeps one page plus a list of overlay entries, each tagged with a layer, and restack
 * raises the entries in layer order above the lowered page after each change. The page's geometry
 * comes from pageRect, which starts below the reserved top band; resizeEvent, setReservedTop and
 * setTopInset emit resized so overlays place themselves again. setShownPage records the page in
 * front and replays what holdForPage stored for it, and pageOf maps any widget to its page.
 * Entries are QPointers, pruned in restack and childEvent once their widget is gone or has left
 * the host.
 */
#include "shared/widgets/overlay_host.h"

#include <QPainterPath>
#include <QRegion>

#include "shared/widgets/adaptive_sheet.h"

#include <QChildEvent>
#include <QResizeEvent>

#include <algorithm>

namespace mirevo {

OverlayHost::OverlayHost(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    // The walk starts at the widget itself, so the host passed in returns itself.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(const_cast<QWidget *>(w)))
            return host;
    }
    return nullptr;
}

void OverlayHost::setPage(QWidget *page)
{
    if (m_page == page)
        return;
    // deleteLater defers the old page's deletion to the event loop, so code still running inside
    // it can return first.
    if (m_page)
        m_page->deleteLater();
    m_page = page;
    if (page) {
        page->setParent(this);
        page->setGeometry(pageRect());
        page->show();
    }
    restack();
}

void OverlayHost::setShownPage(QWidget *page)
{
    // The first call turns page tracking on even when the page is unchanged; before it, pageOf
    // answers nullptr.
    m_tracksPages = true;
    if (m_shownPage == page)
        return;
    m_shownPage = page;
    emit shownPageChanged(page);
    // What the page said while out of sight, in the order it was said.
    QList<std::function<void()>> due;
    // Entries whose page was destroyed are dropped on the way. Matching ones are collected and
    // only run after the loop, so a say that holds something new does not change m_held while it
    // is walked.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!it->page) {
            it = m_held.erase(it);
        } else if (it->page == page) {
            due << std::move(it->say);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &say : due)
        say();
}

void OverlayHost::setKeptPages(const QList<QWidget *> &pages)
{
    QList<QPointer<QWidget>> kept;
    for (QWidget *p : pages)
        kept << p;
    // Same pages in the same order emit nothing; a different order counts as a change.
    if (kept == m_kept)
        return;
    m_kept = kept;
    emit keptPagesChanged();
}

bool OverlayHost::isKept(const QWidget *page) const
{
    return page && std::any_of(m_kept.begin(), m_kept.end(), [page](const QPointer<QWidget> &p) { return p == page; });
}

void OverlayHost::holdForPage(QWidget *page, const QString &key, std::function<void()> say)
{
    // Dead entries go as well as an earlier one for the same page and key; the new one is
    // appended, so it runs in the position of its latest saying. Example: held key1 then key2,
    // holding key1 again runs key2 first.
    m_held.erase(std::remove_if(m_held.begin(), m_held.end(),
                                [&](const Held &h) { return !h.page || (h.page == page && h.key == key); }),
                 m_held.end());
    m_held.append({page, key, std::move(say)});
}

int OverlayHost::heldForPage(const QWidget *page) const
{
    return int(std::count_if(m_held.begin(), m_held.end(), [page](const Held &h) { return h.page && h.page == page; }));
}

QWidget *OverlayHost::pageOf(const QWidget *widget) const
{
    if (!m_tracksPages)
        return nullptr;
    for (const QWidget *w = widget; w && w != this; w = w->parentWidget()) {
        // m_page is the page layer; the page of a widget is the child of that layer on the
        // widget's parent chain.
        if (w->parentWidget() == m_page.data())
            return const_cast<QWidget *>(w);
        // A sheet opened from a sheet belongs to the same page.
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w); sheet && sheet->ownerPage())
            return sheet->ownerPage();
    }
    // An overlay lying outside the page layer, such as a sheet without an owner page, counts as
    // belonging to the page in front.
    return m_shownPage;
}

void OverlayHost::add(QWidget *widget, Layer layer)
{
    // The page layer holds one widget, so adding to it replaces the page.
    if (layer == Layer::page) {
        setPage(widget);
        return;
    }
    if (widget->parentWidget() != this)
        widget->setParent(this);
    m_entries.append({widget, layer});
    // A widget that hid itself (an update card with nothing on offer) stays hidden.
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide) || !widget->isHidden())
        widget->show();
    restack();
}

QList<QWidget *> OverlayHost::widgetsIn(Layer layer) const
{
    QList<QWidget *> out;
    for (const Entry &e : m_entries)
        if (e.widget && e.layer == layer)
            out.append(e.widget);
    return out;
}

int OverlayHost::stackIndex(const QWidget *widget) const
{
    int index = 0;
    // children() lists siblings from bottom to top of the stacking order; non-widget children are
    // skipped so the index counts widgets only.
    for (QObject *c : children()) {
        if (c == widget)
            return index;
        if (c->isWidgetType())
            ++index;
    }
    return -1;
}

void OverlayHost::setTopInset(int inset)
{
    m_topInset = inset;
    // Emits even when the inset is unchanged, so listeners lay out again each time it is set.
    emit resized(size());
}

void OverlayHost::setReservedTop(int height)
{
    // Negative heights clamp to 0, the same as no band.
    height = std::max(0, height);
    if (height == m_reservedTop)
        return;
    m_reservedTop = height;
    if (m_page)
        m_page->setGeometry(pageRect());
    emit resized(size());
}

QRect OverlayHost::pageRect() const
{
    // Clamped to the host height so the rectangle is never inverted. Example: height 600 and band
    // 119 put the page at y 119, 481 tall; a band of 800 leaves it 0 tall.
    return rect().adjusted(0, std::min(m_reservedTop, height()), 0, 0);
}

void OverlayHost::restack()
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.widget; }),
                    m_entries.end());
    // The page goes to the bottom first; each raise below then lands on top of the previous one.
    if (m_page)
        m_page->lower();
    // A stable sort keeps the order of insertion inside a layer.
    QList<Entry> ordered = m_entries;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry &a, const Entry &b) { return int(a.layer) < int(b.layer); });
    // Raised in sorted order, so the last raised, the toast layer, ends on top, with later
    // additions above earlier ones inside each layer.
    for (const Entry &e : ordered)
        e.widget->raise();
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_page)
        m_page->setGeometry(pageRect());
    emit resized(event->size());
}

void OverlayHost::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved) {
        // A widget deleted or reparented elsewhere loses its entry; for one being deleted the
        // QPointer may already be null, which the same test removes.
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry &e) { return !e.widget || e.widget == event->child(); }),
                        m_entries.end());
    }
}

void OverlayHost::takeInputOnly(QWidget *overlay, const QRectF &area, qreal radius)
{
    // Qt hit-tests a widget by its mask: outside it, a press goes to the widget beneath. The
    // mask clips painting too: the faint shadow beyond the card is given up for that, the
    // card's own border still sets it off.
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    // The rounded outline becomes a polygon with integer corners, which a QRegion can hold.
    overlay->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace mirevo
