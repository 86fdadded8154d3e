/*
 * Exercises the till wrapper page inside a shown overlay-host window. Each test builds a Fixture,
 * which creates the wrapper with two callbacks and waits until the wrapper has registered itself
 * once. One callback takes the title-bar actions widget and the other counts registrations. Tests
 * then call the wrapper's underscore methods directly (activation, refresh, action dispatch) and
 * check the actions widget, the menu, the banners in the host's banner layer and the dialogs found
 * by object name. Force sync and the till's reset are supplied through Options, so each test
 * decides when and how they end.
 */
#include "test_registry.h"
#include "gui_defaults.h"
#include "screenshot.h"
#include "temp_env.h"

#include "core/providers/auth_provider.h"
#include "core/theme/app_colors.h"
#include "core/utils/localization.h"
#include "core/services/sync_service.h"
#include "features/main/pos_wrapper.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/top_notification.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Lets the test decide when the force sync ends and how.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // The test emits this to resume a force-sync coroutine that is suspended on it through qCoro.
    void release();
};

// A shown window whose page is the till wrapper; the title-bar actions it hands out are
// kept here, as the shell would.
struct Fixture
{
    // Declared first, so it is constructed before and destroyed after every other member.
    TempEnv env;
    AuthProvider auth;
    // Held by unique_ptr so the destructor can destroy the window before it deletes the actions
    // widget.
    std::unique_ptr<OverlayHost> host = std::make_unique<OverlayHost>();
    POSWrapper *wrapper = nullptr;
    // A QPointer, so it reads null once the widget is deleted elsewhere.
    QPointer<QWidget> actions;
    // Counts handouts of nullptr, which is how the wrapper takes its actions away on inactivation
    // or destruction.
    int handedNone = 0;
    // Counts calls of the registration callback; the constructor waits for this to reach 1.
    int registered = 0;

    explicit Fixture(POSWrapper::Options options = {}, QSize size = QSize(1280, 800))
    {
        wrapper = new POSWrapper(
            auth,
            [this](QWidget *a) {
                // The previous widget is deleted before the new one is stored, so at most one
                // handed-out actions widget is alive at a time. A nullptr handout therefore just
                // deletes the current one.
                delete actions.data();
                actions = a;
                if (!a)
                    ++handedNone;
            },
            [this](POSWrapper *) { ++registered; }, std::move(options));
        host->setPage(wrapper);
        host->setShownPage(wrapper);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        // Registration may arrive through the event loop, so this polls instead of comparing once.
        QTRY_COMPARE(registered, 1);
    }
    ~Fixture()
    {
        // The host goes first. If the wrapper dies with it and hands out nullptr, the callback has
        // already deleted the actions, and the QPointer makes the next delete a no-op.
        host.reset();
        delete actions.data();
    }

    QList<TopBanner *> banners() const
    {
        QList<TopBanner *> out;
        // Only widgets in the banner layer that cast to TopBanner are kept, in the order the host
        // returns them.
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
            if (auto *b = qobject_cast<TopBanner *>(w))
                out << b;
        return out;
    }
    QString lastBanner() const
    {
        const auto all = banners();
        // An empty QString when no banner is shown.
        return all.isEmpty() ? QString() : all.last()->message();
    }
    template<typename T = QWidget>
    T *find(const char *name) const
    {
        // A recursive search of the whole host tree by object name, so it also reaches dialogs in
        // overlay layers. It returns nullptr when nothing is found, which lets QTRY poll until a
        // dialog appears or goes.
        return host->findChild<T *>(QString::fromLatin1(name));
    }
};

} // namespace

