/*
 * Checks PhoneNumberField working with a PhoneNumberController: typing and code changes keep the
 * field, the controller and the country button in step. Paste accepts only clipboard text with
 * digits, and the country picker sheet filters the list and sets the country. Texts come from the
 * Lithuanian translation, loaded once from resources, and init resets the controller state before
 * every test. Screenshots of the field's states and of the picker are saved in both themes.
 */
#include "test_registry.h"

#include "widget_test_util.h"

#include "core/theme/app_theme.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/phone_number_field.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Walks the sheet layer from the last added back to the first and returns the first AdaptiveSheet
// that is not closed; null when none is open.
AdaptiveSheet *openSheet(OverlayHost *host)
{
    const auto sheets = host->widgetsIn(OverlayHost::Layer::sheet);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        auto *sheet = qobject_cast<AdaptiveSheet *>(*it);
        if (sheet && !sheet->isClosed())
            return sheet;
    }
    return nullptr;
}

} // namespace

class TestPhoneField : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        mirevoInitResources();
        // The real Lithuanian texts are loaded, so placeholder and tooltip checks compare against
        // t().
        QFile file(QStringLiteral(":/assets/translations/lt.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Localization::instance().loadFromJson(QStringLiteral("lt"), *parseJson(file.readAll()));
    }
    void init() { PhoneNumberController::resetForTesting(false); }
    void cleanupTestCase()
    {
        PhoneNumberController::resetForTesting(false);
        // screenshots can leave the dark theme applied, so the light theme is set again at the
        // end.
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void typingShowsTheMaskedNumber()
    {
        PhoneNumberController controller;
        int submitted = 0;
        PhoneNumberField field(&controller, {.onSubmitted = [&submitted] { ++submitted; }});
        field.resize(360, 90);
        field.show();
        QLineEdit *edit = field.lineEdit();
        QCOMPARE(edit->placeholderText(), QStringLiteral("612 34567"));
        QCOMPARE(field.labelText(), t(QStringLiteral("scan.phoneNumber")));
        edit->setFocus();
        // The leading 8 and the letter a do not appear in the field; the remaining digits are
        // masked as 612 34567.
        QTest::keyClicks(edit, QStringLiteral("8612a34567"));
        QCOMPARE(edit->text(), QStringLiteral("612 34567"));
        QCOMPARE(controller.text(), edit->text());
        // The controller adds the +370 prefix: 61234567 becomes +37061234567.
        QCOMPARE(controller.e164(), QStringLiteral("+37061234567"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(submitted, 1);
        // Code changes reach the field too.
        controller.setText(QStringLiteral("+49 1512 3456789"));
        // For +49 the field shows the national digits without the mask's space, and the
        // placeholder becomes the generic prompt.
        QCOMPARE(edit->text(), QStringLiteral("15123456789"));
        QCOMPARE(field.countryButton()->text(), QStringLiteral("+49"));
        QCOMPARE(edit->placeholderText(), t(QStringLiteral("scan.enterPhoneNumber")));
    }

    void pasteTakesTextWithDigitsOnly()
    {
        PhoneNumberController controller(QStringLiteral("612"));
        PhoneNumberField field(&controller);
        field.show();
        QVERIFY(field.pasteButton());
        QCOMPARE(field.pasteButton()->toolTip(), t(QStringLiteral("scan.pastePhone")));
        // Clipboard text with no digits leaves the number as it was.
        QGuiApplication::clipboard()->setText(QStringLiteral("labas"));
        QTest::mouseClick(field.pasteButton(), Qt::LeftButton);
        QCOMPARE(controller.text(), QStringLiteral("612"));
        // A number pasted with its country prefix is split into country LT and the masked national
        // part.
        QGuiApplication::clipboard()->setText(QStringLiteral("0037061234567"));
        QTest::mouseClick(field.pasteButton(), Qt::LeftButton);
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("612 34567"));
        QCOMPARE(controller.country().iso, QStringLiteral("LT"));

        // The system keyboard, a suffix of the caller's or a disabled field: no paste button.
        PhoneNumberField system(&controller, {.systemKeyboard = true});
        QVERIFY(!system.pasteButton());
        PhoneNumberField disabled(&controller, {.enabled = false});
        QVERIFY(!disabled.pasteButton());
        QVERIFY(!disabled.countryButton()->isEnabled());
        PhoneNumberField withSuffix(&controller, {.decoration = PhoneFieldDecoration{.hasSuffix = true}});
        QVERIFY(!withSuffix.pasteButton());
    }

    void pickerSearchesAndSetsTheCountry()
    {
        std::unique_ptr<OverlayHost> host(shownHost(420, 760));
        PhoneNumberController controller(QStringLiteral("1512345678"));
        auto *field = new PhoneNumberField(&controller, {}, host->page());
        field->setGeometry(16, 16, 388, 90);
        field->show();
        QTest::mouseClick(field->countryButton(), Qt::LeftButton);
        AdaptiveSheet *sheet = openSheet(host.get());
        QVERIFY(sheet);
        auto *picker = sheet->findChild<CountryPickerSheet *>();
        QVERIFY(picker);
        // Twelve countries are listed before any search.
        QCOMPARE(picker->shownIsos().size(), 12);
        QTest::keyClicks(picker->searchField(), QStringLiteral("zz"));
        QVERIFY(picker->shownIsos().isEmpty());
        QVERIFY(picker->findChild<QLabel *>(QStringLiteral("countryNoneFound"))->isVisibleTo(picker));
        // setText replaces the zz query; the leading space and the plus sign are accepted, and
        // only DE matches.
        picker->searchField()->setText(QStringLiteral(" +49"));
        QCOMPARE(picker->shownIsos(), QStringList{QStringLiteral("DE")});
        QListWidget *list = picker->list();
        // Clicks the centre of the first row in the list's viewport, which is where item clicks
        // are received.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // QTRY_COMPARE re-checks until its timeout, since the choice can land after the click
        // returns.
        QTRY_COMPARE(controller.country().iso, QStringLiteral("DE"));
        // Changing the country keeps the typed digits and changes only the prefix in e164.
        QCOMPARE(controller.text(), QStringLiteral("1512345678"));
        QCOMPARE(controller.e164(), QStringLiteral("+491512345678"));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        std::unique_ptr<OverlayHost> host(shownHost(420, 760));
        // The page is filled with the theme's surface colour so the shot shows the fields on that
        // background.
        host->page()->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(AppColors::surface())));
        auto *column = new QVBoxLayout(host->page());
        PhoneNumberController empty;
        PhoneNumberController filled(QStringLiteral("+370 612 34567"));
        // A German prefix with too few digits, shown below with the invalid-number error.
        PhoneNumberController wrong(QStringLiteral("+49 1512"));
        column->addWidget(new PhoneNumberField(&empty));
        column->addWidget(new PhoneNumberField(&filled));
        auto *error = new PhoneNumberField(&wrong);
        error->setErrorText(t(QStringLiteral("scan.phoneInvalid")));
        column->addWidget(error);
        column->addWidget(new PhoneNumberField(&filled, {.enabled = false}));
        column->addStretch(1);
        saveShot(host.get(), QStringLiteral("phone_field_") + theme);
        // Opens the picker with LT preselected; the returned value is kept until the end of the
        // test.
        auto pick = CountryPickerSheet::pick(host->page(), QStringLiteral("LT"));
        saveShot(host.get(), QStringLiteral("phone_country_picker_") + theme);
        // Escape goes to the open sheet, and processEvents lets the close run before the host is
        // destroyed at the end of scope.
        QTest::keyClick(openSheet(host.get()), Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
};

MIREVO_TEST(TestPhoneField)
#include "tst_phone_field.moc"
