#pragma once
// Pictures of what a GUI test shows, for a person to look at: written to
// build/screenshots/<name>.png only when MIREVO_SCREENSHOTS=1 is set, so an ordinary test
// run writes nothing.
#include "test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace mirevo::test {

inline bool screenshotsWanted()
{
    return qEnvironmentVariable("MIREVO_SCREENSHOTS") == QLatin1String("1");
}

inline void saveShot(QWidget *widget, const QString &name)
{
    if (!widget || !screenshotsWanted())
        return;
    // Let pending layout requests run so the picture shows the settled layout.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QDir().mkpath(screenshotDir());
    widget->grab().save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace mirevo::test
