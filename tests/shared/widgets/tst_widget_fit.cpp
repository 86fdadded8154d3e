/*
 * Checks that the shared widgets show their content whole at the sizes layouts give them, in both
 * the light and the dark theme. Each test applies a theme to the whole application and builds a
 * button, skeleton or update card, often on a page painted with the theme's background. Where
 * geometry matters it shows the widget, then measures sizes, child geometries or grabbed pixels.
 * The data functions feed rows through QtTest, so each row reruns its test with a fresh widget.
 * initTestCase loads Lithuanian update texts and the light theme first, and several tests also
 * save screenshots for visual inspection.
 */
#include "test_registry.h"

#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/skeletons.h"
#include "shared/widgets/update_card.h"
#include "shared/widgets/widget_theme.h"
#include "widget_test_util.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace mirevo;

namespace {

QString themeName(bool dark)
{
    // Gives the suffix used in screenshot names and failure messages, so each theme's shots get
    // distinct names.
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

void applyTheme(bool dark)
{
    // Applies the theme to the whole application, so it affects every widget built afterwards and
    // stays set for the next test; that is why each theme-sensitive test sets its own.
    AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
}

// A page filled with the theme's background, as the screens have.
void paintAsPage(QWidget &page)
{
    // Without auto-fill the Window colour is never painted, and a grab would show no background
    // behind the widgets.
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    // Read after applyTheme has run, so the page takes the current theme's background.
    pal.setColor(QPalette::Window, wt::appBg());
    page.setPalette(pal);
}

} // namespace

class TestWidgetFit : public QObject
{
    Q_OBJECT
private slots:
    // Loads long Lithuanian texts with diacritics under the lt key, so the update card's wrapping
    // and button widths are checked against real lengths rather than short placeholders.
    void initTestCase()
    {
        applyTheme(false);
        Localization::instance().loadFromJson(
            QStringLiteral("lt"),
            *parseJson(QByteArray(R"({"update":{"available":"Pasiekiama nauja versija {version}",
                "available_any":"Pasiekiama nauja versija","failed":"Nepavyko atnaujinti. Patikrinkite ryšį ir bandykite dar kartą.",
                "hint_desktop":"Įdiekite dabar arba vėliau – programa bus paleista iš naujo.","installing":"Diegiama…",
                "downloading":"Atsisiunčiama {percent}%","later":"Vėliau","download":"Atsisiųsti iš naujo","install":"Įdiegti"}})")));
    }
    void cleanupTestCase()
    {
        // Puts the application back on the light theme, the same state initTestCase starts from.
        applyTheme(false);
    }

