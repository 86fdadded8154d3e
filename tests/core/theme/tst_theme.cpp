/*
 * Tests the theme: the bundled fonts, text styles and colours per brightness, the built ThemeData
 * for buttons and its style sheet, the icon font table, corner radii, and a gallery page drawn in
 * both themes. AppColors::brightness is process-wide state that the colour and style getters read.
 * Tests that change it hold a BrightnessGuard, and building a theme must leave it as it was.
 * buildGallery assembles one page of styles, swatches, stock controls and icons. gallery applies a
 * theme to the application, shows the page, checks the list layout and the background, saves a
 * screenshot, and finally reapplies the light theme so later tests start from it.
 */
#include "screenshot.h"
#include "test_registry.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/theme/material_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QPainterPath>
#include <QRawFont>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>

using namespace mirevo;

namespace {

// Restores the process-wide brightness whatever a test does.
struct BrightnessGuard
{
    // The value is captured when the guard is constructed, before the test changes it. QTest
    // failure macros return from the test function, so the destructor still restores it on
    // failure.
    Brightness saved = AppColors::brightness;
    ~BrightnessGuard() { AppColors::brightness = saved; }
};

// The label is created without a parent. The layout it is added to gives it one.
QLabel *styled(const QString &text, const TextStyle &style)
{
    auto *l = new QLabel(text);
    style.applyTo(l);
    return l;
}

// Returns a parentless page that the caller owns. Every widget inside is parented through the
// page's layouts.
QWidget *buildGallery(const ThemeData &theme)
{
    auto *page = new QWidget;
    page->setObjectName("themeGallery");
    // The background is filled, so a grab of the page shows the palette colour at the corner that
    // gallery compares with scaffoldBackground.
    page->setAutoFillBackground(true);
    auto *grid = new QHBoxLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(24);

    // Text styles.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Some sample texts carry accented letters, the euro sign and a minus sign, so the screenshot
    // shows those glyphs in that style.
    const std::pair<const char *, TextStyle> styles[] = {
        {"heading1 Ąčęėįšųūž", AppTextStyles::heading1()}, {"heading2", AppTextStyles::heading2()},
        {"heading3", AppTextStyles::heading3()},           {"heading4", AppTextStyles::heading4()},
        {"heading5", AppTextStyles::heading5()},           {"heading6", AppTextStyles::heading6()},
        {"body1 €12.50 − 10%", AppTextStyles::body1()},    {"body2", AppTextStyles::body2()},
        {"body3", AppTextStyles::body3()},                 {"caption", AppTextStyles::caption()},
        {"button", AppTextStyles::button()},               {"appBarTitle", AppTextStyles::appBarTitle()},
        {"inputPlaceholder", AppTextStyles::inputPlaceholder()}, {"tabLabel", AppTextStyles::tabLabel()},
        {"tabLabelActive", AppTextStyles::tabLabelActive()}, {"displayRegular", AppTextStyles::displayRegular()},
        {"displayBold", AppTextStyles::displayBold()},     {"medium", AppTextStyles::medium()},
    };
    for (const auto &[name, style] : styles)
        texts->addWidget(styled(QString::fromUtf8(name), style));
    texts->addStretch();
    grid->addLayout(texts);

    // Colour swatches.
    auto *swatches = new QGridLayout;
    swatches->setSpacing(6);
    // Each swatch is bordered in cardBorder, so a colour close to the page background still shows
    // its edge.
    const std::pair<const char *, QColor> colors[] = {
        {"primary", AppColors::primary()},         {"lightPrimary", AppColors::lightPrimary()},
        {"ink", AppColors::ink()},                 {"inkInverted", AppColors::inkInverted()},
        {"textBody", AppColors::textBody()},       {"grayText", AppColors::grayText()},
        {"interactive", AppColors::interactive()}, {"surface", AppColors::surface()},
        {"surfaceMuted", AppColors::surfaceMuted()}, {"appBg", AppColors::appBg()},
        {"screenBg", AppColors::screenBg()},       {"cardBorder", AppColors::cardBorder()},
        {"lineStrong", AppColors::lineStrong()},   {"shadowColor", AppColors::shadowColor()},
        {"buttonBgDisable", AppColors::buttonBackgroundDisable()}, {"secondary", AppColors::secondary()},
        {"error", AppColors::error()},
    };
    int row = 0;
    for (const auto &[name, color] : colors) {
        auto *sw = new QFrame;
        sw->setFixedSize(28, 28);
        sw->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 6px;")
                              .arg(AppColors::css(color), AppColors::css(AppColors::cardBorder())));
        swatches->addWidget(sw, row, 0);
        swatches->addWidget(styled(QString::fromUtf8(name), AppTextStyles::body3()), row, 1);
        ++row;
    }
    // After the loop, row equals the number of colours. Stretching that empty row keeps the
    // swatches packed at the top.
    swatches->setRowStretch(row, 1);
    grid->addLayout(swatches);

