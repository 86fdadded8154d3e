/*
 * Adds the bundled font files from the resources to Qt's font database once per process, and tells
 * whether a family is known.
 */
#include "core/theme/app_fonts.h"

#include "core/utils/resources.h"
#include "core/utils/log.h"

#include <QDirIterator>
#include <QFontDatabase>

namespace mirevo {

QStringList AppFonts::registerBundledFonts()
{
    // These statics make later calls return the first call's list without scanning again, even
    // when that list is empty.
    static QStringList families;
    static bool done = false;
    if (done)
        return families;
    done = true;
    // The resources are initialised first so that the :/assets/fonts directory can be listed.
    mirevoInitResources();
    QDirIterator it(QStringLiteral(":/assets/fonts"), {QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
    while (it.hasNext()) {
        const int id = QFontDatabase::addApplicationFont(it.next());
        if (id < 0) {
            qCWarning(lcUi, "Font file could not be loaded: %s", qPrintable(it.filePath()));
            continue;
        }
        for (const QString &f : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(f))
                families << f;
    }
    return families;
}

bool AppFonts::isAvailable(const QString &family) { return QFontDatabase::families().contains(family); }

} // namespace mirevo