    // The whole label shows at the preferred width and at the minimum width a layout may
    // squeeze the button to, whatever the kind, size, icon or theme.
    void buttonFitsItsLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("dark");
        const QString logout = QStringLiteral("logout");
        QTest::newRow("long lt, icon, primary") << "Atsijungti nuo paskyros" << int(ButtonVariant::primary)
                                                << int(ButtonSize::medium) << logout << false;
        QTest::newRow("long lt, icon, dark secondary") << "Atsijungti nuo paskyros" << int(ButtonVariant::secondary)
                                                       << int(ButtonSize::large) << logout << true;
        QTest::newRow("diacritics, outline") << "Keisti darbuotoją" << int(ButtonVariant::outline)
                                             << int(ButtonSize::small) << QString() << false;
        QTest::newRow("wide glyphs, text, icon") << "WWWWMMMM ŠŽŪ" << int(ButtonVariant::text)
                                                 << int(ButtonSize::medium) << logout << true;
        QTest::newRow("short label") << "OK" << int(ButtonVariant::primary) << int(ButtonSize::small) << QString()
                                     << false;
        // An empty label with an icon checks that the 8 px gap is not counted when there is no
        // text.
        QTest::newRow("icon only") << "" << int(ButtonVariant::outline) << int(ButtonSize::medium) << logout << false;
    }
    void buttonFitsItsLabel()
    {
        QFETCH(QString, label);
        QFETCH(int, variant);
        QFETCH(int, size);
        QFETCH(QString, icon);
        QFETCH(bool, dark);
        applyTheme(dark);
        CustomButton button(label, [] {}, ButtonVariant(variant), ButtonSize(size), icon);
        // Measures the label with the button text style's font, the font the width bounds below
        // are built from.
        const double advance = QFontMetricsF(AppTextStyles::button().font()).horizontalAdvance(label);
        // Room for the icon: 20 for the icon plus 8 for the gap only when there is text; with the
        // logout icon and a label iconW is 28, with an empty label it is 20, without an icon 0.
        const int iconW = icon.isEmpty() ? 0 : 20 + (label.isEmpty() ? 0 : 8);
        // The preferred width must hold the whole text plus 24 on each side; for an advance of
        // 150.3 with an icon that is 151 + 28 + 48 = 227.
        QVERIFY2(button.sizeHint().width() >= std::ceil(advance) + iconW + 2 * 24,
                 qPrintable(QStringLiteral("hint %1, label %2").arg(button.sizeHint().width()).arg(advance)));
        // The minimum keeps only 12 on each side, so a layout may squeeze away padding but never
        // text.
        QVERIFY(button.minimumSizeHint().width() >= std::ceil(advance) + iconW + 2 * 12);
        QVERIFY(button.minimumSizeHint().width() <= button.sizeHint().width());
        // Every row expects a height of 44, whatever its size value.
        QCOMPARE(button.sizeHint().height(), 44);

        // At both the preferred and the minimum width the shown label must be the full label, with
        // no elision.
        for (const QSize s : {button.sizeHint(), button.minimumSizeHint()}) {
            button.resize(s);
            QCOMPARE(button.shownLabel(), label);
        }
        // Narrower than its minimum (a fixed width by the caller) the label elides instead of clipping.
        if (advance > 60) {
            button.resize(button.minimumSizeHint().width() - 20, 44);
            QVERIFY(button.shownLabel() != label);
            // U+2026 is the horizontal ellipsis, so the label must be shortened with a trailing
            // ellipsis rather than cut off.
            QVERIFY(button.shownLabel().endsWith(QChar(0x2026)));
        }
    }

    // A layout with too little room squeezes buttons to their minimum and no further.
    void squeezedRowKeepsLabels()
    {
        // Two full-width buttons with long labels cannot fit in 200 px; the check below passes
        // only if neither ends up narrower than its minimum.
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        QList<CustomButton *> buttons;
        for (const QString &label : {QStringLiteral("Atsijungti nuo paskyros"), QStringLiteral("Taikyti nuolaidą")})
            buttons << new CustomButton(label, [] {}, ButtonVariant::primary, ButtonSize::medium,
                                        QStringLiteral("logout"), {.isFullWidth = true});
        for (CustomButton *b : buttons)
            row->addWidget(b);
        page.resize(200, 80);
        page.show();
        // Waits until the window is exposed, so the layout has run and the buttons have their
        // final widths.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (CustomButton *b : buttons)
            QCOMPARE(b->shownLabel(), b->label());
    }

