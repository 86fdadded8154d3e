#pragma once
// Pictures of what a GUI test shows, for a person to look at: written to
// build/screenshots/<name>.png only when MIREVO_SCREENSHOTS=1 is set, so an ordinary test
// run writes nothing.
#include "test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QWidget>

namespace mirevo::test {

inline bool screenshotsWanted()
{
    return qEnvironmentVariable("MIREVO_SCREENSHOTS") == QLatin1String("1");
}

// A picture drawn by the test itself (a receipt page, say).
inline void saveImage(const QImage &image, const QString &name)
{
    if (!screenshotsWanted())
        return;
    QDir().mkpath(screenshotDir());
    image.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline void saveShot(QWidget *widget, const QString &name)
{
    if (!widget || !screenshotsWanted())
        return;
    // Let pending layout requests run so the picture shows the settled layout.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    saveImage(widget->grab().toImage(), name);
}

// A copy of a file the test made (a printed PDF, say), under `name` in the same folder.
inline void saveFileCopy(const QString &path, const QString &name)
{
    if (!screenshotsWanted())
        return;
    QDir().mkpath(screenshotDir());
    const QString target = screenshotDir() + QLatin1Char('/') + name;
    QFile::remove(target);
    QFile::copy(path, target);
}

} // namespace mirevo::test