class TestPosWrapper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useLightThemeInEnglish();
    }

    void tillGetsShopOneWithoutACurrentShop()
    {
        Fixture f;
        auto *till = qobject_cast<TillPlaceholderPage *>(f.wrapper->till());
        QVERIFY(till);
        // With no current shop, the till is built for shop "1", with empty scan data and no
        // automatic coupon opening.
        QCOMPARE(till->shopId(), QStringLiteral("1"));
        QVERIFY(till->scanData().isEmpty());
        QVERIFY(!till->autoOpenCoupon());
        // The till hands its reset function over asynchronously, hence the polling check.
        QTRY_VERIFY(f.wrapper->hasResetCallback());
    }

    void headerActionsFollowActivationAndWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("refreshShown");
        // Rows 2 and 3 pin the width threshold: the refresh button is present at 768 px wide and
        // absent at 767.
        QTest::newRow("wide") << QSize(1280, 800) << true;
        QTest::newRow("768 wide") << QSize(768, 900) << true;
        QTest::newRow("compact") << QSize(767, 900) << false;
    }
    void headerActionsFollowActivationAndWidth()
    {
        QFETCH(QSize, size);
        QFETCH(bool, refreshShown);
        Fixture f({}, size);
        QVERIFY(!f.actions); // nothing before the shell activates the tab

        f.wrapper->_onBecameActive();
        QVERIFY(f.actions);
        QVERIFY(f.actions->findChild<QLabel *>(QStringLiteral("posSyncSign")));
        QCOMPARE(bool(f.actions->findChild<QToolButton *>(QStringLiteral("posRefreshButton"))), refreshShown);
        QVERIFY(f.actions->findChild<QToolButton *>(QStringLiteral("posActionsButton")));

        // The menu: the four entries with a divider between the till and the sync ones.
        QMenu *menu = f.wrapper->actionsMenu();
        QVERIFY(menu);
        QStringList values;
        for (QAction *a : menu->actions())
            values << (a->isSeparator() ? QString() : a->data().toString());
        QCOMPARE(values, POSWrapper::menuValues());
        QCOMPARE(values, (QStringList{"cancel_transaction", "open_cash_drawer", "", "force_sync", "sync_settings"}));

        f.wrapper->_onBecameInactive();
        // Inactivation hands out nullptr; the Fixture callback deletes the widget, so the QPointer
        // reads null.
        QVERIFY(!f.actions);
        f.wrapper->_onBecameActive();
        QVERIFY(f.actions);
    }

    void refreshShowsSpinnerForItsPause()
    {
        Fixture f;
        f.wrapper->_onBecameActive();
        f.wrapper->_refreshPOSData();
        // A refresh sets both the refreshing and the syncing flag.
        QVERIFY(f.wrapper->isRefreshing() && f.wrapper->isSyncing());
        auto *button = f.actions->findChild<QToolButton *>(QStringLiteral("posRefreshButton"));
        QVERIFY(button && !button->isEnabled() && button->property("busy").toBool());
        QVERIFY(f.wrapper->refreshTimer().isActive());
        // The refresh holds the spinner for a 1000 ms pause.
        QCOMPARE(f.wrapper->refreshTimer().interval(), 1000);
        test::saveShot(f.host.get(), QStringLiteral("pos_wrapper_refreshing"));

        // The timer is stopped first so it cannot fire a second completion, and _refreshDone is
        // called directly instead of waiting a second.
        f.wrapper->refreshTimer().stop();
        f.wrapper->_refreshDone();
        QVERIFY(!f.wrapper->isRefreshing() && !f.wrapper->isSyncing());
        button = f.actions->findChild<QToolButton *>(QStringLiteral("posRefreshButton"));
        QVERIFY(button && button->isEnabled());
    }

    void forceSyncReportsTheRealOutcome_data()
    {
        QTest::addColumn<QString>("outcome"); // "ok", "failed", "throws", "disk full", "unwired"
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("leavesTab"); // staff are on another tab when the sync ends
        const QString done = QStringLiteral("Sync completed");
        const QString failed = QStringLiteral("Sync failed. Check the connection and try again.");
        const QString diskFull = QStringLiteral("Sync failed: the device's disk is full. Free up disk space and try again.");
        QTest::newRow("sync ended well") << "ok" << done << false;
        QTest::newRow("sync failed") << "failed" << failed << false;
        QTest::newRow("sync threw") << "throws" << failed << false;
        // No forceSync in the options: the press reports the failure message without any run to
        // wait for.
        QTest::newRow("no sync wired") << "unwired" << failed << false;
        QTest::newRow("no room on the disk") << "disk full" << diskFull << false;
        QTest::newRow("sync ended well while staff were away") << "ok" << done << true;
        QTest::newRow("sync failed while staff were away") << "failed" << failed << true;
        QTest::newRow("no room on the disk while staff were away") << "disk full" << diskFull << true;
    }
    void forceSyncReportsTheRealOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, told);
        QFETCH(bool, leavesTab);
        // Only "ok" counts as success; every other outcome must show the error colour.
        const bool success = outcome == u"ok";
        Gate gate;
        int runs = 0;
        POSWrapper::Options options;
        if (outcome != u"unwired") {
            // The coroutine captures gate and runs by reference. Both live on this test's stack,
            // and the test waits below until syncing has ended. runs proves that one press starts
            // exactly one sync.
            options.forceSync = [&gate, &runs, outcome]() -> QCoro::Task<bool> {
                ++runs;
                // Suspended here until the test emits release; meanwhile the wrapper must stay in
                // its syncing state.
                co_await qCoro(&gate, &Gate::release);
                // Thrown after resuming, so the wrapper meets the exception mid-sync: a generic
                // error must read as an ordinary failure, while SyncDiskFullError gets its own
                // message.
                if (outcome == u"throws")
                    throw std::runtime_error("database locked");
                if (outcome == u"disk full")
                    throw SyncDiskFullError("the disk is full");
                co_return outcome == u"ok";
            };
        }
        Fixture f(std::move(options));
        f.wrapper->_onBecameActive();
        f.wrapper->_handlePOSAction(QStringLiteral("force_sync"));
        // Only a wired sync is held by the gate; the unwired case goes straight to the banner
        // checks.
        if (outcome != u"unwired") {
            QCOMPARE(runs, 1);
            // While the sync runs the refresh button spins and takes no press; no banner yet.
            QVERIFY(f.wrapper->isSyncing());
            auto *button = f.actions->findChild<QToolButton *>(QStringLiteral("posRefreshButton"));
            QVERIFY(button && !button->isEnabled());
            QVERIFY(f.banners().isEmpty());
            if (leavesTab) {
                // Hiding and inactivating before the release reproduces a tab switch while the
                // sync is still running.
                f.wrapper->hide(); // the shell shows another tab's page
                f.wrapper->_onBecameInactive();
            }
            emit gate.release();
        }
        QTRY_VERIFY(!f.wrapper->isSyncing());
        // Told at once, on whichever tab staff are; told once.
        QTRY_COMPARE(f.banners().size(), 1);
        if (leavesTab) {
            f.wrapper->show(); // back on the till tab
            // Coming back must not repeat the banner; processEvents flushes any queued work before
            // the count is checked.
            f.wrapper->_onBecameActive();
            QCoreApplication::processEvents();
            QCOMPARE(f.banners().size(), 1);
        }
        const TopBanner *banner = f.banners().last();
        QCOMPARE(banner->message(), told);
        // The error colour appears exactly when the outcome was not a success.
        QCOMPARE(banner->color() == AppColors::bannerError(), !success);
        if (outcome == u"ok")
            test::saveShot(f.host.get(), QStringLiteral("pos_wrapper_force_sync_done"));
    }

    // "Cancelled" is said only for a sale the till's reset cleared: whatever else the reset did
    // (the sale kept, parked because it may be recorded, a paid sale ended) the till says.
    void cancelTransaction_data()
    {
        QTest::addColumn<bool>("tillHandsReset");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("did"); // what the till's reset did
        QTest::addColumn<int>("resets");
        QTest::addColumn<QString>("banner");
        QTest::newRow("confirmed") << true << "confirmCancelTransactionButton" << int(TillReset::cleared) << 1 << "Transaction cancelled";
        QTest::newRow("confirmed, the sale kept") << true << "confirmCancelTransactionButton" << int(TillReset::kept) << 1 << "";
        QTest::newRow("confirmed, the sale parked") << true << "confirmCancelTransactionButton" << int(TillReset::parked) << 1 << "";
        QTest::newRow("confirmed, a paid sale ended") << true << "confirmCancelTransactionButton" << int(TillReset::ended) << 1 << "";
        // Dismissing the dialog runs no reset and shows no banner.
        QTest::newRow("dismissed") << true << "cancelDialogButton" << int(TillReset::cleared) << 0 << "";
        // When the till never hands over a reset, confirming shows a banner saying so and nothing
        // runs.
        QTest::newRow("till gave no reset") << false << "confirmCancelTransactionButton" << int(TillReset::cleared) << 0
                                            << "POS reset function not available";
    }
    void cancelTransaction()
    {
        QFETCH(bool, tillHandsReset);
        QFETCH(QString, press);
        QFETCH(int, did);
        QFETCH(int, resets);
        QFETCH(QString, banner);
        int resetRuns = 0;
        POSWrapper::Options options;
        // The factory receives the shop id and onReset. Calling onReset gives the wrapper the
        // reset function, which counts its runs and returns the row's TillReset value. Both
        // captures are locals that outlive the Fixture.
        options.tillFactory = [&](QVariantMap, QString shopId, bool, ResetCallback onReset) -> QWidget * {
            if (tillHandsReset)
                onReset([&] {
                    ++resetRuns;
                    return TillReset(did);
                });
            return new TabPlaceholderPage(QStringLiteral("till ") + shopId);
        };
        Fixture f(std::move(options));
        QCOMPARE(f.wrapper->hasResetCallback(), tillHandsReset);

        f.wrapper->_handlePOSAction(QStringLiteral("cancel_transaction"));
        QWidget *dialog = nullptr;
        // The assignment sits inside the polled condition, so dialog holds the widget once it
        // appears.
        QTRY_VERIFY((dialog = f.find("cancelTransactionDialog")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Cancel transaction"));
        if (resets == 1)
            test::saveShot(f.host.get(), QStringLiteral("pos_wrapper_cancel_dialog"));
        // The button that throws the sale away is marked as the logout's is: red, not the
        // green of an ordinary action.
        QCOMPARE(dialog->findChild<TextActionButton *>(QStringLiteral("confirmCancelTransactionButton"))->color(),
                 AppColors::error());
        QCOMPARE(dialog->findChild<TextActionButton *>(QStringLiteral("cancelDialogButton"))->color(), AppColors::grayText());
        // Opening the dialog alone must not run the reset.
        QCOMPARE(resetRuns, 0);

        auto *button = dialog->findChild<QWidget *>(press);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!f.find("cancelTransactionDialog"));
        if (!banner.isEmpty())
            QTRY_COMPARE(f.lastBanner(), banner);
        else
            QVERIFY(f.banners().isEmpty());
        QCOMPARE(resetRuns, resets);
    }

    void cashDrawerAndSyncSettings()
    {
        Fixture f;
        f.wrapper->_handlePOSAction(QStringLiteral("open_cash_drawer"));
        QCOMPARE(f.lastBanner(), QStringLiteral("Cash drawer opened"));
        // An unknown action is ignored, so the banner count stays at one.
        f.wrapper->_handlePOSAction(QStringLiteral("no_such_action")); // ignored
        QCOMPARE(f.banners().size(), 1);

        f.wrapper->_handlePOSAction(QStringLiteral("sync_settings"));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = f.find("syncSettingsDialog")));
        // The app's own switch, always on: the automatic sync cannot be turned off here,
        // by pointer or keyboard.
        auto *sw = dialog->findChild<ToggleSwitch *>(QStringLiteral("autoSyncSwitch"));
        QVERIFY(sw && sw->isChecked());
        // Neither a click nor Space or Return may turn the switch off.
        sw->click();
        QVERIFY(sw->isChecked());
        sw->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sw, Qt::Key_Space);
        QTest::keyClick(sw, Qt::Key_Return);
        QVERIFY(sw->isChecked());
        test::saveShot(f.host.get(), QStringLiteral("pos_wrapper_sync_settings"));
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("closeDialogButton")), Qt::LeftButton);
        QTRY_VERIFY(!f.find("syncSettingsDialog"));
    }

    // The dialogs' buttons stay whole inside the card in both languages, on a wide and on
    // the smallest window ("Atšaukti operaciją" once ran into the card's right edge).
    void dialogButtonsStayInsideTheCard_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialog");
        // Two languages, two sizes and two dialogs give eight rows.
        for (const char *lang : {"lt", "en"})
            for (QSize size : {QSize(1280, 800), QSize(800, 600)})
                for (const auto &[action, dialog] : {std::pair{"cancel_transaction", "cancelTransactionDialog"},
                                                     std::pair{"sync_settings", "syncSettingsDialog"}})
                    QTest::addRow("%s %s %dx%d", lang, action, size.width(), size.height())
                        << QString::fromLatin1(lang) << size << QString::fromLatin1(action) << QString::fromLatin1(dialog);
    }
    void dialogButtonsStayInsideTheCard()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(QString, action);
        QFETCH(QString, dialog);
        // Its own TempEnv, because setLanguage saves the choice.
        TempEnv env; // the language choice is saved; keep it out of the real preferences
        Localization::instance().setLanguage(language);
        {
            // This scope destroys the Fixture before the language is set back.
            Fixture f({}, size);
            f.wrapper->_handlePOSAction(action);
            QWidget *card = nullptr;
            QTRY_VERIFY((card = f.find(dialog.toLatin1().constData())));
            // Lets pending layout finish before geometry is measured.
            QApplication::processEvents();
            const auto buttons = card->findChildren<QAbstractButton *>();
            QVERIFY(!buttons.isEmpty());
            // Measured against the sheet's visible card, which clips whatever lies beyond it.
            QWidget *visible = card->parentWidget();
            for (QAbstractButton *b : buttons) {
                const QRect r(b->mapTo(visible, QPoint(0, 0)), b->size());
                // Each button must sit at least 16 px inside the visible card's left and right
                // edges; the vertical extent may reach the edges.
                QVERIFY2(visible->rect().adjusted(16, 0, -16, 0).contains(r), qPrintable(b->objectName()));
                // A CustomButton may shorten its label to fit, so the label shown must equal the
                // full one; other buttons must be at least their hinted width.
                if (auto *custom = qobject_cast<CustomButton *>(b))
                    QCOMPARE(custom->shownLabel(), custom->label());
                else
                    QVERIFY(b->width() >= b->sizeHint().width());
            }
            for (QWidget *w : card->findChildren<QWidget *>()) {
                // Hidden and zero-width widgets are skipped, since they draw nothing that could be
                // clipped.
                if (!w->isVisible() || w->width() == 0)
                    continue;
                const QRect r(w->mapTo(visible, QPoint(0, 0)), w->size());
                QVERIFY2(visible->rect().contains(r), qPrintable(w->objectName() + QStringLiteral(" is clipped")));
            }
            if (size.width() == 800)
                test::saveShot(f.host.get(), QStringLiteral("pos_wrapper_%1_%2").arg(dialog, language));
        }
        // Restores the English that initTestCase set, for the tests that run later.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void removalTakesItsActionsAway()
    {
        Fixture f;
        f.wrapper->_onBecameActive();
        QVERIFY(f.actions);
        // Taken as a baseline, so only the handout caused by the deletion below is counted.
        const int before = f.handedNone;
        // Deleting the wrapper must hand out nullptr exactly once, which also deletes the actions
        // widget through the callback.
        delete f.wrapper;
        QCOMPARE(f.handedNone, before + 1);
        QVERIFY(!f.actions);
    }
};

// Registers the test class with the test registry.
MIREVO_TEST(TestPosWrapper)
#include "tst_pos_wrapper.moc"
