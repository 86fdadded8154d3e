#pragma once
// The bundled font families. The family names live only here, so a release can swap the
// typefaces (the design names Mona Sans for text and Hubot Sans for display type; this
// build bundles Inter and Inter Display from the system packages instead).
#include <QString>
#include <QStringList>

namespace mirevo {

class AppFonts
{
public:
    static QString bodyFamily() { return QStringLiteral("Inter"); }
    static QString displayFamily() { return QStringLiteral("Inter Display"); }
    static QString iconFamily() { return QStringLiteral("Material Icons"); }

    // Text size when a style names none, in logical pixels (also the application font).
    static constexpr double defaultPixelSize = 14;

    // Adds every font file under ":/assets/fonts" to the application's font database,
    // once. Returns the families that are available afterwards. A missing file is not an
    // error: Qt falls back to a system font for that family.
    static QStringList registerBundledFonts();
    static bool isAvailable(const QString &family);
};

} // namespace mirevo
