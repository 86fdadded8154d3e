/*
 * Tests the manual card-or-phone entry sheet, the QR scanner sheet and the shortcuts help dialog,
 * each opened as an adaptive sheet over a shown OverlayHost while a FakeBackend answers the till's
 * requests. ManualWorld prepares the backend and window, then opens the sheet with callbacks that
 * record submits, results and registrations into its own fields. Tests drive the sheet through
 * keypad methods, key clicks and mouse clicks, then check the card text, those records, the
 * requests the backend saw and the widgets in the host's banner layer. Camera tests install a
 * factory that keeps a pointer to the ImageQrCameraSource it creates, so they can emit detections
 * and failures by hand; cleanup clears that factory after every test.
 */
#include "test_registry.h"

#include "async_test.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "screenshot.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/services/device_preferences.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "core/utils/phone_utils.h"
#include "features/auth/qr_camera_source.h"
#include "features/pos/sheets/manual_input_bottom_sheet.h"
#include "features/pos/sheets/qr_scanner_bottom_sheet.h"
#include "features/pos/sheets/shortcuts_help_dialog.h"
#include "features/scanner/widgets/qr_code_scanner.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/top_notification.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Settled whether or not a picture is asked for: the test goes on from the same place.
void shot(QWidget *w, const QString &name)
{
    // Posted events are delivered before the rest of the queue is processed, so layout and polish
    // requests queued by the last step have taken effect before the picture and before the test
    // goes on.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    saveShot(w, name);
}

// Used for every sheet opened here except the plain label in the paste test: a transparent
// background and a scroll-controlled sheet.
SheetOptions sheetOptions()
{
    SheetOptions o;
    o.backgroundColor = QColor(Qt::transparent);
    o.isScrollControlled = true;
    return o;
}

// Only TopBanner widgets in the banner layer count; phoneLookup uses this to check that no
// outcome, failures included, shows a top banner.
QStringList bannerTexts(OverlayHost *host)
{
    QStringList out;
    for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
        if (auto *banner = qobject_cast<TopBanner *>(w))
            out << banner->message();
    return out;
}

// The red snack bars over the bottom of the window.
QStringList snackTexts(OverlayHost *host)
{
    QStringList out;
    // Snack bars share the banner layer with TopBanner widgets, and only those whose background
    // equals the error colour are collected, so snack bars of other colours are skipped.
    for (QWidget *w : host->widgetsIn(OverlayHost::Layer::banner))
        if (auto *bar = qobject_cast<SnackBar *>(w); bar && bar->background() == AppColors::bannerError())
            out << bar->message();
    return out;
}

// A shown window with the manual entry sheet open over it, the till's card field as a
// plain text, and the callbacks recorded.
struct ManualWorld
{
    // The environment, clock and backend are declared before host, so they are built before the
    // window and destroyed after it.
    TempEnv env;
    FakeClock clock;
    FakeBackend backend;
    std::unique_ptr<OverlayHost> host;
    // What the sheet reads and writes through cardController in args(); a test sets it before
    // opening the sheet and reads it back after each key.
    QString cardField;
    int submits = 0;
    QStringList submittedTexts;
    // Each entry holds the owner's name as JSON bytes, quotes included, and the message;
    // phoneLookup strips the quotes before comparing.
    QList<QPair<QByteArray, QString>> results;
    QList<QPair<QString, CustomerState>> registrations;
    AdaptiveSheet *sheetHolder = nullptr;
    // A QPointer, so it reads null once the sheet object is deleted; the onResult callback closes
    // through it.
    QPointer<ManualInputBottomSheet> sheet;

