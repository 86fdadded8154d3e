#pragma once
// Shared bits of the shared-widget tests: a shown layer host (and the screenshot helper).
#include "screenshot.h"
#include "shared/widgets/overlay_host.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace mirevo::test {

inline OverlayHost *shownHost(int w = 800, int h = 600)
{
    auto *host = new OverlayHost;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setStyleSheet(QStringLiteral("background: #EEF2EE;"));
    host->setPage(page);
    host->resize(w, h);
    host->show();
    (void)QTest::qWaitForWindowExposed(host);
    return host;
}

} // namespace mirevo::test