    // Controls.
    auto *controls = new QVBoxLayout;
    controls->setSpacing(12);
    auto *primary = new QPushButton("Patvirtinti");
    // The icon is tinted with the filled button's foreground so it matches the button's text.
    primary->setIcon(MaterialIcon::icon("check", theme.filledButton.foreground));
    auto *disabled = new QPushButton("Išjungtas");
    disabled->setEnabled(false);
    auto *outline = new QPushButton("Outlined");
    // The dynamic property is matched by style-sheet selectors such as
    // QPushButton[variant="outline"], which buttonColours looks for in the sheet.
    outline->setProperty("variant", "outline");
    auto *text = new QPushButton("Text button");
    text->setProperty("variant", "text");
    for (auto *b : {primary, disabled, outline, text})
        controls->addWidget(b);
    auto *field = new QLineEdit;
    field->setPlaceholderText("Kortelės numeris");
    auto *filled = new QLineEdit("4 200,00");
    auto *bad = new QLineEdit("klaida");
    bad->setProperty("error", true);
    for (auto *f : {field, filled, bad})
        controls->addWidget(f);
    auto *checks = new QHBoxLayout;
    auto *on = new QCheckBox("On");
    on->setChecked(true);
    checks->addWidget(on);
    checks->addWidget(new QCheckBox("Off"));
    auto *radio = new QRadioButton("Radio");
    radio->setChecked(true);
    checks->addWidget(radio);
    controls->addLayout(checks);
    auto *tabs = new QTabBar;
    tabs->addTab("Skydelis");
    tabs->addTab("Kasa");
    tabs->addTab("Nustatymai");
    // The middle tab is made current, so the screenshot shows a selected tab between unselected
    // ones.
    tabs->setCurrentIndex(1);
    controls->addWidget(tabs);
    controls->addStretch();
    grid->addLayout(controls);

    // Card with a list, icons and a divider.
    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setFixedWidth(300);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->addWidget(styled("Card", AppTextStyles::heading5()));
    auto *list = new QListWidget;
    for (const char *s : {"Parduotuvė Vilnius", "Parduotuvė Kaunas", "Parduotuvė Klaipėda", "Parduotuvė Šiauliai", "Parduotuvė Panevėžys", "Parduotuvė Alytus"})
        list->addItem(QString::fromUtf8(s));
    // The current row is picked before the page is shown. gallery checks that the rows are still
    // laid out correctly.
    list->setCurrentRow(1);
    list->setFixedHeight(150);
    cardLayout->addWidget(list);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    cardLayout->addWidget(line);
    auto *icons = new QGridLayout;
    int i = 0;
    for (const char *n : {"point_of_sale", "dashboard", "settings", "qr_code_scanner", "shopping_cart", "lock", "person",
                          "local_offer", "receipt_long", "print", "wifi_off", "light_mode", "dark_mode", "brightness_auto",
                          "backspace", "close", "search", "casino"}) {
        auto *l = new QLabel;
        // Every third icon (i = 0, 3, 6, …) uses the primary icon colour. The 18 names fill rows 0
        // to 2 of a six-column grid.
        l->setPixmap(MaterialIcon::pixmap(QString::fromLatin1(n), 24, i % 3 == 0 ? theme.icons.primaryColor : theme.icons.color));
        l->setToolTip(QString::fromLatin1(n));
        icons->addWidget(l, i / 6, i % 6);
        ++i;
    }
    // One name outside the table draws through the font's ligatures.
    auto *liga = new QLabel;
    liga->setPixmap(MaterialIcon::pixmap(QStringLiteral("celebration"), 24, theme.icons.color));
    // Row 3, column 0 is the first free cell below the 18 table icons.
    icons->addWidget(liga, 3, 0);
    cardLayout->addLayout(icons);
    cardLayout->addStretch();
    grid->addWidget(card);
    return page;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    // The fonts are registered once before any test, so the families resolve in every test that
    // follows.
    void initTestCase() { AppFonts::registerBundledFonts(); }