    // Contract routes are installed before the backend starts, and the till is aimed at it before
    // any sheet can send a request; the default size is the desk layout used by most tests.
    explicit ManualWorld(QSize size = QSize(900, 760))
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
        host = std::make_unique<OverlayHost>();
        host->setPage(new QWidget);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
    }

    // Defaults give card mode, an idle till and no phone; shopId 1 reaches the scan request body
    // as the string "1".
    ManualInputBottomSheet::Args args(bool phoneMode = false, bool busy = false, std::optional<QString> phone = {})
    {
        ManualInputBottomSheet::Args a;
        a.cardController.text = [this] { return cardField; };
        a.cardController.setText = [this](const QString &s) { cardField = s; };
        a.busy = busy;
        a.shopId = 1;
        a.phoneMode = phoneMode;
        a.phone = phone;
        a.onSubmitCard = [this] {
            ++submits;
            submittedTexts << cardField;
        };
        // Closing the sheet here lets phoneLookup see a found customer close the sheet the way the
        // till does.
        a.onResult = [this](Json record, QString message) -> QCoro::Task<> {
            results << qMakePair(jd(record["owner"]["name"]), message);
            AdaptiveSheet::close(sheet); // the till closes what lies over it
            co_return;
        };
        a.onRegister = [this](QString phone, CustomerState state) -> QCoro::Task<> {
            registrations << qMakePair(phone, state);
            co_return;
        };
        return a;
    }
    // Processing events after opening lets the sheet appear and take focus before a test inspects
    // it.
    ManualInputBottomSheet *open(ManualInputBottomSheet::Args a)
    {
        sheet = new ManualInputBottomSheet(std::move(a));
        sheetHolder = adaptive_sheet::openAdaptiveSheet(host.get(), sheet, sheetOptions());
        QCoreApplication::processEvents();
        return sheet;
    }
    // Ctrl+V goes to whichever widget has the focus, or to the sheet when none does, so the paste
    // takes the same route as a real key; the clipboard is set first because the sheet reads it on
    // the key.
    void pasteKey(const QString &clipboard)
    {
        QApplication::clipboard()->setText(clipboard);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data();
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
};

} // namespace