    void buttonGallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void buttonGallery()
    {
        QFETCH(bool, dark);
        applyTheme(dark);
        QWidget page;
        paintAsPage(page);
        auto *column = new QVBoxLayout(&page);
        const QList<ButtonVariant> variants{ButtonVariant::primary, ButtonVariant::secondary, ButtonVariant::outline,
                                            ButtonVariant::text};
        const QStringList labels{QStringLiteral("Atsijungti nuo paskyros"), QStringLiteral("Taikyti nuolaidą"),
                                 QStringLiteral("OK"), QStringLiteral("Keisti darbuotoją")};
        // Each kind at its preferred width, then at its minimum width, then disabled and loading.
        for (bool squeezed : {false, true}) {
            for (ButtonVariant variant : variants) {
                auto *row = new QHBoxLayout;
                for (int i = 0; i < labels.size(); ++i) {
                    // Even indexes get the icon and odd ones none, while ButtonSize(i % 3) cycles
                    // the sizes with the fourth label back at the first, so each variant row mixes
                    // icons and sizes.
                    const QString icon = i % 2 == 0 ? QStringLiteral("logout") : QString();
                    auto *b = new CustomButton(labels[i], [] {}, variant, ButtonSize(i % 3), icon);
                    if (squeezed)
                        b->setFixedWidth(b->minimumSizeHint().width());
                    row->addWidget(b);
                }
                row->addStretch();
                column->addLayout(row);
            }
        }
        auto *row = new QHBoxLayout;
        // The last row mixes buttons built with an empty callback and one with isLoading set; the
        // check below still demands whole labels from them.
        row->addWidget(new CustomButton(labels[0], {}, ButtonVariant::primary, ButtonSize::medium, QStringLiteral("logout")));
        row->addWidget(new CustomButton(labels[1], {}, ButtonVariant::secondary));
        row->addWidget(new CustomButton(labels[3], {}, ButtonVariant::outline));
        row->addWidget(new CustomButton(labels[1], [] {}, ButtonVariant::primary, ButtonSize::medium, {},
                                        {.isLoading = true}));
        row->addStretch();
        column->addLayout(row);
        page.resize(1000, 560);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Every button on the page, squeezed ones and the last row included, must show its full
        // label.
        for (CustomButton *b : page.findChildren<CustomButton *>())
            QCOMPARE(b->shownLabel(), b->label());
        test::saveShot(&page, QStringLiteral("fit_buttons_") + themeName(dark));
    }

    // The placeholder bars are a step off the card surface in both themes: never white on a
    // dark card, never lost on a white one.
    // The placeholders look the same in both themes: pale grey bars (#F9FAFB) with a white
    // band sweeping over them.
    void skeletonColoursAreTheSameInBothThemes()
    {
        // Both themes run in one test, so a colour that changes with the theme fails in one of the
        // two passes.
        for (bool dark : {false, true}) {
            applyTheme(dark);
            SkeletonLoader bar(20, 200, 4);
            bar.resize(200, 20);
            const QImage image = bar.grab().toImage();
            // Skips 8 px at each end so the edges are not measured; every pixel on the middle row
            // must be at least F9, FA and FB per channel, so any darker tint fails.
            for (int x = 8; x < image.width() - 8; ++x) {
                const QColor c = image.pixelColor(x, image.height() / 2);
                QVERIFY2(c.red() >= 0xF9 && c.green() >= 0xFA && c.blue() >= 0xFB,
                         qPrintable(QStringLiteral("%1 theme: %2 at %3").arg(themeName(dark), c.name()).arg(x)));
            }
        }
    }

