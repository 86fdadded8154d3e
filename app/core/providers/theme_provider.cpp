/*
 * Keeps the app-wide theme mode, loads it from and stores it in Preferences, and answers whether
 * the dark theme is in force. In system mode isDark asks systemPrefersDark, which checks a test
 * override first. On Windows it then reads the registry's AppsUseLightTheme value, and otherwise
 * it uses the platform palette captured before the app's own palette takes over. The constructor
 * captures that palette, records the current system scheme and filters the application's events,
 * so a ThemeChange that flips the scheme emits changed only while the mode is system. initialize
 * reads the stored mode once, and setThemeMode notifies before it stores.
 */
#include "core/providers/theme_provider.h"

#include "core/services/preferences.h"
#include "core/utils/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

namespace mirevo {

namespace {
const QString kThemeModeKey = QStringLiteral("theme_mode");

// Set only by tests; when it holds a value, systemPrefersDark returns it before reading the
// registry or the palette.
std::optional<bool> &systemOverride()
{
    static std::optional<bool> v;
    return v;
}

// The platform's own palette, captured before the app puts its theme palette in force
// (afterwards QGuiApplication::palette() answers with ours).
std::optional<bool> &capturedPaletteDark()
{
    static std::optional<bool> v;
    return v;
}

void capturePlatformPalette()
{
    // Captured at most once, and only when a GUI application exists; without one it stays unset
    // and systemPrefersDark falls back to light.
    if (capturedPaletteDark() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QPalette p = QGuiApplication::palette();
    // Dark when the window background is less light than the window text, e.g. a lightness of 30
    // against 220 counts as dark.
    capturedPaletteDark() = p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}
} // namespace

ThemeProvider &ThemeProvider::instance()
{
    static ThemeProvider *p = new ThemeProvider; // kept for the whole run
    return *p;
}

ThemeProvider::ThemeProvider(QObject *parent)
    : QObject(parent)
{
    capturePlatformPalette();
    // The baseline eventFilter compares with, so only a real flip of the scheme emits changed.
    m_lastSystemDark = systemPrefersDark();
    // A change of the system scheme only matters while the mode follows it.
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool ThemeProvider::systemPrefersDark()
{
    if (systemOverride())
        return *systemOverride();
#ifdef Q_OS_WIN
    const QSettings reg(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                        QSettings::NativeFormat);
    const QVariant light = reg.value(QStringLiteral("AppsUseLightTheme"));
    // A value of 0 means apps use dark; a missing value falls through to the palette.
    if (light.isValid())
        return light.toInt() == 0;
#endif
    // Tried again here because the constructor may have run before a GUI application existed.
    capturePlatformPalette();
    return capturedPaletteDark().value_or(false);
}

void ThemeProvider::setSystemPrefersDarkForTesting(std::optional<bool> dark) { systemOverride() = dark; }

bool ThemeProvider::isDark() const
{
    switch (m_mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    return systemPrefersDark();
}

bool ThemeProvider::eventFilter(QObject *watched, QEvent *event)
{
    // Each window can receive the same ThemeChange, so the comparison with m_lastSystemDark keeps
    // one flip from emitting more than once.
    if (event->type() == QEvent::ThemeChange && watched->isWindowType()) {
        const bool dark = systemPrefersDark();
        if (dark != m_lastSystemDark) {
            m_lastSystemDark = dark;
            if (m_mode == ThemeMode::system)
                emit changed();
        }
    }
    // The event is never consumed here; it goes on to its target.
    return QObject::eventFilter(watched, event);
}

QString ThemeProvider::toText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode ThemeProvider::fromText(const QString &text)
{
    // Exact values only: "Dark" is not "dark".
    if (text == u"light")
        return ThemeMode::light;
    if (text == u"dark")
        return ThemeMode::dark;
    return ThemeMode::system;
}

QCoro::Task<void> ThemeProvider::initialize()
{
    if (m_initialized)
        co_return;
    ThemeMode mode = ThemeMode::system;
    try {
        // A missing key becomes an empty string, which fromText turns into system.
        mode = fromText(Preferences::getString(kThemeModeKey).value_or(QString()));
    } catch (...) {
        logCaught(lcStorage, "the theme mode could not be read");
        mode = ThemeMode::system;
    }
    m_mode = mode;
    // Marked initialised and notified even after a failed read, so the UI never waits on the
    // stored mode.
    m_initialized = true;
    emit changed();
}

QCoro::Task<void> ThemeProvider::setThemeMode(ThemeMode mode)
{
    if (mode == m_mode)
        co_return;
    m_mode = mode;
    // Listeners see the new mode before the write, so a failed write does not undo it.
    emit changed();
    try {
        Preferences::setString(kThemeModeKey, toText(mode));
    } catch (...) {
        // Not remembered (a full or read-only disk); the mode stays in force for this run.
        logCaught(lcStorage, "the theme mode could not be saved");
    }
}

} // namespace mirevo
