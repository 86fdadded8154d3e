/*
 * Drives the onboarding pages inside an overlay host with a fake clock and real mouse and key
 * events. It checks which page shows, the primary button's label, the busy state, the completion
 * callback and the stored completion flag. The Pages fixture builds the screen with a callback
 * that counts completions and reads the flag at that moment. Its advance() moves the clock and
 * then calls tick(), so every timed step in a test is an explicit advance. Screenshots are saved
 * at fixed window sizes.
 */
#include "test_registry.h"
#include "async_test.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "key_walk.h"
#include "temp_env.h"

#include "core/services/app_storage.h"
#include "core/utils/localization.h"
#include "features/onboarding/onboarding_screen.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A store that refuses every write.
class BrokenStore final : public SecureStoreBackend
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    // The co_return makes this a coroutine, so the throw is held by the returned task and surfaces
    // where that task is awaited, not when write() is called.
    QCoro::Task<void> write(QString, QString) override { throw StorageError("disk full"); co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

struct Pages
{
    // Declared first, so by C++ member order it is destroyed last, after the host.
    TempEnv env;
    FakeClock clock;
    OverlayHost host;
    OnboardingScreen *screen = nullptr;
    int completions = 0;
    std::optional<QString> storedAtCompletion;

    explicit Pages(QSize size = QSize(1280, 800))
    {
        screen = new OnboardingScreen([this] {
            ++completions;
            // Reading the flag inside the callback shows it was already written when completion
            // was reported, not at some later point.
            storedAtCompletion = mirevo::test::awaitTask(AppStorage::read(QStringLiteral("onboarding_completed")));
        });
        host.setPage(screen);
        host.resize(size);
        host.show();
        (void)QTest::qWaitForWindowExposed(&host);
    }
    OnboardingScreenState *state() const { return screen->state(); }
    void advance(int ms)
    {
        // Moves the fake clock first, then calls tick() so the screen acts on the new time; moving
        // the clock alone does nothing visible here.
        clock.advanceMs(ms);
        screen->tick();
    }
    QAbstractButton *button(const char *name) const { return screen->findChild<QAbstractButton *>(QString::fromLatin1(name)); }
    void press() { QTest::mouseClick(button("onboardingPrimary"), Qt::LeftButton); }
    QString primaryLabel() const { return static_cast<CustomButton *>(button("onboardingPrimary"))->label(); }
};

} // namespace

class TestOnboardingScreen : public QObject
{
    Q_OBJECT
private slots:
    void pagesAndTheirButtons()
    {
        Pages p;
        p.advance(600); // the fade-in
        QCOMPARE(OnboardingScreen::_pages().size(), 6);
        QVERIFY(p.button("onboardingSkip")->isVisible());
        QCOMPARE(p.primaryLabel(), t(QStringLiteral("onboarding.getStarted")));
        saveShot(&p.host, QStringLiteral("onboarding_welcome_1280x800"));

        // "Get started" waits 300 ms; a second press meanwhile moves nothing more.
        p.press();
        QVERIFY(p.state()->busy());
        QVERIFY(!p.button("onboardingPrimary")->isEnabled());
        p.advance(150);
        p.press();
        p.advance(150);
        QVERIFY(!p.state()->busy());
        // Another 400 ms finishes the page change that started at 300 ms. The further 1000 ms then
        // shows that the press at 150 ms queued no second change.
        p.advance(400);
        QCOMPARE(p.state()->currentPage(), 1);
        p.advance(1000);
        QCOMPARE(p.state()->currentPage(), 1);

        for (int page = 1; page <= 4; ++page) {
            QCOMPARE(p.state()->currentPage(), page);
            QCOMPARE(p.primaryLabel(), t(QStringLiteral("common.continue")));
            auto *shown = p.screen->findChild<QWidget *>(QStringLiteral("onboardingPage%1").arg(page));
            QVERIFY(shown->isVisible());
            auto *badge = shown->findChild<QWidget *>(QStringLiteral("onboardingPermissionBadge"));
            QVERIFY(badge && badge->isVisible());
            if (page == 3)
                saveShot(&p.host, QStringLiteral("onboarding_permission_1280x800"));
            p.press();
            p.advance(200); // past halfway the next page counts as shown
            QCOMPARE(p.state()->currentPage(), page + 1);
            // The second 200 ms finishes the change, so the next press starts from rest.
            p.advance(200);
        }
        // Page 5, the sixth of six, is the last: Skip hides there and no permission badge is
        // shown.
        QVERIFY(p.state()->isLast());
        QVERIFY(!p.button("onboardingSkip")->isVisible());
        QCOMPARE(p.screen->findChild<QWidget *>(QStringLiteral("onboardingPage5"))->findChild<QWidget *>(QStringLiteral("onboardingPermissionBadge")), nullptr);
        QCOMPARE(p.primaryLabel(), t(QStringLiteral("onboarding.startUsingApp")));
        saveShot(&p.host, QStringLiteral("onboarding_final_1280x800"));
        QCOMPARE(p.completions, 0);
        p.press();
        QTRY_COMPARE(p.completions, 1);
        // value_or gives an empty string when nothing was stored, so a missing flag fails the
        // comparison instead of throwing.
        QCOMPARE(p.storedAtCompletion.value_or(QString()), QStringLiteral("true"));
        QVERIFY(p.state()->busy()); // the caller closes the pages
    }

