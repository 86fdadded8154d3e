#pragma once
// The bundled font families: MirevoText for text, MirevoDisplay for display type, both shipped
// in app/assets/fonts with their licences. They are modified open fonts, so they carry family
// names of the app's own (the originals' names are reserved to the originals); those names
// live only here.
#include <QString>
#include <QStringList>

namespace mirevo {

class AppFonts
{
public:
    static QString bodyFamily() { return QStringLiteral("MirevoText"); }
    static QString displayFamily() { return QStringLiteral("MirevoDisplay"); }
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