class TestScanSheets : public QObject
{
    Q_OBJECT
private slots:
    // Runs once for the class: English is fixed so every t() lookup compared below resolves the
    // same way in each test.
    void initTestCase()
    {
        PhoneNumberController::resetForTesting(false);
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
    // Without this reset a camera factory set by one QR test would still be installed for the next
    // test.
    void cleanup() { QrCameraSource::setFactory({}); }

    void boxWidths_data()
    {
        // Rows show the width is clamped between 26 and 44: 900 gives the top, 200 the bottom, and
        // 380 a value between them.
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        QTest::newRow("wide clamps to 44") << 900 << 44;
        QTest::newRow("in between") << 380 << 32;
        QTest::newRow("narrow clamps to 26") << 200 << 26;
    }
    void boxWidths()
    {
        QFETCH(int, available);
        QFETCH(int, width);
        QCOMPARE(ManualInputBottomSheet::boxWidth(available), width);
    }

    // The boxes start from the digits already in the till's field, fill one by one, and
    // the ninth submits on its own once drawn.
    void digitBoxesAndNinthDigitSubmit()
    {
        ManualWorld w;
        // Five digits with a hyphen; the sheet counts only the digits, so the count below is 5.
        w.cardField = QStringLiteral("123-45");
        ManualInputBottomSheet *sheet = w.open(w.args());
        QCOMPARE(sheet->_digitCount(), 5);
        QCOMPARE(sheet->digits().mid(0, 6), (QStringList{"1", "2", "3", "4", "5", ""}));
        QCOMPARE(w.cardField, QStringLiteral("123-45")); // not rewritten at opening
        shot(w.host.get(), QStringLiteral("manual_input_card_partial"));

        for (const char *d : {"6", "7", "8"})
            sheet->onNum(QString::fromLatin1(d));
        // Up to eight digits the field holds bare digits; grouping with hyphens appears only with
        // the ninth.
        QCOMPARE(w.cardField, QStringLiteral("12345678"));
        sheet->onNum(QStringLiteral("9"));
        QCOMPARE(w.cardField, QStringLiteral("123-456-789"));
        // The submit is deferred until after the frame, so the count is still 0 right after the
        // key and QTRY_COMPARE spins the event loop until it becomes 1.
        QCOMPARE(w.submits, 0); // after the frame, not inside the key
        QTRY_COMPARE(w.submits, 1);
        QCOMPARE(w.submittedTexts, QStringList{"123-456-789"});
        // A tenth digit is dropped: the count stays 9 and the field is unchanged.
        sheet->onNum(QStringLiteral("0"));
        QCOMPARE(sheet->_digitCount(), 9);
        QCOMPARE(w.cardField, QStringLiteral("123-456-789"));
        shot(w.host.get(), QStringLiteral("manual_input_card_full"));

        sheet->onBack();
        // Going back from nine digits to eight also drops the grouping, so the field reads as bare
        // digits again.
        QCOMPARE(w.cardField, QStringLiteral("12345678"));
        sheet->onClear();
        QCOMPARE(w.cardField, QString());
        QCOMPARE(sheet->_digitCount(), 0);

        // The physical keyboard drives the keypad in card mode.
        QTRY_VERIFY(sheet->keypad()->keys()->hasFocusInside());
        // The hardware keys hold a typed character back; moving the fake clock on by 100 ms and
        // calling deliverPending releases it without waiting for a real timer.
        QTest::keyClick(sheet->keypad()->keys(), Qt::Key_4, Qt::NoModifier, 0);
        w.clock.advanceMs(100);
        sheet->keypad()->keys()->deliverPending();
        QCOMPARE(w.cardField, QStringLiteral("4"));
    }

    void pasteInCardMode_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("outcome"); // "submit <field>", "phone <text>" or "nothing"
        QTest::newRow("grouped nine digits") << "123-456-789" << "submit 123-456-789";
        QTest::newRow("nine bare digits") << "123456789" << "submit 123-456-789";
        QTest::newRow("letters never make a phone") << "MRV 123 456 789" << "submit 123-456-789";
        QTest::newRow("international phone") << "+370 612 34567" << "phone +370 612 34567";
        QTest::newRow("eight digits") << "61234567" << "phone 61234567";
        QTest::newRow("nine digits from 86") << "861234567" << "phone 861234567";
        QTest::newRow("nine digits from 06") << "061234567" << "phone 061234567";
        QTest::newRow("too few digits") << "1234" << "nothing";
        QTest::newRow("letters without nine digits") << "ABC12" << "nothing";
    }
    void pasteInCardMode()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, outcome);
        ManualWorld w;
        ManualInputBottomSheet *sheet = w.open(w.args());
        w.pasteKey(clipboard);
        // The outcome is read from which callback fired or whether the sheet switched to phone
        // mode; neither gives "nothing".
        QString got = QStringLiteral("nothing");
        if (w.submits == 1)
            got = QStringLiteral("submit ") + w.submittedTexts.value(0);
        else if (sheet->phoneMode())
            got = QStringLiteral("phone ") + clipboard;
        QCOMPARE(got, outcome);
        // A paste that switched to phone mode must have filled the phone field and stored the
        // choice in the device preferences.
        if (sheet->phoneMode()) {
            QVERIFY(!sheet->phoneController()->text().isEmpty());
            QVERIFY(DevicePreferences::customerByPhone()); // the switch is remembered
        }
    }

    // Ctrl+V is the sheet's only in card mode and only while it is the top sheet.
    void pasteIsLeftAloneInPhoneModeAndUnderAnotherSheet()
    {
        ManualWorld w;
        ManualInputBottomSheet *sheet = w.open(w.args());
        // A second sheet over the manual one must keep Ctrl+V from reaching it; finishing that
        // sheet with no value closes it.
        auto *above = adaptive_sheet::openAdaptiveSheet(w.host.get(), new QLabel(QStringLiteral("over")));
        w.pasteKey(QStringLiteral("123456789"));
        QCOMPARE(w.submits, 0);
        above->finish(std::nullopt);
        QCoreApplication::processEvents();

        // In phone mode the paste goes to the focused phone line edit instead, so neither a submit
        // nor a card digit may follow.
        sheet->_setPhoneMode(true);
        QTRY_VERIFY(sheet->phoneField()->lineEdit()->hasFocus());
        w.pasteKey(QStringLiteral("123456789"));
        QCOMPARE(w.submits, 0);
        QCOMPARE(sheet->_digitCount(), 0);
    }

    void modeSwitchIsRemembered()
    {
        ManualWorld w;
        ManualInputBottomSheet *sheet = w.open(w.args());
        // The card mode opens with the phone field hidden; clicking the phone mode button shows it
        // and stores the choice.
        QVERIFY(!sheet->phoneField()->isVisible());
        QTest::mouseClick(sheet->modeButton(true), Qt::LeftButton);
        QVERIFY(sheet->phoneMode());
        QVERIFY(sheet->phoneField()->isVisible());
        QVERIFY(DevicePreferences::customerByPhone());
        QTRY_VERIFY(sheet->phoneField()->lineEdit()->hasFocus());
        // In phone mode the keypad types into the phone.
        sheet->onNum(QStringLiteral("6"));
        sheet->onNum(QStringLiteral("1"));
        // Spaces are removed before comparing because the phone controller's text may carry
        // formatting spaces.
        QCOMPARE(QString(sheet->phoneController()->text()).remove(u' '), QStringLiteral("61"));
        sheet->onBack();
        QCOMPARE(QString(sheet->phoneController()->text()).remove(u' '), QStringLiteral("6"));
        // The submit label follows the mode: find-or-register for phone, the common submit for
        // card.
        QCOMPARE(sheet->keypad()->config().submitLabel, t(QStringLiteral("scan.findOrRegister")));
        shot(w.host.get(), QStringLiteral("manual_input_phone"));
        QTest::mouseClick(sheet->modeButton(false), Qt::LeftButton);
        QVERIFY(!DevicePreferences::customerByPhone());
        QCOMPARE(sheet->keypad()->config().submitLabel, t(QStringLiteral("common.submit")));
    }

    // Switching between card and phone changes what stands above the keypad: the sheet
    // follows, so every key keeps its height inside the card and none lies over another.
    void keypadKeysStayApart_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("startInPhoneMode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("desk, card first") << QSize(900, 760) << false << false;
        QTest::newRow("desk, phone first") << QSize(900, 760) << true << false;
        QTest::newRow("phone, card first") << QSize(390, 844) << false << false;
        QTest::newRow("phone, phone first, dark") << QSize(390, 844) << true << true;
    }
    void keypadKeysStayApart()
    {
        QFETCH(QSize, size);
        QFETCH(bool, startInPhoneMode);
        QFETCH(bool, dark);
        // The theme is global to the application, so it is applied before the world is built and
        // set back to light at the end for the tests that follow.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        {
            // The world lives in its own block so the sheet and window are gone before the light
            // theme is restored.
            ManualWorld w(size);
            ManualInputBottomSheet *sheet = w.open(w.args(startInPhoneMode));
            // Each row checks its starting mode first and then the other, so both directions of
            // the switch are covered.
            for (const bool phone : {startInPhoneMode, !startInPhoneMode}) {
                if (sheet->phoneMode() != phone)
                    QTest::mouseClick(sheet->modeButton(phone), Qt::LeftButton);
                // The switch changes what stands above the keypad; flushing events lets the sheet
                // resize before the geometry is read.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                const QRect card = w.sheetHolder->card()->geometry();
                QList<QWidget *> keys;
                for (KeypadKey *key : sheet->keypad()->findChildren<KeypadKey *>())
                    keys << key;
                keys << sheet->keypad()->submitButton();
                // Twelve KeypadKey children plus the submit button.
                QCOMPARE(keys.size(), 13);
                QList<QRect> places;
                for (QWidget *key : keys) {
                    // Each key's rectangle is mapped into the sheet holder's coordinates before
                    // being compared with the card's geometry.
                    const QRect place(key->mapTo(w.sheetHolder, QPoint(0, 0)), key->size());
                    QCOMPARE(key->height(), 48);
                    QVERIFY2(card.contains(place), qPrintable(key->objectName()));
                    // Every key is compared with all earlier ones, so each pair is checked once
                    // for overlap.
                    for (const QRect &other : std::as_const(places))
                        QVERIFY2(!other.intersects(place), qPrintable(key->objectName()));
                    places << place;
                }
                saveShot(w.host.get(), QStringLiteral("manual_input_%1x%2_%3_%4")
                                           .arg(size.width())
                                           .arg(size.height())
                                           .arg(phone ? QStringLiteral("phone") : QStringLiteral("card"),
                                                dark ? QStringLiteral("dark") : QStringLiteral("light")));
            }
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void busyTillDisablesTheSheet()
    {
        ManualWorld w;
        // A busy till: the mode buttons, phone field and keypad must all show the busy state.
        ManualInputBottomSheet *sheet = w.open(w.args(false, true));
        QVERIFY(!sheet->modeButton(true)->isEnabled());
        QVERIFY(!sheet->phoneField()->lineEdit()->isEnabled());
        QVERIFY(sheet->keypad()->config().busy);
        QVERIFY(sheet->keypad()->submitButton()->isBusy());
        shot(w.host.get(), QStringLiteral("manual_input_busy"));
    }

    void phoneLookup_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("found") << "+37061234567" << "result Rūta Petraitienė / scan.customerFound";
        QTest::newRow("registered by SMS") << "+37060099999" << "result  / scan.customerRegisteredSmsSent";
        QTest::newRow("nobody: registration") << "+37069990000" << "register +37069990000 new";
        QTest::newRow("server failure") << "+37062220000" << "snack scan.smsError";
        QTest::newRow("invalid number") << "+3706" << "snack scan.phoneInvalid";
    }
    void phoneLookup()
    {
        QFETCH(QString, phone);
        QFETCH(QString, outcome);
        ManualWorld w;
        // Only the server failure row replaces the scan route with a 500 answer; the wildcard
        // segment matches the language prefix in the path.
        if (phone == QStringLiteral("+37062220000"))
            w.backend.onJson("POST", "/*/partner-staff/mirevo-cards/scan", 500, Json{{"message", "boom"}});
        ManualInputBottomSheet *sheet = w.open(w.args(true, false, phone));
        // Guards the check at the end: a closed sheet may already have been deleted.
        QPointer<ManualInputBottomSheet> guard(sheet);
        // Runs the sheet's SMS send to completion, so the callbacks and any snack bar have
        // appeared before the outcome is read.
        mirevo::test::awaitTask(sheet->_sendSms());

        // A result wins over a registration, which wins over snack texts; the registered-by-SMS
        // row yields an empty owner name, so its expected text has two spaces.
        QString got;
        if (!w.results.isEmpty())
            got = QStringLiteral("result %1 / %2")
                      .arg(QString::fromUtf8(w.results[0].first).remove(u'"'), w.results[0].second);
        else if (!w.registrations.isEmpty())
            got = QStringLiteral("register %1 %2").arg(w.registrations[0].first, w.registrations[0].second.state);
        else
            got = QStringLiteral("snack ") + snackTexts(w.host.get()).join(u',');
        QVERIFY(bannerTexts(w.host.get()).isEmpty());
        if (QTest::currentDataTag() == QByteArray("server failure"))
            shot(w.host.get(), QStringLiteral("manual_input_sms_error"));
        // Keys in the expected text are swapped for their translations, so the rows stay readable
        // while the compare uses shown strings.
        const QString expected = QString(outcome)
                                     .replace(QStringLiteral("scan.customerFound"), t(QStringLiteral("scan.customerFound")))
                                     .replace(QStringLiteral("scan.customerRegisteredSmsSent"),
                                              t(QStringLiteral("scan.customerRegisteredSmsSent")))
                                     .replace(QStringLiteral("scan.smsError"), t(QStringLiteral("scan.smsError")))
                                     .replace(QStringLiteral("scan.phoneInvalid"), t(QStringLiteral("scan.phoneInvalid")));
        QCOMPARE(got, expected);

        const auto scans = w.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/mirevo-cards/scan"));
        // An invalid number is rejected before any request; every other row must send exactly one
        // scan request with the body built below.
        if (outcome.startsWith(QStringLiteral("snack scan.phoneInvalid"))) {
            QVERIFY(scans.empty());
        } else {
            QCOMPARE(scans.size(), size_t(1));
            Json body = Json::object();
            body["qr_code"] = phone.toStdString();
            body["shop_id"] = "1";
            body["send_notification"] = false;
            body["source"] = "phone";
            body["ask_new"] = true;
            body["language"] = "lt";
            QCOMPARE(jd(scans[0].json()), jd(body));
        }
        // A new customer closes the sheet before the registration opens; a failure keeps it.
        if (outcome.startsWith(QStringLiteral("register")) || outcome.startsWith(QStringLiteral("result")))
            QVERIFY(!guard || w.sheetHolder->isClosed());
        else {
            QVERIFY(guard && !w.sheetHolder->isClosed());
            QVERIFY(!sheet->isSending());
            QVERIFY(!sheet->phoneController()->text().isEmpty());
        }
    }

    // Defined after the class.
    void shortcutsHelp();

    void qrBoxHeights_data()
    {
        // Rows mark the thresholds: 840 and up gives 400, 600 to 839 gives 350, and 599 gives 300.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("height");
        QTest::newRow("840") << 840 << 400;
        QTest::newRow("839") << 839 << 350;
        QTest::newRow("600") << 600 << 350;
        QTest::newRow("599") << 599 << 300;
    }
    void qrBoxHeights()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, height);
        QCOMPARE(QRScannerBottomSheet::cameraBoxHeight(windowWidth), height);
    }

    void overlayWindow()
    {
        // For a 400 by 300 area the scan window is a 280 square, centred across and starting 10
        // from the top.
        QCOMPARE(QRScannerOverlayPainter::scanWindow(QSizeF(400, 300)), QRectF(60, 10, 280, 280));
        // The window stays clear, the rest is shaded, the corners are marked.
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QRScannerOverlayPainter::paint(p, QSizeF(400, 300));
        p.end();
        // The centre lies inside the window and stays white; a point at x 20 lies outside and is
        // shaded.
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::white));
        QVERIFY(image.pixelColor(20, 150) != QColor(Qt::white));
        // A point on the window's top edge near its left corner carries the corner mark's colour.
        QCOMPARE(image.pixelColor(80, 10).rgb(), QColor(0x65A949).rgb());
    }

    // The first code closes the sheet and reaches the callback; later ones go nowhere.
    void qrDetectsOnce()
    {
        ImageQrCameraSource *camera = nullptr;
        // The factory is called when the sheet starts its camera and records the source it made,
        // so the test can emit signals on it while the sheet owns it.
        QrCameraSource::setFactory([&camera]() -> std::unique_ptr<QrCameraSource> {
            auto source = std::make_unique<ImageQrCameraSource>();
            camera = source.get();
            return source;
        });
        ManualWorld w;
        QStringList codes;
        auto *sheet = new QRScannerBottomSheet(true, [&](const QString &c) { codes << c; }, 900, 760);
        auto *holder = adaptive_sheet::openAdaptiveSheet(w.host.get(), sheet, sheetOptions());
        QCoreApplication::processEvents();
        QVERIFY(camera && camera->isRunning());
        // With the first constructor argument true the busy indicator is shown; the error test
        // passes false and finds no such widget.
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("qrScannerBusy"))->isVisible());
        // The box height of 400 matches qrBoxHeights for a width of 900.
        QCOMPARE(sheet->findChild<QWidget *>(QStringLiteral("qrCameraBox"))->height(), 400);
        shot(w.host.get(), QStringLiteral("qr_scanner_sheet"));

        // A batch whose first entry is empty delivers nothing, even though a later entry has text.
        emit camera->detected(QStringList{QString(), QStringLiteral("later")}); // first without a value
        QVERIFY(codes.isEmpty());
        emit camera->detected(QStringList{QStringLiteral("100200300")});
        // The sheet is already closed after the first code, so this one must not reach the
        // callback.
        emit camera->detected(QStringList{QStringLiteral("999999999")});
        QCOMPARE(codes, QStringList{"100200300"});
        QVERIFY(holder->isClosed());
    }

    void qrCameraError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with detail") << "Permission denied" << "Permission denied";
        QTest::newRow("without detail") << "" << "Unknown camera error";
    }
    void qrCameraError()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        ImageQrCameraSource *camera = nullptr;
        QrCameraSource::setFactory([&camera]() -> std::unique_ptr<QrCameraSource> {
            auto source = std::make_unique<ImageQrCameraSource>();
            camera = source.get();
            return source;
        });
        ManualWorld w;
        auto *sheet = new QRScannerBottomSheet(false, [](const QString &) {}, 500, 760);
        auto *holder = adaptive_sheet::openAdaptiveSheet(w.host.get(), sheet, sheetOptions());
        QCoreApplication::processEvents();
        QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("qrScannerBusy")));
        // An empty failure message is shown as the fallback text, and either way the camera is
        // stopped.
        emit camera->failed(message);
        auto *label = sheet->findChild<QLabel *>(QStringLiteral("cameraErrorMessage"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), shown);
        QVERIFY(!camera->isRunning());
        shot(w.host.get(), QStringLiteral("qr_scanner_error"));
        // The close button on the error view closes the whole sheet.
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("cameraErrorClose")), Qt::LeftButton);
        QVERIFY(holder->isClosed());
    }
};