    void skipGoesToTheEndWithoutCompleting()
    {
        Pages p(QSize(800, 600));
        p.advance(600);
        saveShot(&p.host, QStringLiteral("onboarding_welcome_800x600"));
        QTest::mouseClick(p.button("onboardingSkip"), Qt::LeftButton);
        // 400 ms covers one page change, as in the walk through the pages.
        p.advance(400);
        QCOMPARE(p.state()->currentPage(), 5);
        QVERIFY(!p.button("onboardingSkip")->isVisible());
        QCOMPARE(p.button("onboardingSkip")->parentWidget()->height(), 48); // its place stays
        saveShot(&p.host, QStringLiteral("onboarding_final_800x600"));
        QCOMPARE(p.completions, 0);
        // Skipping stores nothing, so the flag stays unset.
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read(QStringLiteral("onboarding_completed"))), std::optional<QString>());
    }

    // Without a pointer: Skip is reached with Tab, shows the focus mark and goes to the last
    // page with Enter; the primary button there completes with Space.
    void skipAndStartByKeys()
    {
        Pages p;
        p.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.host));
        p.advance(600);
        QStringList stops;
        // stops collects the widgets passed through, for the failure message if Skip is never
        // reached.
        QWidget *skip = tabUntilNamed(QStringLiteral("onboardingSkip"), &stops, 20);
        QVERIFY2(skip, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(skip));
        saveShot(&p.host, QStringLiteral("onboarding_skip_focused"));
        pressKey(Qt::Key_Return);
        p.advance(400);
        QCOMPARE(p.state()->currentPage(), 5);
        QCOMPARE(p.completions, 0);
        QWidget *primary = tabUntilNamed(QStringLiteral("onboardingPrimary"), &stops, 20);
        QVERIFY2(primary, qPrintable(stops.join(u' ')));
        QVERIFY(wt::showsFocusRing(primary));
        pressKey(Qt::Key_Space);
        QTRY_COMPARE(p.completions, 1);
    }

    void aFailedWriteKeepsThePagesUsable()
    {
        Pages p;
        // Swapped in before the final press, so the completion write throws.
        AppStorage::setBackend(std::make_shared<BrokenStore>());
        // _skipToEnd reaches the last page without pressing Skip.
        p.state()->_skipToEnd();
        p.advance(400);
        p.press();
        // After the failed write, busy must clear, no completion may be reported, and the button
        // must be enabled again for another try.
        QTRY_VERIFY(!p.state()->busy());
        QCOMPARE(p.completions, 0);
        QVERIFY(p.button("onboardingPrimary")->isEnabled());
    }

    void startUpNeverShowsThePages() { QVERIFY(mirevo::test::awaitTask(OnboardingScreen::isOnboardingCompleted())); }
};

MIREVO_TEST(TestOnboardingScreen)
#include "tst_onboarding_screen.moc"