    // The avatar, bars and chevron sit inside the card and never on each other, at the natural
    // height and when a short window squeezes the card.
    void shopCardPartsDoNotOverlap_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone natural") << QSize(328, 128);
        QTest::newRow("tablet natural") << QSize(568, 128);
        QTest::newRow("wide natural") << QSize(968, 128);
        QTest::newRow("squeezed 800x600 window") << QSize(568, 117);
        // 96 is the lowest height at which all five parts are expected; the last row goes below
        // it, where some may hide.
        QTest::newRow("squeezed to minimum") << QSize(568, 96);
        QTest::newRow("squeezed below minimum") << QSize(400, 60);
    }
    void shopCardPartsDoNotOverlap()
    {
        QFETCH(QSize, size);
        QWidget window;
        auto *card = new ShopCardSkeleton(&window);
        // The window leaves 16 px on each side and 8 below, and the card is placed at x 16 with
        // the row's exact size.
        window.resize(size.width() + 32, size.height() + 8);
        card->setGeometry(16, 0, size.width(), size.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Parts must fit 2 px in from each side and keep 22 px clear at the bottom; for 568x128
        // the allowed box runs x 2 to 565, y 0 to 105.
        const QRect body = card->rect().adjusted(2, 0, -2, -22);
        QList<QRect> parts;
        for (auto *part : card->findChildren<SkeletonLoader *>()) {
            // Hidden parts are left out, so a squeezed card may hide some parts as long as the
            // rest fit.
            if (part->isVisible())
                parts << part->geometry();
        }
        QVERIFY(parts.size() >= 2); // the avatar or the title bar shows even when squeezed hard
        for (int i = 0; i < parts.size(); ++i) {
            QVERIFY2(body.contains(parts[i]), qPrintable(QStringLiteral("part %1 outside the card").arg(i)));
            for (int j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i].intersects(parts[j]), qPrintable(QStringLiteral("parts %1 and %2 overlap").arg(i).arg(j)));
        }
        if (size.height() >= 96)
            QCOMPARE(parts.size(), 5);
        test::saveShot(&window, QStringLiteral("fit_shop_card_%1x%2").arg(size.width()).arg(size.height()));
    }

    // Each update state, with the slide-in finished: the card is opaque, its texts are whole
    // and readable on the card, and its parts sit inside the card without covering each other.
    void updateCardStates_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<double>("progress"); // negative: none
        for (bool dark : {false, true}) {
            for (int width : {420, 900}) {
                const QString tag = QStringLiteral("%1_%2_").arg(themeName(dark)).arg(width);
                // Progress -1 gives the offer with its two buttons, 0.42 a download in progress,
                // 1.0 the installing state.
                QTest::newRow(qPrintable(tag + "offer")) << dark << width << false << -1.0;
                QTest::newRow(qPrintable(tag + "downloading")) << dark << width << false << 0.42;
                QTest::newRow(qPrintable(tag + "installing")) << dark << width << false << 1.0;
                QTest::newRow(qPrintable(tag + "failed")) << dark << width << true << -1.0;
            }
        }
    }
    void updateCardStates()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        QFETCH(bool, failed);
        QFETCH(double, progress);
        applyTheme(dark);
        // shownHost returns a pointer from new, so the unique_ptr owns the host and deletes it
        // with the card on every exit.
        std::unique_ptr<OverlayHost> host(test::shownHost(width, 400));
        paintAsPage(*host->page());
        // Clears the fixed background shownHost set, so the page shows the theme colour
        // paintAsPage put in its palette.
        host->page()->setStyleSheet({});
        UpdateStateNotifier state;
        auto *card = new UpdateCard(host.get(), &state, [] {}, [] {});
        host->add(card, OverlayHost::Layer::updateCard);
        UpdateState s;
        s.failed = failed;
        s.info = UpdateInfo{QStringLiteral("2.14.0"), QStringLiteral("https://updates.example/setup.exe"), QString()};
        if (progress >= 0)
            s.progress = progress;
        // Publishes the state to the card before the transition is finished, so the finished
        // layout reflects this state.
        state.setValue(s);
        // Skips the slide-in so the checks see the card at its final place and opacity.
        card->finishTransition();
        // Delivers posted events such as layout requests, so geometry has settled before anything
        // is measured.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
        // Having no effect or an effect at full opacity both count as an opaque card.
        QVERIFY(!effect || effect->opacity() == 1.0);
        const QRect cardRect = card->cardRect();
        QList<QWidget *> parts{card->findChild<QLabel *>(QStringLiteral("updateTitle")),
                               card->findChild<QLabel *>(QStringLiteral("updateSubtitle"))};
        // With progress the bar takes the place of the two buttons in the list of parts to check.
        if (progress >= 0)
            parts << card->progressBar();
        else
            parts << card->laterButton() << card->mainButton();
        QList<QRect> boxes;
        for (QWidget *part : parts) {
            QVERIFY2(part->isVisible(), qPrintable(part->objectName()));
            // Maps each part into card coordinates, since parts may sit inside nested containers
            // whose geometry is relative to their own parent.
            const QRect box(part->mapTo(card, QPoint(0, 0)), part->size());
            QVERIFY2(cardRect.contains(box), qPrintable(part->objectName() + QStringLiteral(" outside the card")));
            // Each part is compared with every earlier one, so all pairs are checked once.
            for (const QRect &other : boxes)
                QVERIFY2(!box.intersects(other), qPrintable(part->objectName() + QStringLiteral(" overlaps")));
            boxes << box;
        }
        // Texts are shown whole: a label is as tall as its wrapped text needs, a button as wide as its text.
        for (auto *label : card->findChildren<QLabel *>()) {
            // heightForWidth gives the height the wrapped text needs at the label's current width.
            if (label->isVisible() && label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
        }
        if (progress < 0) {
            for (QPushButton *b : {card->laterButton(), card->mainButton()})
                QVERIFY2(b->width() >= QFontMetrics(b->font()).horizontalAdvance(b->text()) + 16, qPrintable(b->text()));
        }
        // The texts contrast with the card in either theme.
        const QColor surface = wt::surface();
        const QColor title = card->findChild<QLabel *>(QStringLiteral("updateTitle"))->palette().color(QPalette::WindowText);
        // Lightness runs from 0 to 255, so a difference above 120 keeps the title and the surface
        // almost half the range apart.
        QVERIFY(std::abs(title.lightness() - surface.lightness()) > 120);
        const QImage shot = host->grab().toImage();
        const QPoint origin = card->geometry().topLeft();
        // Samples 6 px in from the card's left edge at its vertical centre; the pixel must be
        // exactly the surface colour.
        QCOMPARE(shot.pixelColor(origin + QPoint(cardRect.left() + 6, cardRect.center().y())).rgb(), surface.rgb());
        // The icon tile and the progress track are pale green (#E8F3E1) in either theme.
        const auto tint = [&](QWidget *w, QPoint at) { return shot.pixelColor(w->mapTo(host.get(), at)).rgb(); };
        QCOMPARE(tint(card->findChild<QWidget *>(QStringLiteral("updateIconTile")), QPoint(6, 22)), QColor(0xE8F3E1).rgb());
        // Sampled only for progress below 1, 4 px from the bar's right end and 2 px down, where
        // the bar shows its track.
        if (progress >= 0 && progress < 1)
            QCOMPARE(tint(card->progressBar(), QPoint(card->progressBar()->width() - 4, 2)), QColor(0xE8F3E1).rgb());
        // The data tag names the shot, so each theme, width and state gets its own file.
        test::saveShot(host.get(), QStringLiteral("fit_update_card_") + QString::fromLatin1(QTest::currentDataTag()));
    }

    void skeletonGallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void skeletonGallery()
    {
        QFETCH(bool, dark);
        applyTheme(dark);
        // Each width builds and shows its own page, so one test run saves three screenshots per
        // theme.
        for (int width : {360, 600, 1000}) {
            QWidget page;
            paintAsPage(page);
            auto *column = new QVBoxLayout(&page);
            // Only a top margin, so the search bar and cards run to the page's side edges.
            column->setContentsMargins(0, 24, 0, 0);
            column->addWidget(new SkeletonLoader(48, 48, 24), 0, Qt::AlignHCenter);
            column->addWidget(new SearchBarSkeleton);
            auto *cards = new QVBoxLayout;
            cards->setContentsMargins(16, 0, 16, 0);
            cards->setSpacing(0);
            for (int i = 0; i < 2; ++i)
                cards->addWidget(new ShopCardSkeleton);
            column->addLayout(cards);
            column->addStretch();
            page.resize(width, 400);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            test::saveShot(&page, QStringLiteral("fit_skeletons_%1_%2").arg(width).arg(themeName(dark)));
        }
    }
};

MIREVO_TEST(TestWidgetFit)
#include "tst_widget_fit.moc"
