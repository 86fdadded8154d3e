#pragma once
// App-wide holder of the theme mode the user chose (follow the system, always light,
// always dark), remembered in the preferences under "theme_mode".
#include <QObject>
#include <QCoroTask>

#include <optional>

namespace mirevo {

enum class ThemeMode { system, light, dark };

class ThemeProvider : public QObject
{
    Q_OBJECT
public:
    // The one holder of the run, created on first use.
    static ThemeProvider &instance();

    explicit ThemeProvider(QObject *parent = nullptr);

    ThemeMode themeMode() const { return m_mode; }
    bool isInitialized() const { return m_initialized; }

    // Loads the stored mode once: "light", "dark", anything else (or nothing) = system.
    // Marks the holder initialised and notifies, also when the mode stays the same.
    QCoro::Task<void> initialize();
    // Does nothing for the current mode; otherwise sets it, notifies, then stores it.
    QCoro::Task<void> setThemeMode(ThemeMode mode);

    // Whether the dark theme is in force: the chosen mode, or the system's scheme.
    bool isDark() const;
    // The operating system's colour scheme (see the .cpp for how it is read).
    static bool systemPrefersDark();
    // Tests fix the system scheme; none returns to reading it.
    static void setSystemPrefersDarkForTesting(std::optional<bool> dark);

    static QString toText(ThemeMode mode);
    static ThemeMode fromText(const QString &text);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeMode m_mode = ThemeMode::system;
    bool m_initialized = false;
    bool m_lastSystemDark = false;
};

} // namespace mirevo