void TestScanSheets::shortcutsHelp()
{
    ManualWorld w;
    // Keys are shown as given, actions are translation keys looked up by the dialog.
    const QList<QPair<QString, QString>> rows{{QStringLiteral("F1"), QStringLiteral("pos.shortcut_help")},
                                              {QStringLiteral("F12 / Ctrl+Enter"), QStringLiteral("pos.shortcut_pay")}};
    auto *dialog = new ShortcutsHelpDialog(rows);
    auto *holder = adaptive_sheet::openAdaptiveSheet(w.host.get(), dialog, sheetOptions());
    QCoreApplication::processEvents();
    QStringList texts;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        texts << l->text();
    // Labels come in order: the translated title, then each key followed by its translated action.
    QCOMPARE(texts, (QStringList{t(QStringLiteral("pos.shortcuts_title")), QStringLiteral("F1"), t(QStringLiteral("pos.shortcut_help")),
                                 QStringLiteral("F12 / Ctrl+Enter"), t(QStringLiteral("pos.shortcut_pay"))}));
    shot(w.host.get(), QStringLiteral("shortcuts_help"));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("shortcutsClose")), Qt::LeftButton);
    QVERIFY(holder->isClosed());
}

MIREVO_TEST(TestScanSheets)
#include "tst_scan_sheets.moc"
