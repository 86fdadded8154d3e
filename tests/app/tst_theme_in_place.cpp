// A theme chosen while the settings page is open shows on that page at once, in the
// application's own window: the same widgets take the new theme's colours, no restart.
#include "async_test.h"
#include "sample_app.h"
#include "screenshot.h"
#include "test_registry.h"

#include "core/theme/app_colors.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/settings/widgets/settings_parts.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

struct SettingsOpen : SampleApp
{
    SettingsOpen()
        : SampleApp(QSize(1366, 697), false, false)
    {
    }

    // Signed in, the PIN offer declined, the settings tab in front.
    bool open()
    {
        if (!QTest::qWaitFor([] { return AuthProvider::instance().isInitialized(); }))
            return false;
        if (!mirevo::test::awaitTask(AuthProvider::instance().login(UserCredentials{QStringLiteral("20260001")})).success)
            return false;
        if (!QTest::qWaitFor([&] { return location() == u"/dashboard"; }))
            return false;
        if (QTest::qWaitFor([&] { return openSheetContent<PinSetupDialog>() != nullptr; }, 2000)) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
            if (!QTest::qWaitFor([&] { return !openSheetContent<PinSetupDialog>(); }))
                return false;
        }
        QWidget *tab = window->findChild<QWidget *>(QStringLiteral("pillTab2"));
        if (!tab)
            return false;
        QTest::mouseClick(tab, Qt::LeftButton);
        return QTest::qWaitFor([&] { return page() && page()->isVisible(); });
    }
    QWidget *page() const { return window->findChild<QWidget *>(QStringLiteral("settingsScreen")); }

    // Chooses a theme as a person does: the appearance row, then the mode's row.
    bool choose(const char *mode)
    {
        auto *row = window->findChild<SettingsRow *>(QStringLiteral("appearanceRow"));
        if (!row)
            return false;
        row->tap();
        const QString name = QStringLiteral("themeOption_") + QLatin1String(mode);
        if (!QTest::qWaitFor([&] { return window->findChild<SettingsRow *>(name) != nullptr; }))
            return false;
        window->findChild<SettingsRow *>(name)->tap();
        return QTest::qWaitFor([&] { return AppColors::isDark() == (qstrcmp(mode, "dark") == 0); });
    }

    // The page's titles whose colour is not the theme's ink: the section headings, the
    // profile's name and every row's title but the two that are red on purpose.
    QStringList titlesNotInInk() const
    {
        QStringList wrong;
        const QColor ink = AppColors::ink();
        const auto check = [&](QLabel *label, const QString &what) {
            const QColor shown = label->palette().color(QPalette::WindowText);
            if (shown != ink)
                wrong << QStringLiteral("%1 \"%2\" %3").arg(what, label->text(), shown.name());
        };
        for (QLabel *heading : page()->findChildren<QLabel *>(QStringLiteral("settingsHeading")))
            check(heading, QStringLiteral("heading"));
        check(page()->findChild<QLabel *>(QStringLiteral("profileName")), QStringLiteral("name"));
        for (SettingsRow *row : page()->findChildren<SettingsRow *>()) {
            if (row->objectName() == u"logoutRow" || row->objectName() == u"exitRow")
                continue;
            check(row->findChild<QLabel *>(QStringLiteral("settingsRowTitle")), QStringLiteral("row"));
        }
        return wrong;
    }
};

} // namespace

class TestThemeInPlace : public QObject
{
    Q_OBJECT
private slots:
    void settingsTitlesFollowTheTheme()
    {
        SettingsOpen a;
        QTRY_COMPARE(a.location(), QStringLiteral("/login"));
        QVERIFY(a.open());
        QPointer<QWidget> page = a.page();
        QVERIFY(a.titlesNotInInk().isEmpty());

        QVERIFY(a.choose("dark"));
        QApplication::processEvents();
        // The same page, now in the dark theme's ink (it stayed near-black on dark).
        QCOMPARE(a.page(), page.data());
        QCOMPARE(AppColors::ink(), QColor(0xF2F5F3));
        QVERIFY2(a.titlesNotInInk().isEmpty(), qPrintable(a.titlesNotInInk().join(QLatin1String("; "))));
        // The shot once the old look has faded out over the page.
        QTRY_VERIFY(!a.window->findChild<QWidget *>(QStringLiteral("themeFade")));
        saveShot(a.window.get(), QStringLiteral("settings_switched_dark"));

        QVERIFY(a.choose("light"));
        QApplication::processEvents();
        QCOMPARE(a.page(), page.data());
        QVERIFY2(a.titlesNotInInk().isEmpty(), qPrintable(a.titlesNotInInk().join(QLatin1String("; "))));
    }
};

MIREVO_TEST(TestThemeInPlace)
#include "tst_theme_in_place.moc"
