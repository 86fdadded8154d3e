/*
 * Tests the shared dialog widgets. The message dialog is opened as a coroutine task on a shown
 * overlay host. Its sheet is then taken from the host's sheet layer and driven by mouse or
 * keyboard. Finally the task is awaited and its answer compared. The card test builds a DialogCard
 * directly, adds content on both sides of an action, and checks layout order and theme colours and
 * font in light and dark brightness. It sets the global brightness back to light at the end.
 */
#include "async_test.h"
#include "test_registry.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/message_dialog.h"
#include "shared/widgets/widget_theme.h"
#include "widget_test_util.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <QCoroTask>

using namespace mirevo;

namespace {

// Returns the last widget in the sheet layer as an AdaptiveSheet. It returns nullptr when the
// layer is empty or that widget is not an AdaptiveSheet. Closed sheets are not skipped here.
AdaptiveSheet *openSheet(OverlayHost *host)
{
    const auto sheets = host->widgetsIn(OverlayHost::Layer::sheet);
    return sheets.isEmpty() ? nullptr : qobject_cast<AdaptiveSheet *>(sheets.last());
}

} // namespace

class TestDialogKit : public QObject
{
    Q_OBJECT
private slots:
    // The message dialog answers with the index of the pressed action, none when dismissed;
    // its texts are shown as plain text whatever they hold.
    void messageDialogAnswers_data()
    {
        QTest::addColumn<QString>("press"); // an action's object name, or "scrim"
        QTest::addColumn<int>("answer");    // -1: none
        QTest::newRow("first action") << "messageDialogAction0" << 0;
        QTest::newRow("second action") << "messageDialogAction1" << 1;
        QTest::newRow("tap outside") << "scrim" << -1;
        // Every question answers the keyboard: Tab reaches the actions, Enter presses one.
        QTest::newRow("Tab, Enter") << "tab 1" << 0;
        // Two Tabs move past action 0 to action 1, so Enter answers 1.
        QTest::newRow("Tab, Tab, Enter") << "tab 2" << 1;
        QTest::newRow("Esc") << "esc" << -1;
    }
    void messageDialogAnswers()
    {
        QFETCH(QString, press);
        QFETCH(int, answer);
        std::unique_ptr<OverlayHost> host(test::shownHost(1000, 700));
        // The title carries <b> markup, so the textFormat check below shows it is displayed as
        // plain text rather than rendered.
        auto task = showMessageDialog(host->page(), QStringLiteral("<b>Išeiti?</b>"), QStringLiteral("Pardavimas liks atidėtas."),
                                      {{QStringLiteral("Atšaukti"), AppColors::grayText()},
                                       {QStringLiteral("Išeiti"), AppColors::error()}});
        // The sheet is already in the host's sheet layer as soon as showMessageDialog returns,
        // before the task is awaited.
        AdaptiveSheet *sheet = openSheet(host.get());
        QVERIFY(sheet);
        auto *title = sheet->findChild<QLabel *>(QStringLiteral("messageDialogTitle"));
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("messageDialogText"))->text(),
                 QStringLiteral("Pardavimas liks atidėtas."));
        // Spaces in the data tag become underscores, so each row gets its own shot name: "tap
        // outside" gives message_dialog_tap_outside.
        test::saveShot(host.get(), QStringLiteral("message_dialog_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        // Activating the host gives QApplication a focus widget, so the Tab and Enter key clicks
        // reach the dialog.
        QApplication::setActiveWindow(host.get());
        // Keys go to whichever widget holds focus, so successive Tabs move on from the last
        // focused action. When no widget has focus, the sheet itself takes the key.
        const auto keyToFocus = [&](Qt::Key key) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : sheet, key);
        };
        if (press == u"scrim") {
            // The point (5, 5) of the sheet lies outside the card, so this click lands on the
            // scrim and dismisses the dialog.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (press.startsWith(u"tab")) {
            for (int i = 0; i < press.back().digitValue(); ++i)
                keyToFocus(Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget());
            // Before Enter is pressed, the focused widget must be the action whose index is the
            // expected answer.
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("messageDialogAction%1").arg(answer));
            keyToFocus(Qt::Key_Return);
        } else if (press == u"esc") {
            keyToFocus(Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet->findChild<QWidget *>(press), Qt::LeftButton);
        }
        // Blocks until the dialog resolves; a dismissed dialog yields nullopt.
        const std::optional<int> got = mirevo::test::awaitTask(std::move(task));
        // An answer of -1 in the data table stands for nullopt.
        QCOMPARE(got, answer < 0 ? std::nullopt : std::optional<int>(answer));
    }

    // Content added after an action still goes above the action row; the title and labels
    // take the theme's text styles in either brightness.
    void cardOrderAndStyles_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardOrderAndStyles()
    {
        QFETCH(bool, dark);
        // AppColors::brightness is global, so the last line of this test puts it back to light for
        // later tests.
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        DialogCard card(QStringLiteral("Sinchronizavimas"));
        auto *first = wt::textLabel(QStringLiteral("Pirmas"), AppTextStyles::body2());
        card.addContent(first);
        auto *action = card.addTextAction(QStringLiteral("Uždaryti"), AppColors::primaryFixed());
        auto *second = wt::textLabel(QStringLiteral("Antras"), AppTextStyles::hint());
        // This label is added after the action, yet the geometry checks below expect it above the
        // action row.
        card.addContent(second);
        // Sizing from sizeHint gives every child room, so no two widgets overlap in the geometry
        // checks.
        card.resize(420, card.sizeHint().height());
        card.show();
        // Geometries are compared only once the window is exposed and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // Strict less-than means the two labels neither touch nor overlap.
        QVERIFY(first->geometry().bottom() < second->geometry().top());
        QVERIFY(second->geometry().bottom() < action->geometry().top());
        QCOMPARE(card.titleLabel()->font().pixelSize(), int(AppTextStyles::dialogTitle().pixelSize()));
        QCOMPARE(card.titleLabel()->palette().color(QPalette::WindowText), AppColors::ink());
        // The label built with the hint style takes grayText as its text colour.
        QCOMPARE(second->palette().color(QPalette::WindowText), AppColors::grayText());
        AppColors::brightness = Brightness::light;
    }
};

MIREVO_TEST(TestDialogKit)
#include "tst_dialog_kit.moc"
