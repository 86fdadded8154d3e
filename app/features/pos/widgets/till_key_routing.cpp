/*
 * Answers the till's key handler from the window's overlay host. openSheets lists the sheet layer
 * without closed sheets, in the host's order, and its last entry is taken as the top. sheetsOver
 * narrows that list to the sheets that belong over one till, and the public queries build on these
 * two lists and the router's current page.
 */
#include "features/pos/widgets/till_key_routing.h"

#include "core/navigation/app_router.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"

#include <QWidget>

namespace mirevo::till_keys {

namespace {

QList<AdaptiveSheet *> openSheets(const QWidget *anyWidget)
{
    QList<AdaptiveSheet *> out;
    OverlayHost *host = OverlayHost::of(anyWidget);
    if (!host)
        return out;
    for (QWidget *w : host->widgetsIn(OverlayHost::Layer::sheet))
        if (auto *sheet = qobject_cast<AdaptiveSheet *>(w); sheet && !sheet->isClosed())
            out << sheet;
    return out;
}

// The open sheets that lie over the till, in their order on screen.
QList<AdaptiveSheet *> sheetsOver(const QWidget *till)
{
    QList<AdaptiveSheet *> out;
    if (!till)
        return out;
    for (AdaptiveSheet *sheet : openSheets(till)) {
        const QWidget *from = sheet->context();
        // A sheet counts if its context is the till or lies inside it, or if it has no context, or
        // one around the till, while the till is visible; a sheet opened from a sibling page fails
        // both tests.
        const bool fromTill = from && (from == till || till->isAncestorOf(from));
        const bool aroundShownTill = (!from || from->isAncestorOf(till)) && till->isVisible();
        if (fromTill || aroundShownTill)
            out << sheet;
    }
    return out;
}

const AdaptiveSheet *sheetOf(const QWidget *inside)
{
    for (const QWidget *w = inside; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w))
            return sheet;
    return nullptr;
}

} // namespace

bool routeIsCurrent(const QWidget *till)
{
    // Any open sheet in the window makes the route not current, even one that sheetsOver would not
    // count for this till.
    if (!till || !openSheets(till).isEmpty())
        return false;
    if (AppRouter *router = AppRouter::current()) {
        QWidget *page = router->currentPage();
        // A till built outside the router's pages (a test rig) has no route to lose.
        if (page && page != till && !page->isAncestorOf(till) && OverlayHost::of(page) == OverlayHost::of(till))
            return false;
    }
    return true;
}

bool isShown(const QWidget *till)
{
    return till && till->isVisible();
}

bool isTopSheet(const QWidget *inside)
{
    // The holding sheet is found by walking up the parents; it is the top only if it is the last
    // open sheet of the host, whoever opened it.
    const AdaptiveSheet *sheet = sheetOf(inside);
    if (!sheet || sheet->isClosed())
        return false;
    const QList<AdaptiveSheet *> sheets = openSheets(inside);
    return !sheets.isEmpty() && sheets.last() == sheet;
}

int openSheetCount(const QWidget *till)
{
    return int(sheetsOver(till).size());
}

bool topSheetClosable(const QWidget *till)
{
    const QList<AdaptiveSheet *> sheets = sheetsOver(till);
    return !sheets.isEmpty() && sheets.last()->isDismissable();
}

bool closeTopSheet(const QWidget *till)
{
    const QList<AdaptiveSheet *> sheets = sheetsOver(till);
    // One that may not be dismissed (a payment being sent) is closed by no code either.
    if (sheets.isEmpty() || !sheets.last()->isDismissable())
        return false;
    sheets.last()->finish(std::nullopt);
    return true;
}

} // namespace mirevo::till_keys
