#include "test_registry.h"

#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/database/database_provider.h"
#include "core/providers/auth_provider.h"
#include "core/services/before_leave_hook.h"
#include "core/services/offline_service.h"
#include "core/services/preferences.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/main/pos_wrapper.h"
#include "features/pos/pos_screen_state.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/widgets/part_chooser_sheet.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/overlay_host.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

class Offline : public HostResolver
{
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString) override
    {
        throw SocketFailure("Host not found");
        co_return {};
    }
};

Json parts(int count)
{
    const char *codes[] = {"goods", "services", "excluded", "rental"};
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const QString name = i < 3 ? QStringList{"Prekės", "Paslaugos", "Dovanų kuponai"}[i] : QStringLiteral("Dalis %1").arg(i + 1);
        list.push_back(Json{{"id", i + 1},
                            {"code", codes[std::min(i, 3)]},
                            {"name", {{"lt", name.toStdString()}, {"en", name.toStdString()}}},
                            {"is_default", i == 0},
                            {"discount_percent", i == 0 ? 5 : 0}});
    }
    return list;
}

PartChoiceRequest request(int rows, bool desk)
{
    PartChoiceRequest r;
    r.amount = 12.5;
    r.desk = desk;
    for (int i = 0; i < rows; ++i)
        r.rows << PartChoiceRow{i == 0 ? QStringLiteral("goods") : QStringLiteral("other"), QStringLiteral("Part %1").arg(i + 1),
                                QStringLiteral("No discount · Earns points")};
    return r;
}

// A signed-in till of shop 1 in a shown window, on a fake clock, offline.
struct Screen
{
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    AuthProvider auth;
    std::unique_ptr<OverlayHost> host;
    POSScreen *screen = nullptr;

    explicit Screen(const QString &posType, const Json &settings, QSize size = QSize(1280, 800))
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        OfflineService::instance().setResolverForTesting(std::make_shared<Offline>());
        (void)QCoro::waitFor(auth.login(UserCredentials{QStringLiteral("STAFF-0001")}));
        backend.state()["pos_settings"]["1"] = settings;
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), posType);

        host = std::make_unique<OverlayHost>();
        screen = new POSScreen(POSScreen::Config{});
        QSignalSpy loaded(&screen->state(), &PosScreenState::settingsLoaded);
        host->setPage(screen);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        (void)loaded.wait(5000);
        QTRY_VERIFY(screen->state()._posTypeLoaded);
    }
    ~Screen()
    {
        host.reset();
        OfflineService::instance().setResolverForTesting(nullptr);
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        beforeLeaveHook().reset();
    }

    HardwareKeys *keys() const { return screen->findChild<CompactKeypad *>(QStringLiteral("amountKeypad"))->keys(); }
    // Keys as a person types them: apart enough not to look like a scanner.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            clock.advanceMs(200);
            QTest::keyClick(keys(), c.toLatin1());
            keys()->deliverPending();
        }
    }
    void enter()
    {
        clock.advanceMs(200);
        QTest::keyClick(keys(), Qt::Key_Return);
    }
    PartChooserSheet *chooser() const { return host->findChild<PartChooserSheet *>(); }
    QString text(const char *name) const { return screen->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
};

} // namespace

class TestPosScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppTheme::apply(qApp, AppTheme::lightTheme());
        TempEnv env;
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void chooserKeysOnADeskTill()
    {
        OverlayHost host;
        host.resize(1280, 800);
        host.show();
        auto *content = new QWidget;
        host.setPage(content);
        auto *chooser = new PartChooserSheet(request(12, true));
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(content, chooser);
        QVERIFY(sheet);
        std::optional<std::optional<QVariant>> result;
        QObject::connect(sheet, &AdaptiveSheet::finished, sheet, [&](std::optional<QVariant> v) { result = v; });
        QTRY_VERIFY(chooser->hasFocus());

        // Caps on the first nine rows only, and the hint says "1–9".
        for (int i = 0; i < 12; ++i)
            QCOMPARE(bool(chooser->row(i)->findChild<QLabel *>(QStringLiteral("keyCap"))), i < 9);
        QVERIFY(chooser->findChild<QWidget *>(QStringLiteral("partKeysDirect"))
                    ->findChild<QLabel *>(QStringLiteral("keyCap"))
                    ->text()
                == QStringLiteral("1–9"));
        saveShot(&host, QStringLiteral("pos_part_chooser_12"));

        QCOMPARE(chooser->selected(), 0);
        QTest::keyClick(chooser, Qt::Key_Up);
        QCOMPARE(chooser->selected(), 11); // wraps to the last row
        QTest::keyClick(chooser, Qt::Key_Down);
        QCOMPARE(chooser->selected(), 0);
        QTest::keyClick(chooser, '0');
        QVERIFY(!result);
        QTest::keyClick(chooser, '3');
        QVERIFY(result && *result);
        QCOMPARE((*result)->toInt(), 2);
    }

    void chooserOnAPhoneHasNoKeyCapsAndEscChoosesNothing()
    {
        OverlayHost host;
        host.resize(480, 800);
        host.show();
        auto *content = new QWidget;
        host.setPage(content);
        PartChoiceRequest r = request(3, false);
        r.selected = 1;
        r.pendingDiscount = QStringLiteral("Staff −10 %");
        auto *chooser = new PartChooserSheet(r);
        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(content, chooser);
        std::optional<std::optional<QVariant>> result;
        QObject::connect(sheet, &AdaptiveSheet::finished, sheet, [&](std::optional<QVariant> v) { result = v; });
        QTRY_VERIFY(chooser->hasFocus());
        QVERIFY(!chooser->findChild<QLabel *>(QStringLiteral("keyCap")));
        QVERIFY(!chooser->findChild<QWidget *>(QStringLiteral("partChooserHint")));
        QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("partChooserDiscount"))->text(), r.pendingDiscount);
        QVERIFY(chooser->row(1)->isChecked());
        saveShot(&host, QStringLiteral("pos_part_chooser_phone"));
        QTest::keyClick(chooser, Qt::Key_Escape);
        QVERIFY(result);
        QVERIFY(!*result);
    }

    void typedAmountIsBookedThroughTheChooser_data()
    {
        QTest::addColumn<QString>("posType");
        QTest::newRow("simple") << "simple";
        QTest::newRow("full") << "full";
    }
    void typedAmountIsBookedThroughTheChooser()
    {
        QFETCH(QString, posType);
        Screen s(posType, Json{{"purchase_parts", parts(3)}});
        QCOMPARE(s.text("amountDisplay"), QStringLiteral("€0.00"));
        s.type(QStringLiteral("1250"));
        QCOMPARE(s.text("amountDisplay"), QStringLiteral("€12.50"));
        s.enter();
        QTRY_VERIFY(s.chooser());
        QCOMPARE(s.chooser()->rowCount(), 3);
        saveShot(s.host.get(), QStringLiteral("pos_%1_chooser").arg(posType));
        QTest::keyClick(s.chooser(), '2');
        QTRY_COMPARE(s.screen->state()._lines.size(), 1);
        QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("line0")));
        QCOMPARE(s.text("saleTotal"), QStringLiteral("€12.50"));

        // A second line to the default part with Enter in the chooser.
        s.type(QStringLiteral("380"));
        s.enter();
        QTRY_VERIFY(s.chooser());
        QTest::keyClick(s.chooser(), Qt::Key_Return);
        QTRY_COMPARE(s.screen->state()._lines.size(), 2);
        QCOMPARE(s.screen->state()._lines[1].part.code, QStringLiteral("goods"));
        QCOMPARE(s.text("saleTotal"), QStringLiteral("€16.30"));
        saveShot(s.host.get(), QStringLiteral("pos_%1_lines").arg(posType));

        // Removing a line from the list.
        s.screen->findChild<QAbstractButton *>(QStringLiteral("removeLine0"))->click();
        QCOMPARE(s.screen->state()._lines.size(), 1);
        QCOMPARE(s.text("saleTotal"), QStringLiteral("€3.80"));
    }

    void shellTillPageResetsThroughTheCancelAction()
    {
        TempEnv env;
        FakeClock clock;
        FakeBackend backend;
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        DatabaseProvider::setDocumentsFolderForTesting(env.path());
        OfflineService::instance().setResolverForTesting(std::make_shared<Offline>());
        AuthProvider auth;
        QVERIFY(QCoro::waitFor(auth.login(UserCredentials{QStringLiteral("STAFF-0001")})).success);

        POSWrapper::Options options;
        options.tillFactory = &POSScreen::create;
        auto host = std::make_unique<OverlayHost>();
        auto *wrapper = new POSWrapper(auth, [](QWidget *a) { delete a; }, [](POSWrapper *) {}, options);
        host->setPage(wrapper);
        host->resize(1280, 800);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        auto *till = qobject_cast<POSScreen *>(wrapper->till());
        QVERIFY(till);
        QCOMPARE(till->state().shopId, *auth.currentShopId());
        QTRY_VERIFY(wrapper->hasResetCallback());

        till->state()._onNumberPressed(QStringLiteral("5"));
        QVERIFY(till->state()._hasOpenSale());
        wrapper->_handlePOSAction(QStringLiteral("cancel_transaction"));
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = host->findChild<QAbstractButton *>(QStringLiteral("confirmCancelTransactionButton"))));
        confirm->click();
        QTRY_VERIFY(!till->state()._hasOpenSale());
        QCOMPARE(till->findChild<QLabel *>(QStringLiteral("amountDisplay"))->text(), QStringLiteral("€0.00"));

        host.reset();
        OfflineService::instance().setResolverForTesting(nullptr);
        DatabaseProvider::setDocumentsFolderForTesting(std::nullopt);
        QVERIFY(!beforeLeaveHook());
    }

    void bannersOfTheStateShowOverTheWindow()
    {
        Screen s(QStringLiteral("simple"), Json::object());
        s.screen->state()._showTopSnackBar(QStringLiteral("Saved"), PosScreenState::kWarningColor);
        const auto banners = s.host->widgetsIn(OverlayHost::Layer::banner);
        QCOMPARE(banners.size(), 1);
    }
};

MIREVO_TEST(TestPosScreen)
#include "tst_pos_screen.moc"
