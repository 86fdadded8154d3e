#pragma once
// Shared bits of the shared-widget tests: a shown layer host and screenshot saving.
#include "shared/widgets/overlay_host.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace mirevo::test {

inline void saveShot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(MIREVO_SCREENSHOT_DIR));
    // Let pending layout requests run so the picture shows the settled layout.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->grab().save(QStringLiteral(MIREVO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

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