    void bundledFontsResolve()
    {
        for (const QString &family : {AppFonts::bodyFamily(), AppFonts::displayFamily(), AppFonts::iconFamily()})
            QVERIFY2(AppFonts::isAvailable(family), qPrintable(family));
        // Each weight the styles ask for has its own face (no faked bold or light).
        for (const TextStyle &s : {AppTextStyles::heading1(), AppTextStyles::heading3(), AppTextStyles::heading4(),
                                   AppTextStyles::body1(), AppTextStyles::button()}) {
            // QFontInfo reports the font actually matched. Comparing its family and weight with
            // the style's catches a fallback family or a weight that was not matched exactly.
            const QFontInfo info(s.font());
            QCOMPARE(info.family(), s.family);
            QCOMPARE(info.weight(), s.weight);
        }
    }

    // Every weight of the two text families is its own file in the resources, draws the
    // Lithuanian letters, the euro sign and the digits from that file (no fallback face
    // of another weight or family), and ships beside its licence.
    void bundledFacesCoverLithuanian_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        // There are two families times four weights, giving eight rows.
        const QList<QPair<QString, int>> weights = {{QStringLiteral("Regular"), 400},
                                                    {QStringLiteral("Medium"), 500},
                                                    {QStringLiteral("SemiBold"), 600},
                                                    {QStringLiteral("Bold"), 700}};
        for (const QString &family : {AppFonts::bodyFamily(), AppFonts::displayFamily()})
            for (const auto &[style, weight] : weights)
                QTest::addRow("%s-%s", qPrintable(family), qPrintable(style)) << family << weight;
    }

    void bundledFacesCoverLithuanian()
    {
        QFETCH(QString, family);
        QFETCH(int, weight);
        const QString dir = QStringLiteral(":/assets/fonts/");
        // Maps a weight back to the style part of the file name. For example, weight 600 of family
        // F is read from ":/assets/fonts/F-SemiBold.ttf".
        static const QMap<int, QString> styles = {{400, QStringLiteral("Regular")},
                                                  {500, QStringLiteral("Medium")},
                                                  {600, QStringLiteral("SemiBold")},
                                                  {700, QStringLiteral("Bold")}};
        const QString file = dir + family + QLatin1Char('-') + styles.value(weight) + QStringLiteral(".ttf");
        QFile data(file);
        QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(file));
        // The raw font is built from that file's bytes alone, so supportsCharacter answers for
        // this file with no fallback.
        const QRawFont raw(data.readAll(), 16);
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), family);
        const QString needed = QStringLiteral("ąčęėįšųūžĄČĘĖĮŠŲŪŽ€0123456789");
        for (const QChar c : needed)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QStringLiteral("%1 lacks %2").arg(file, c)));
        QVERIFY2(QFile::exists(dir + family + QStringLiteral("-LICENSE.txt")), qPrintable(family));
        // The zero is a plain oval around its counter: a bar across it reads as a theta in
        // an amount ("20.01" as "28.81").
        const QList<quint32> zero = raw.glyphIndexesForString(QStringLiteral("0"));
        QCOMPARE(zero.size(), 1);
        // A plain zero has exactly two contours, the outer oval and its counter. A bar or dot
        // inside would add more.
        QCOMPARE(raw.pathForGlyph(zero.first()).toSubpathPolygons().size(), 2);

        // What a label of that family and weight is drawn with is that file (its own names).
        TextStyle style{family, weight, 16.0, std::nullopt, AppColors::ink()};
        // fromFont returns the face Qt really picks for the style. Equal name tables prove it is
        // the bundled file.
        const QRawFont drawn = QRawFont::fromFont(style.font());
        QCOMPARE(drawn.fontTable("name"), raw.fontTable("name"));
        for (const QChar c : needed)
            QVERIFY2(drawn.supportsCharacter(c), qPrintable(QStringLiteral("drawn %1 lacks %2").arg(family, c)));
    }

    // The bundled faces are modified fonts: they answer to the app's own family names, never
    // to the originals' reserved ones.
    void bundledFamiliesAreTheAppsOwn()
    {
        // Calling registration again, after initTestCase, must still return the bundled families.
        const QStringList families = AppFonts::registerBundledFonts();
        QVERIFY(families.contains(AppFonts::bodyFamily()));
        QVERIFY(families.contains(AppFonts::displayFamily()));
        // Each returned family is checked against the reserved names, ignoring case.
        for (const QString &family : families)
            for (const char *reserved : {"Mona", "Hubot"})
                QVERIFY2(!family.contains(QLatin1String(reserved), Qt::CaseInsensitive), qPrintable(family));
    }

    void buildingAThemeRestoresBrightness()
    {
        BrightnessGuard guard;
        AppColors::brightness = Brightness::light;
        // Building the dark theme must hand brightness back as light. The caption colour read
        // afterwards is the light one.
        const ThemeData dark = AppTheme::darkTheme();
        QCOMPARE(AppColors::brightness, Brightness::light);
        QCOMPARE(AppTextStyles::caption().color, QColor("#6B7280"));
        // The dark theme itself was built from dark values.
        QCOMPARE(dark.brightness, Brightness::dark);
        QCOMPARE(dark.scaffoldBackground, QColor("#0E1512"));
        QCOMPARE(dark.textTheme.labelSmall.color, QColor("#9BA5A0"));

        // This is the reverse case: a light theme built while brightness is dark still carries the
        // light primary and leaves brightness dark.
        AppColors::brightness = Brightness::dark;
        const ThemeData light = AppTheme::lightTheme();
        QCOMPARE(AppColors::brightness, Brightness::dark);
        QCOMPARE(light.colorScheme.primary, QColor("#65A949"));
    }

    void stylesFollowBrightness_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("tabActive");
        QTest::addColumn<QColor>("caption");
        QTest::addColumn<QColor>("body");
        QTest::newRow("light") << false << QColor("#65A949") << QColor("#6B7280") << QColor("#0A0A0A");
        QTest::newRow("dark") << true << QColor("#7BBC63") << QColor("#9BA5A0") << QColor("#F2F5F3");
    }
    void stylesFollowBrightness()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, tabActive);
        QFETCH(QColor, caption);
        QFETCH(QColor, body);
        BrightnessGuard guard;
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        QCOMPARE(AppTextStyles::tabLabelActive().color, tabActive);
        QCOMPARE(AppTextStyles::caption().color, caption);
        QCOMPARE(AppTextStyles::body1().color, body);
        // Sizes and line heights are the same in both brightnesses. Only the colours change.
        QCOMPARE(AppTextStyles::heading2().size, std::optional<double>(28));
        QCOMPARE(AppTextStyles::button().height, std::optional<double>(1.25));
    }

    void buttonColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("filled");
        QTest::newRow("light") << false << QColor("#65A949");
        QTest::newRow("dark") << true << QColor("#7BBC63");
    }
    void buttonColours()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, filled);
        const ThemeData t = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        QCOMPARE(t.filledButton.background, filled);
        // The outlined and text buttons and the selected list text keep the same green in both
        // themes. Only the filled background changes.
        QCOMPARE(t.outlinedButton.foreground, QColor("#65A949"));
        QCOMPARE(t.outlinedButton.border, QColor("#65A949"));
        QCOMPARE(t.textButton.foreground, QColor("#65A949"));
        QCOMPARE(t.listRow.selectedText, QColor("#65A949"));
        // The style sheet carries the same values for the stock controls.
        QVERIFY(t.styleSheet.contains(QStringLiteral("QPushButton { background-color: %1;").arg(filled.name().toUpper())));
        QVERIFY(t.styleSheet.contains(QStringLiteral("QPushButton[variant=\"outline\"] { background-color: transparent; color: #65A949;")));
    }

    void iconTable()
    {
        // Known names give their code point. Unknown names give an empty optional rather than a
        // default.
        QCOMPARE(MaterialIcon::codePoint("point_of_sale"), std::optional<char32_t>(0xf17e));
        QCOMPARE(MaterialIcon::codePoint("no_such_icon"), std::optional<char32_t>());
        // Every code point of the table has a glyph in the bundled font.
        const QFontMetrics fm(MaterialIcon::font(24));
        // inFontUcs4 is true only when the icon font has a glyph for the code point, and it is
        // checked for every name in the table.
        for (const QString &name : MaterialIcon::names())
            QVERIFY2(fm.inFontUcs4(*MaterialIcon::codePoint(name)), qPrintable(name));
        const QImage img = MaterialIcon::pixmap("lock", 24, Qt::black, 1).toImage();
        QCOMPARE(img.size(), QSize(24, 24));
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        QVERIFY(inked > 40); // a glyph, not an empty box or a missing-glyph frame
    }

    void radii()
    {
        QCOMPARE(AppDimensions::borderRadiusXlAll(), 20.0);
        // On a 200x44 box the round radius comes out as 22, half the height. The small radius
        // stays under that limit and comes out as 8.
        QCOMPARE(AppDimensions::effectiveRadius(AppDimensions::borderRadiusRoundAll(), 200, 44), 22.0);
        QCOMPARE(AppDimensions::effectiveRadius(AppDimensions::borderRadiusSmAll(), 200, 44), 8.0);
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gallery()
    {
        QFETCH(bool, dark);
        BrightnessGuard guard;
        const ThemeData theme = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        // apply sets the process-wide brightness to the theme's, as checked next. The guard puts
        // the old value back when the test ends.
        AppTheme::apply(qApp, theme);
        QCOMPARE(AppColors::brightness, theme.brightness);
        std::unique_ptr<QWidget> page(buildGallery(theme));
        page->resize(1180, 640);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // A focused field shows its outline.
        page->findChildren<QLineEdit *>().at(1)->setFocus();
        QApplication::processEvents();
        // List rows are laid out with the style sheet's padding and do not overlap, even
        // though the list picked its current row before it was shown.
        auto *list = page->findChild<QListWidget *>();
        // A QRect's bottom is top + height − 1, so row 1 starting at row 0's bottom + 1 means the
        // rows touch with no overlap and no gap.
        QCOMPARE(list->visualItemRect(list->item(1)).top(), list->visualItemRect(list->item(0)).bottom() + 1);
        // Each row must be at least as tall as twice the theme's vertical padding, plus 14.
        QVERIFY(list->visualItemRect(list->item(0)).height() >= 2 * theme.listRow.paddingV + 14);
        mirevo::test::saveShot(page.get(), QStringLiteral("theme_%1").arg(dark ? "dark" : "light"));
        // The page background is the theme's.
        QCOMPARE(page->grab().toImage().pixelColor(4, 4), theme.scaffoldBackground);
        // Reapplying the light theme keeps the application style light for the tests that follow.
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestTheme)
#include "tst_theme.moc"
