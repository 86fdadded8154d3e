/*
 * Checks the shared widgets one by one, outside any screen, against English stub texts loaded at
 * start so label checks compare fixed strings. Button tests cover activation by key and mouse,
 * disabled and loading states, focus rings and contrast. Keypad tests send keys straight to each
 * keypad's HardwareKeys and compare the callbacks' log. Update card tests drive an
 * UpdateStateNotifier with offer() and call finishTransition to end an animation at once. Tests
 * that apply the dark theme set the light one again before they return, and several save
 * screenshots through the test helpers.
 */
#include "async_test.h"
#include "test_registry.h"

#include "core/utils/localization.h"
#include "fake_clock.h"
#include "core/theme/app_colors.h"
#include "core/theme/colour_pairs.h"
#include "core/theme/app_theme.h"
#include "core/utils/json.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/device_code.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/no_keyboard_wrapper.h"
#include "shared/widgets/responsive_number_keyboard.h"
#include "shared/widgets/skeletons.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/update_card.h"
#include "shared/widgets/widget_theme.h"
#include "widget_test_util.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace mirevo;

namespace {

// Sends a key press straight to one widget and returns once it is handled, whichever widget has
// focus.
void sendKey(QWidget *to, Qt::Key key, const QString &text = {})
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &ev);
}

// The contrast ratio of two colours as the accessibility guidelines measure it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each sRGB channel is linearised, then weighted, so white gives 1.0 and
    // black 0.0.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter over the darker, each plus 0.05: white on black gives 1.05 / 0.05 = 21, and two
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// An update offer for the card tests; an empty progress means the card shows no progress bar, and
// failed marks a failed update.
UpdateState offer(const QString &version, bool failed = false, std::optional<double> progress = std::nullopt)
{
    UpdateState s;
    s.failed = failed;
    s.info = UpdateInfo{version, QStringLiteral("https://updates.example/setup.exe"), QString()};
    s.progress = progress;
    return s;
}

} // namespace

class TestSharedControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { loadStubTexts(); }

    // The few English texts these tests read, in place of the translation file's.
    static void loadStubTexts()
    {
        // Loads only these keys as the en texts; placeholders such as {version} and {percent}
        // appear filled in the expected titles and subtitles.
        Localization::instance().loadFromJson(
            QStringLiteral("en"),
            *parseJson(QByteArray(R"({"keyboard":{"clear":"Clear"},"scan":{"clear":"Clear"},"auth":{"device":"Device"},
                "language":{"title":"Language","current":"Current language","lithuanian":"Lithuanian","english":"English"},
                "update":{"available":"Version {version} is available","available_any":"A new version is available",
                "failed":"The update failed","hint_desktop":"Install now or later","installing":"Installing",
                "downloading":"Downloading {percent}%","later":"Later","download":"Download","install":"Install"}})")));
    }

    void buttonWithoutActionIsDisabled()
    {
        int pressed = 0;
        // An empty action: the button is expected to be disabled, so the click does nothing.
        CustomButton none(QStringLiteral("Pirmyn"), {});
        none.show();
        QTest::mouseClick(&none, Qt::LeftButton);
        QVERIFY(!none.isEnabled());
        // The fill is the widget theme's disabled background.
        QCOMPARE(none.fillColor(), wt::buttonBackgroundDisable());
        CustomButton live(QStringLiteral("Pirmyn"), [&pressed] { ++pressed; });
        live.show();
        QTest::mouseClick(&live, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        QCOMPARE(live.fillColor(), wt::primary());
        // The default size gives a button 44 px tall.
        QCOMPARE(live.height(), 44);
        // While the button is loading a click does not run the action, so pressed stays 1.
        live.setLoading(true);
        QTest::mouseClick(&live, Qt::LeftButton);
        QCOMPARE(pressed, 1);
    }

    // In the dark theme a secondary button (a sheet's Cancel) stands apart from the sheet's
    // surface and from the page; it used to take the sheet's own colour and vanish.
    void darkSecondaryButtonStandsOut()
    {
        // The brightness is switched directly, the colours are read while dark, and light is set
        // back before any assertion, so a failing check cannot leave later tests dark.
        AppColors::brightness = Brightness::dark;
        CustomButton cancel(QStringLiteral("Atšaukti"), [] {}, ButtonVariant::secondary);
        const QColor face = cancel.fillColor();
        const QColor surface = AppColors::surface();
        const QColor page = AppColors::appBg();
        AppColors::brightness = Brightness::light;
        // A control's boundary: at least 3:1 on what it stands on.
        for (const QColor &under : {surface, page})
            QVERIFY2(contrastRatio(face, under) >= 3.0, qPrintable(face.name() + QStringLiteral(" on ") + under.name()));
    }

    // Keyboard users: Return and keypad Enter do what Space does on the app's own buttons; a
    // switch flips on Space only (an Enter typed for the till must not change a setting); a
    // held key does not repeat the action, a disabled control ignores it.
    void returnActivatesLikeSpace_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        for (const char *control : {"button", "switch"})
            for (const auto &[name, key] : {std::pair{"Return", Qt::Key_Return}, std::pair{"Enter", Qt::Key_Enter},
                                            std::pair{"Space", Qt::Key_Space}})
                QTest::addRow("%s %s", control, name) << QString::fromLatin1(control) << int(key)
                                                      << (qstrcmp(control, "switch") == 0 && key != Qt::Key_Space ? 0 : 1);
    }
    void returnActivatesLikeSpace()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, presses);
        int pressed = 0;
        std::unique_ptr<QAbstractButton> widget;
        if (control == QLatin1String("button"))
            widget = std::make_unique<CustomButton>(QStringLiteral("Pirmyn"), [&pressed] { ++pressed; });
        else
            widget = std::make_unique<ToggleSwitch>(false);
        // For a button, pressed counts the action's calls; for a switch this connection counts
        // clicked, so a button's click is not counted twice.
        connect(widget.get(), &QAbstractButton::clicked, this, [&pressed, &control] {
            if (control == QLatin1String("switch"))
                ++pressed;
        });
        widget->show();
        widget->setFocus(Qt::TabFocusReason);
        // Keypad Enter carries KeypadModifier, as it does from a real keypad.
        const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(widget.get(), Qt::Key(key), mods);
        QCOMPARE(pressed, presses);
        if (control == QLatin1String("switch"))
            QCOMPARE(widget->isChecked(), presses == 1);
        // An auto-repeated Return or Enter must not act again; Space is left out of the repeat
        // check.
        if (key != Qt::Key_Space) {
            QKeyEvent repeat(QEvent::KeyPress, key, mods, QString(), true);
            QApplication::sendEvent(widget.get(), &repeat);
            QCOMPARE(pressed, presses);
        }
        // Once the control is disabled, the same key leaves the count unchanged.
        widget->setEnabled(false);
        QTest::keyClick(widget.get(), Qt::Key(key), mods);
        QCOMPARE(pressed, presses);
    }

    // A control that hides under a tap hands focus on with a Tab reason: the next one shows
    // no ring then, while a real Tab or Backtab afterwards does light it.
    void focusRingOnlyAfterKeyboardMoves()
    {
        QWidget page;
        auto *col = new QVBoxLayout(&page);
        CustomButton *submit = nullptr;
        // submit is captured by reference, so the lambda sees the pointer assigned by this same
        // statement when it runs later.
        submit = new CustomButton(QStringLiteral("Pateikti"), [&submit] { submit->hide(); });
        auto *cancel = new CustomButton(QStringLiteral("Atšaukti"), [] {}, ButtonVariant::secondary);
        auto *after = new CustomButton(QStringLiteral("Kitas"), [] {}, ButtonVariant::secondary);
        for (QWidget *w : {static_cast<QWidget *>(submit), static_cast<QWidget *>(cancel), static_cast<QWidget *>(after)})
            col->addWidget(w);
        page.show();
        // The window is made active and the test waits for it, so focus and key clicks land in it.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));

        // A mouse click hides submit; focus moves on to cancel, and no ring shows.
        QTest::mouseClick(submit, Qt::LeftButton);
        QVERIFY(submit->isHidden());
        QVERIFY(cancel->hasFocus());
        QVERIFY(!wt::showsFocusRing(cancel));

        // Tab and Backtab are keyboard moves, so the ring lights on each target.
        QTest::keyClick(cancel, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        QVERIFY(wt::showsFocusRing(after));
        QTest::keyClick(after, Qt::Key_Backtab);
        QVERIFY(cancel->hasFocus());
        QVERIFY(wt::showsFocusRing(cancel));

        // Keyboard user: Tab onto a control that then hides on Space; the hand-off keeps the ring.
        submit->show();
        // A mouse click on after first clears its ring, so the Tab that follows is the only
        // keyboard move.
        QTest::mouseClick(after, Qt::LeftButton);
        QVERIFY(!wt::showsFocusRing(after));
        QTest::keyClick(after, Qt::Key_Tab); // wraps round to the first control
        QVERIFY(submit->hasFocus());
        QVERIFY(wt::showsFocusRing(submit));
        // Space activates the focused submit, which hides; cancel receives focus and keeps the
        // ring.
        QTest::keyClick(submit, Qt::Key_Space);
        QVERIFY(submit->isHidden());
        QVERIFY(cancel->hasFocus());
        QVERIFY(wt::showsFocusRing(cancel));
    }

    void appBarBackLeadingAndStaging()
    {
        QWidget page;
        auto *leading = new QLabel(QStringLiteral("L"));
        // The title is given in markup, but the check below expects it to be shown as plain text.
        auto *bar = new UnifiedAppBar(QStringLiteral("<i>Kalba</i>"), leading, {}, &page);
        page.show();
        // The page gives its bar 100; the bar of 56 stands at its top.
        QCOMPARE(bar->sizeHint().height(), 100);
        bar->resize(bar->sizeHint());
        bar->layout()->activate();
        // Without staging, the 56 px title row sits at y 0 inside the 100 px bar.
        QCOMPARE(bar->titleLabel()->parentWidget()->geometry(), QRect(0, 0, bar->width(), 56));
        QCOMPARE(bar->titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(leading->isVisible());
        QVERIFY(!bar->backButton()->isVisible());
        QVERIFY(!bar->stagingStrip()->isVisible());
        // With going back allowed, the back button shows and the leading widget is hidden.
        bar->setCanGoBack(true);
        bar->setStaging(true);
        QVERIFY(!leading->isVisible());
        QSignalSpy back(bar, &UnifiedAppBar::backRequested);
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        QVERIFY(bar->stagingStrip()->isVisible());
        QCOMPARE(bar->sizeHint().height(), 100);
        bar->layout()->activate();
        // With staging, the strip takes the top and the title row moves down to y 16, while the
        // bar's height hint stays 100.
        QCOMPARE(bar->titleLabel()->parentWidget()->geometry(), QRect(0, 16, bar->width(), 56));
    }

    // An outline button stands raised like the filled ones: its shadow shows below its
    // edge, and its clear face stays clear.
    void outlineButtonIsRaised()
    {
        QWidget page;
        // A white page lets any painted shadow show as a non-white pixel.
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Qt::white);
        page.setPalette(pal);
        auto *outline = new CustomButton(QStringLiteral("Atšaukti"), [] {}, ButtonVariant::outline, ButtonSize::medium,
                                         {}, {}, &page);
        auto *text = new CustomButton(QStringLiteral("Atšaukti"), [] {}, ButtonVariant::text, ButtonSize::medium, {}, {}, &page);
        outline->setGeometry(10, 10, 160, 44);
        text->setGeometry(10, 70, 160, 44);
        page.resize(200, 130);
        page.show();
        const QImage image = page.grab().toImage();
        // Below the face's bottom edge (the face ends 3 above the widget's bottom), half-way along.
        const QPoint underOutline(outline->geometry().center().x(), outline->geometry().bottom() - 1);
        const QPoint underText(text->geometry().center().x(), text->geometry().bottom() - 1);
        QVERIFY2(image.pixelColor(underOutline) != QColor(Qt::white), qPrintable(image.pixelColor(underOutline).name()));
        // The text variant paints no shadow there, so the same spot stays white.
        QCOMPARE(image.pixelColor(underText), QColor(Qt::white));
        // The face itself, between the label and the border, is the page.
        QCOMPARE(image.pixelColor(outline->geometry().left() + 6, outline->geometry().center().y()), QColor(Qt::white));
    }

    // A scroll inside the window hides the system's on-screen keyboard (a touch till's); a
    // scroll in another window leaves it.
    void scrollingHidesTheSoftKeyboard()
    {
        QWidget window;
        int hides = 0;
        // The wrapper is attached to window, and the callback counts each request to hide the
        // keyboard.
        new NoKeyboardWrapper(&window, [&hides] { ++hides; });
        auto *column = new QVBoxLayout(&window);
        auto *scroll = new QScrollArea;
        auto *content = new QWidget;
        // Content far taller than the 300 px window, so the area can scroll.
        content->setMinimumHeight(2000);
        scroll->setWidget(content);
        column->addWidget(scroll);
        window.resize(300, 300);
        window.show();
        QWidget other;
        other.show();
        auto turn = [](QWidget *on) {
            const QPoint at = on->rect().center();
            // One wheel notch down (a vertical angle delta of -120), delivered to the widget at
            // the centre point.
            QWheelEvent wheel(at, on->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(on, &wheel);
        };
        turn(scroll->viewport());
        // The area scrolled, and at least one hide was asked for.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QVERIFY(hides > 0);
        const int before = hides;
        turn(&other);
        // A wheel in a window without the wrapper asks for no hide.
        QCOMPARE(hides, before);
    }

    void keyboardSizeClassByWidth_data()
    {
        // Width classes: 800 and wider gives keys 84 px on a side, 600 to 799 gives 76, below 600
        // gives 68; the rows sit on each boundary.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("side");
        QTest::newRow("800 wide") << 800 << 84;
        QTest::newRow("799 medium") << 799 << 76;
        QTest::newRow("600 medium") << 600 << 76;
        QTest::newRow("599 narrow") << 599 << 68;
    }
    void keyboardSizeClassByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, side);
        ResponsiveNumberKeyboard keyboard({});
        keyboard.resize(width, 600);
        keyboard.show();
        QCOMPARE(keyboard.keySide(), side);
        // The key named key_5 is laid out at that same side.
        QCOMPARE(keyboard.findChild<KeypadKey *>(QStringLiteral("key_5"))->width(), side);
    }

    void keyboardWhileLoading()
    {
        QStringList log;
        ResponsiveNumberKeyboard::Config c;
        c.onNumber = [&log](const QString &d) { log << d; };
        c.onBackspace = [&log] { log << QStringLiteral("<bs>"); };
        c.onClear = [&log] { log << QStringLiteral("<clear>"); };
        c.onAction = [&log] { log << QStringLiteral("<go>"); };
        c.actionLabel = QStringLiteral("Prisijungti");
        // The keyboard starts loading, so its action button is busy.
        c.isLoading = true;
        ResponsiveNumberKeyboard keyboard(c);
        keyboard.show();
        HardwareKeys *keys = keyboard.keys();
        sendKey(keys, Qt::Key_7, QStringLiteral("7")); // guard off: at once
        sendKey(keys, Qt::Key_Backspace);
        sendKey(keys, Qt::Key_Delete);
        sendKey(keys, Qt::Key_Return, QStringLiteral("\r"));
        QTest::mouseClick(keyboard.actionButton(), Qt::LeftButton);
        QTest::mouseClick(keyboard.findChild<KeypadKey *>(QStringLiteral("key_0")), Qt::LeftButton);
        // Hardware digit, Backspace and Delete still act while loading; Return and the action
        // button do not, and the on-screen 0 does.
        QCOMPARE(log, (QStringList{"7", "<bs>", "<clear>", "0"}));
        QVERIFY(keyboard.actionButton()->isBusy());
        QVERIFY(!keyboard.actionButton()->isEnabled());
        // Once loading ends, keypad Enter runs the action.
        keyboard.setLoading(false);
        sendKey(keys, Qt::Key_Enter, QStringLiteral("\r"));
        QCOMPARE(log.last(), QStringLiteral("<go>"));
    }

    void compactKeypadBusyAndInactiveKeys()
    {
        test::FakeClock clock;
        QStringList log;
        CompactKeypad::Config c;
        c.onDigit = [&log](const QString &d) { log << d; };
        c.onBackspace = [&log] { log << QStringLiteral("<bs>"); };
        c.onClear = [&log] { log << QStringLiteral("<clear>"); };
        c.onSubmit = [&log] { log << QStringLiteral("<submit>"); };
        c.submitLabel = QStringLiteral("Taikyti");
        c.busy = true;
        // busy together with keysActive false: hardware keys and the submit button are expected to
        // do nothing.
        c.keysActive = false;
        CompactKeypad pad(c);
        pad.show();
        // Sent while keysActive is false.
        sendKey(pad.keys(), Qt::Key_4, QStringLiteral("4"));
        clock.advanceMs(100);
        // The fake clock has moved 100 ms, so deliverPending would release a held 4; the log shows
        // none came.
        pad.keys()->deliverPending();
        sendKey(pad.keys(), Qt::Key_Backspace);
        sendKey(pad.keys(), Qt::Key_Return, QStringLiteral("\r"));
        QTest::mouseClick(pad.submitButton(), Qt::LeftButton);
        QTest::mouseClick(pad.findChild<KeypadKey *>(QStringLiteral("key_3")), Qt::LeftButton);
        QCOMPARE(log, QStringList{"3"}); // on-screen keys work whatever keysActive says

        c.busy = false;
        c.keysActive = true;
        // setConfig applies the new flags to the pad already shown.
        pad.setConfig(c);
        sendKey(pad.keys(), Qt::Key_4, QStringLiteral("4"));
        sendKey(pad.keys(), Qt::Key_Return, QStringLiteral("\r")); // flushes the held digit first
        QCOMPARE(log, (QStringList{"3", "4", "<submit>"}));
    }

    void deviceCodeFollowsItsLabel()
    {
        QWidget parent;
        auto *code = new DeviceCode(&parent);
        parent.show();
        // With no label the code has empty text and stays hidden.
        QVERIFY(code->text().isEmpty());
        QVERIFY(!code->isVisible());
        code->setDeviceLabel(QStringLiteral("K7Q2XP"));
        QCOMPARE(code->text(), QStringLiteral("Device K7Q2XP"));
        QVERIFY(code->isVisible());
        // Mouse events pass through the code to whatever lies under it.
        QVERIFY(code->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Lithuanian, English and Lithuanian again: each text whole, never the size of the last.
        const QString before = Localization::instance().language();
        for (const char *language : {"lt", "en", "lt"}) {
            Localization::instance().setLanguage(QString::fromLatin1(language));
            // After each switch the widget is at least as wide as its text needs in that language.
            QVERIFY2(code->width() >= code->sizeHint().width(), language);
        }
        QCOMPARE(code->text(), QStringLiteral("Įrenginys K7Q2XP"));
        // Restores the language and reloads the English stubs so later tests read the same texts.
        Localization::instance().setLanguage(before);
        loadStubTexts();
    }

    void languageChooser()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        QStringList changes;
        // Records each language code the sheet asks for and finishes at once.
        auto changer = [&changes](QString code) -> QCoro::Task<> {
            changes << code;
            co_return;
        };
        auto task = LanguageBottomSheet::show(host->page(), changer);
        auto *sheet = host->findChild<LanguageBottomSheet *>();
        QVERIFY(sheet);
        const QString current = sheet->currentCode();
        // Whichever of lt and en is not the current language.
        const QString other = current == QLatin1String("lt") ? QStringLiteral("en") : QStringLiteral("lt");
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("languageCurrent"))->text(),
                 QStringLiteral("Current language: ") + LanguageBottomSheet::_getLanguageName(current));
        // A code the sheet has no name for is shown as the code in upper case.
        QCOMPARE(LanguageBottomSheet::_getLanguageName(QStringLiteral("de")), QStringLiteral("DE"));
        test::saveShot(host.get(), QStringLiteral("language_sheet_dialog_light"));

        // Choosing the current language changes nothing and leaves the sheet open.
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("languageOption_") + current), Qt::LeftButton);
        QVERIFY(changes.isEmpty());
        QVERIFY(!host->widgetsIn(OverlayHost::Layer::sheet).isEmpty());

        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("languageOption_") + other), Qt::LeftButton);
        // Waits for the show task, which is expected to finish once a different language is
        // picked.
        mirevo::test::awaitTask(std::move(task));
        QCOMPARE(changes, QStringList{other});
    }

    void updateCardStates_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<double>("progress"); // negative: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("offer") << "2.4.0" << false << -1.0 << "Version 2.4.0 is available" << "Install now or later" << true;
        QTest::newRow("no version") << "" << false << -1.0 << "A new version is available" << "Install now or later" << true;
        // 0.125 is 12.5 %, shown rounded to 13.
        QTest::newRow("downloading 0.125") << "2.4.0" << false << 0.125 << "Version 2.4.0 is available" << "Downloading 13%" << false;
        QTest::newRow("downloading 0") << "2.4.0" << false << 0.0 << "Version 2.4.0 is available" << "Downloading 0%" << false;
        // Progress 1 shows Installing, with an indeterminate bar.
        QTest::newRow("installing at 1") << "2.4.0" << false << 1.0 << "Version 2.4.0 is available" << "Installing" << false;
        // A failed update shows the buttons again, the main one reading Download.
        QTest::newRow("failed") << "2.4.0" << true << -1.0 << "Version 2.4.0 is available" << "The update failed" << true;
    }
    void updateCardStates()
    {
        QFETCH(QString, version);
        QFETCH(bool, failed);
        QFETCH(double, progress);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, buttons);
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        UpdateStateNotifier state;
        int later = 0, install = 0;
        // The card stays hidden until the notifier holds an offer.
        auto *card = new UpdateCard(host.get(), &state, [&later] { ++later; }, [&install] { ++install; });
        host->add(card, OverlayHost::Layer::updateCard);
        QVERIFY(card->isHidden());
        // A negative progress column means no progress at all.
        state.setValue(offer(version, failed, progress < 0 ? std::nullopt : std::optional<double>(progress)));
        QVERIFY(card->isVisible());
        QCOMPARE(card->titleText(), title);
        QCOMPARE(card->subtitleText(), subtitle);
        QCOMPARE(card->laterButton()->isVisible(), buttons);
        QCOMPARE(card->progressBar()->isVisible(), progress >= 0);
        if (progress >= 0)
            QCOMPARE(card->progressBar()->isIndeterminate(), progress >= 1);
        if (buttons) {
            QCOMPARE(card->mainButton()->text(), failed ? QStringLiteral("Download") : QStringLiteral("Install"));
            QTest::mouseClick(card->mainButton(), Qt::LeftButton);
            QTest::mouseClick(card->laterButton(), Qt::LeftButton);
            QCOMPARE(install, 1);
            QCOMPARE(later, 1);
        }
        // Ends the show animation so the screenshot shows the card at rest.
        card->finishTransition();
        // The data tag with spaces turned to underscores, e.g. update_card_downloading_0.125.
        test::saveShot(host.get(), QStringLiteral("update_card_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        // Going, the card fades out as it came, and takes no more presses meanwhile.
        state.setValue({});
        QVERIFY(card->isVisible());
        QVERIFY(card->testAttribute(Qt::WA_TransparentForMouseEvents));
        card->finishTransition();
        QVERIFY(card->isHidden());
        // An offer again: the card comes back and takes presses.
        state.setValue(offer(version, failed, progress < 0 ? std::nullopt : std::optional<double>(progress)));
        QVERIFY(card->isVisible());
        QVERIFY(!card->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // The card going and an offer arriving while it goes: it turns round and stays.
    void updateCardComesBackWhileGoing()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        UpdateStateNotifier state;
        auto *card = new UpdateCard(host.get(), &state, {}, {});
        host->add(card, OverlayHost::Layer::updateCard);
        state.setValue(offer(QStringLiteral("2.4.0")));
        // The card is fully shown; an empty state then starts its fade, and a new offer comes
        // before the fade ends.
        card->finishTransition();
        state.setValue({});
        state.setValue(offer(QStringLiteral("2.4.1")));
        card->finishTransition();
        QVERIFY(card->isVisible());
        QCOMPARE(card->titleText(), QStringLiteral("Version 2.4.1 is available"));
    }

    // The progress bar is the brand green in both themes.
    void updateProgressBarIsBrandGreen()
    {
        AppTheme::apply(qApp, AppTheme::darkTheme());
        {
            // The bar lives in this block, so it is gone before the light theme is set back.
            UpdateProgressBar bar;
            bar.resize(200, 4);
            bar.setProgress(0.5);
            const QImage image = bar.grab().toImage();
            // At x 50 of 200 the pixel lies inside the half filled by 0.5.
            QCOMPARE(image.pixelColor(50, 2), QColor(0x65A949));
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void updateCardLayoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("cardWidth");
        // Below 600 the buttons go under the texts and the card is the width minus 32, so 599 − 32
        // = 567; from 600 the card is 560 wide with the buttons beside the texts.
        QTest::newRow("599") << 599 << false << 599 - 32;
        QTest::newRow("600") << 600 << true << 560;
    }
    void updateCardLayoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, beside);
        QFETCH(int, cardWidth);
        std::unique_ptr<OverlayHost> host(test::shownHost(width, 700));
        UpdateStateNotifier state;
        auto *card = new UpdateCard(host.get(), &state, {}, {});
        host->add(card, OverlayHost::Layer::updateCard);
        state.setValue(offer(QStringLiteral("2.4.0")));
        QCOMPARE(card->buttonsBesideTexts(), beside);
        QCOMPARE(card->cardRect().width(), cardWidth);
        // Ends the show animation before any geometry is read.
        card->finishTransition();
        // 14 between the icon tile and the texts; beside the texts, the buttons 12 after them.
        auto *tile = card->findChild<QWidget *>(QStringLiteral("updateIconTile"));
        const QRect title = card->findChild<QLabel *>(QStringLiteral("updateTitle"))->geometry();
        // QRect::right() is left + width − 1, so the gap is left − right − 1.
        QCOMPARE(title.left() - tile->geometry().right() - 1, 14);
        if (beside) {
            // The Later button's rect is mapped into card coordinates before its gap to the title
            // is measured.
            const QRect later = QRect(card->laterButton()->mapTo(card, QPoint(0, 0)), card->laterButton()->size());
            QCOMPARE(later.left() - title.right() - 1, 12);
        }
        card->finishTransition();
        test::saveShot(host.get(), QStringLiteral("update_card_width_%1").arg(width));
    }

    // The card takes presses on itself only: a press in the margin its shadow is painted in
    // (beside, above or below the card) reaches the till's control under it.
    void updateCardTakesPressesOnlyOnTheCard_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("pageClicked");
        QTest::newRow("on the card") << "card" << false;
        QTest::newRow("beside the card") << "beside" << true;
        QTest::newRow("above the card") << "above" << true;
        QTest::newRow("below the card") << "below" << true;
    }
    void updateCardTakesPressesOnlyOnTheCard()
    {
        QFETCH(QString, where);
        QFETCH(bool, pageClicked);
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        auto *button = new QPushButton(QStringLiteral("7"), host->page());
        // A button covering the whole page records any click that reaches it.
        button->setGeometry(host->page()->rect());
        button->show();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        UpdateStateNotifier state;
        auto *card = new UpdateCard(host.get(), &state, {}, {});
        host->add(card, OverlayHost::Layer::updateCard);
        state.setValue(offer(QStringLiteral("2.4.0")));
        card->finishTransition();
        const QRect c = card->cardRect();
        // The widget reaches at least 4 px past the card on each side, so the points 4 px outside
        // the card still fall on the card widget, in its shadow margin.
        QVERIFY(card->rect().contains(c.adjusted(-4, -4, 4, 4)));
        const QPoint local = where == u"card" ? QPoint(c.left() + 30, c.center().y())
            : where == u"beside"              ? QPoint(c.left() - 4, c.center().y())
            : where == u"above"               ? QPoint(c.center().x(), c.top() - 4)
                                              : QPoint(c.center().x(), c.bottom() + 4);
        // The click goes to the window at a host position, so Qt picks the widget under that
        // point, as for a real press.
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, card->mapTo(host.get(), local));
        QCOMPARE(clicked.count(), pageClicked ? 1 : 0);
    }

    void updateCardNeverTakesFocusAndStaysAboveSheets()
    {
        std::unique_ptr<OverlayHost> host(test::shownHost(800, 600));
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        QStringList log;
        ResponsiveNumberKeyboard::Config c;
        c.onNumber = [&log](const QString &d) { log << d; };
        auto *keyboard = new ResponsiveNumberKeyboard(c, host->page());
        keyboard->resize(600, 500);
        keyboard->show();
        // Focus starts in the keyboard's HardwareKeys.
        keyboard->keys()->setFocus();
        UpdateStateNotifier state;
        auto *card = new UpdateCard(host.get(), &state, {}, {});
        host->add(card, OverlayHost::Layer::updateCard);
        state.setValue(offer(QStringLiteral("2.4.0")));
        // Pressing Later must leave focus where it was, so the next 5 typed still reaches the
        // keyboard.
        QTest::mouseClick(card->laterButton(), Qt::LeftButton);
        QVERIFY(keyboard->keys()->hasFocusInside());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5, Qt::NoModifier);
        QCOMPARE(log, QStringList{"5"});

        AdaptiveSheet *sheet = adaptive_sheet::openAdaptiveSheet(host->page(), new QLabel(QStringLiteral("x")));
        // The card stays higher in the host's stack than a sheet opened after it.
        QVERIFY(host->stackIndex(card) > host->stackIndex(sheet));
    }

    // Words on the primary green read on the dark theme, whose green is lighter (white on it
    // measured 2.3:1); the light theme keeps white as its table has it.
    void wordsOnPrimaryRead()
    {
        const ThemeData dark = AppTheme::darkTheme();
        // 4.5:1 is the level required for text, checked on the filled button's colours and on
        // onPrimary over primary.
        QVERIFY(contrast(dark.filledButton.foreground, dark.filledButton.background) >= 4.5);
        QVERIFY(contrast(dark.colorScheme.onPrimary, dark.colorScheme.primary) >= 4.5);
        QCOMPARE(AppTheme::lightTheme().filledButton.foreground, QColor(Qt::white));

        AppTheme::apply(qApp, dark);
        {
            CustomButton button(QStringLiteral("Pay"), [] {}, ButtonVariant::primary);
            // With the dark theme applied, a real primary button's label must also reach 4.5:1 on
            // its fill.
            QVERIFY(contrast(button.labelColor(), button.fillColor()) >= 4.5);
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    // A text field at rest shows where it is on the page in both themes: the dark theme's
    // field fill is the page colour itself, so there its edge has to show it.
    void fieldShowsOnThePage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void fieldShowsOnThePage()
    {
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        {
            QWidget page;
            page.setAutoFillBackground(true);
            QPalette pal = page.palette();
            // The page is painted in the screen background, which the field's edge must differ
            // from.
            pal.setColor(QPalette::Window, AppColors::screenBg());
            page.setPalette(pal);
            page.resize(320, 120);
            auto *field = new QLineEdit(&page);
            field->setPlaceholderText(QStringLiteral("Search"));
            field->setGeometry(20, 36, 280, 48);
            const QImage image = page.grab().toImage();
            // Half-way down the field, just inside its left edge, where no corner rounds it off.
            const QColor edge = image.pixelColor(field->x() + 1, field->y() + field->height() / 2);
            QVERIFY2(edge != AppColors::screenBg(), qPrintable(edge.name()));
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void galleryInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void galleryInBothThemes()
    {
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            QWidget page;
            page.setAutoFillBackground(true);
            QPalette pal = page.palette();
            pal.setColor(QPalette::Window, wt::appBg());
            page.setPalette(pal);
            auto *column = new QVBoxLayout(&page);
            auto *bar = new UnifiedAppBar(QStringLiteral("Nustatymai"));
            bar->setCanGoBack(true);
            column->addWidget(bar);
            auto *stagingBar = new UnifiedAppBar(QStringLiteral("Kalba"));
            stagingBar->setStaging(true);
            column->addWidget(stagingBar);
            auto *row = new QHBoxLayout;
            row->addWidget(new CustomButton(QStringLiteral("Primary"), [] {}, ButtonVariant::primary, ButtonSize::medium,
                                            QStringLiteral("check")));
            row->addWidget(new CustomButton(QStringLiteral("Secondary"), [] {}, ButtonVariant::secondary));
            row->addWidget(new CustomButton(QStringLiteral("Outline"), [] {}, ButtonVariant::outline));
            row->addWidget(new CustomButton(QStringLiteral("Text"), [] {}, ButtonVariant::text));
            column->addLayout(row);
            auto *row2 = new QHBoxLayout;
            row2->addWidget(new CustomButton(QStringLiteral("Disabled"), {}, ButtonVariant::primary));
            row2->addWidget(new CustomButton(QStringLiteral("Disabled"), {}, ButtonVariant::outline));
            row2->addWidget(new CustomButton(QStringLiteral("Loading"), [] {}, ButtonVariant::primary,
                                             ButtonSize::medium, {}, {.isLoading = true}));
            column->addLayout(row2);
            column->addWidget(new SearchBarSkeleton);
            auto *search = new QLineEdit;
            search->setPlaceholderText(QStringLiteral("Ieškoti parduotuvės"));
            search->setFixedHeight(48);
            column->addWidget(search);
            column->addWidget(new ShopCardSkeleton);
            auto *code = new DeviceCode;
            column->addWidget(code);
            code->setDeviceLabel(QStringLiteral("Kasa 1 · K7Q2XP"));
            page.resize(720, 620);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            test::saveShot(&page, QStringLiteral("controls_") + theme);
        }
        // 900, 700 and 420 fall in the wide, medium and narrow size classes; only the 420 shot
        // shows loading.
        for (int width : {900, 700, 420}) {
            ResponsiveNumberKeyboard::Config c;
            c.actionLabel = QStringLiteral("Prisijungti");
            c.isLoading = width == 420;
            ResponsiveNumberKeyboard keyboard(c);
            keyboard.resize(width, 620);
            keyboard.show();
            test::saveShot(&keyboard, QStringLiteral("number_keyboard_%1_%2").arg(width).arg(theme));
        }
        {
            CompactKeypad::Config c;
            c.submitLabel = QStringLiteral("Taikyti nuolaidą");
            c.onSubmit = [] {};
            CompactKeypad pad(c);
            pad.resize(380, 320);
            pad.show();
            test::saveShot(&pad, QStringLiteral("compact_keypad_") + theme);
        }
        for (int width : {420, 900}) {
            std::unique_ptr<OverlayHost> host(test::shownHost(width, 640));
            // The language sheet is left open under the update card for the combined shot.
            auto task = LanguageBottomSheet::show(host->page());
            UpdateStateNotifier state;
            auto *card = new UpdateCard(host.get(), &state, {}, {});
            host->add(card, OverlayHost::Layer::updateCard);
            // Progress 0.42, so the card shows its bar instead of buttons.
            state.setValue(offer(QStringLiteral("2.4.0"), false, 0.42));
            card->finishTransition();
            test::saveShot(host.get(), QStringLiteral("sheet_with_update_card_%1_%2").arg(width).arg(theme));
            auto *bar = new UnifiedAppBar(QStringLiteral("x"), nullptr, {}, host->page());
            bar->setStaging(true);
            // Opens the environment details for the staging screenshot.
            bar->_showEnvironmentInfo();
            test::saveShot(host.get(), QStringLiteral("environment_info_%1_%2").arg(width).arg(theme));
        }
        // The light theme is set again so later test cases start from it.
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestSharedControls)
#include "tst_shared_controls.moc"
