#include "test_registry.h"

#include "fake_clock.h"
#include "games_world.h"

#include "features/games/stamp_appearance.h"
#include "features/games/stamp_game_widget.h"

#include <QFontInfo>
#include <QPainter>
#include <QSet>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

Json j(const char *text) { return Json::parse(text); }

// The slot glyph of `name` in black on a clear 40-pixel box (the largest a slot draws).
QImage glyphImage(const QString &name, bool filled)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    stamp_appearance::paintStampGlyph(p, QRectF(0, 0, 40, 40), name, filled, Qt::black);
    return image;
}

// Opaque pixels' worth of `image`, and of its difference from `other`.
double ink(const QImage &image, const QImage *other = nullptr)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += std::abs(qAlpha(image.pixel(x, y)) - (other ? qAlpha(other->pixel(x, y)) : 0)) / 255.0;
    return sum;
}

} // namespace

class TestStampAppearance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Localization::instance().setLanguage(QStringLiteral("en")); }

    void sizes_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("required");
        QTest::addColumn<double>("window");
        QTest::addColumn<int>("layout");
        QTest::addColumn<double>("slot");
        QTest::newRow("no settings, wide window: 72") << "{}" << 8 << 1280.0 << int(StampLayout::horizontal) << 72.0;
        QTest::newRow("no settings, narrow window: 48") << "{}" << 8 << 300.0 << int(StampLayout::horizontal) << 48.0;
        QTest::newRow("two slots share the width") << "{}" << 2 << 200.0 << int(StampLayout::horizontal) << 52.0;
        QTest::newRow("no slots count as one") << "{}" << 0 << 150.0 << int(StampLayout::horizontal) << 70.0;
        QTest::newRow("grid, 4 columns, 400 wide") << R"({"layout":"grid","columns":4})" << 10 << 400.0 << int(StampLayout::grid) << 68.0;
        QTest::newRow("grid, 4 columns, 768 wide") << R"({"layout":"grid","columns":4})" << 10 << 768.0 << int(StampLayout::grid) << 80.0;
        QTest::newRow("grid, many columns: 40") << R"({"layout":"grid","columns":12})" << 10 << 400.0 << int(StampLayout::grid) << 40.0;
        QTest::newRow("grid without rows: wrap") << R"({"layout":"grid","rows":0})" << 8 << 1280.0 << int(StampLayout::horizontal) << 72.0;
        QTest::newRow("grid with negative columns: wrap") << R"({"layout":"grid","columns":-1})" << 8 << 300.0 << int(StampLayout::horizontal) << 48.0;
        QTest::newRow("vertical: 64 on a wide window") << R"({"layout":"vertical"})" << 5 << 1280.0 << int(StampLayout::vertical) << 64.0;
        QTest::newRow("vertical: 64 on a narrow one") << R"({"layout":"vertical"})" << 5 << 300.0 << int(StampLayout::vertical) << 64.0;
        QTest::newRow("unknown layout: wrap") << R"({"layout":"spiral"})" << 8 << 1280.0 << int(StampLayout::horizontal) << 72.0;
    }
    void sizes()
    {
        QFETCH(QString, settings);
        QFETCH(int, required);
        QFETCH(double, window);
        QFETCH(int, layout);
        QFETCH(double, slot);
        const StampArrangement a = stamp_appearance::arrangement(Json::parse(settings.toStdString()), required, window);
        QCOMPARE(int(a.layout), layout);
        QCOMPARE(a.slotSize, slot);
    }

    // The grid draws at most rows × columns slots, in rows of its column count.
    void gridCutsAtItsCells()
    {
        StampSlots row;
        row.resize(500, 100);
        StampSlots::Input in;
        in.required = 10;
        in.current = 3;
        in.settings = j(R"({"layout":"grid","rows":2,"columns":4})");
        in.windowWidth = 400;
        row.setInput(in);
        QCOMPARE(row.slotCount(), 8);
        const QList<QRectF> rects = row.slotRects(500);
        QCOMPARE(rects.size(), 8);
        QCOMPARE(rects[0].top(), rects[3].top());
        QVERIFY(rects[4].top() > rects[3].top());
        QCOMPARE(rects[0].width(), 68.0);
        QCOMPARE(row.heightForWidth(500), 2 * (68 + 12));

        // Vertical: one column, whatever the width.
        in.settings = j(R"({"layout":"vertical"})");
        in.required = 3;
        row.setInput(in);
        const QList<QRectF> column = row.slotRects(500);
        QCOMPARE(column.size(), 3);
        QCOMPARE(column[0].left(), column[2].left());
        QCOMPARE(column[0].width(), 64.0);

        // No slots at all for a card that needs none.
        in.required = 0;
        row.setInput(in);
        QCOMPARE(row.slotRects(500).size(), 0);
        QCOMPARE(row.heightForWidth(500), 0);
    }

    // The backend's sizes are taken only up to what a sheet can show: at most ten columns,
    // ten rows and a hundred slots, however large the numbers (their product never
    // overflows), and a small card keeps its own.
    void backendSizesAreBoundToASheet_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<qint64>("required");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("columns");
        const qint64 huge = qint64(1) << 40;
        QTest::newRow("grid of 2^40 by 2^40")
            << QStringLiteral(R"({"layout":"grid","rows":%1,"columns":%1})").arg(huge) << huge << 100 << 10;
        QTest::newRow("grid of one row, 500 columns")
            << R"({"layout":"grid","rows":1,"columns":500})" << qint64(500) << 10 << 10;
        QTest::newRow("grid of 3 by 4 keeps its cells")
            << R"({"layout":"grid","rows":3,"columns":4})" << qint64(50) << 12 << 4;
        QTest::newRow("a million in a row") << "{}" << qint64(1'000'000) << 100 << 0;
        QTest::newRow("a million in a column") << R"({"layout":"vertical"})" << qint64(1'000'000) << 100 << 0;
        QTest::newRow("twelve in a row keep their count") << "{}" << qint64(12) << 12 << 0;
    }
    void backendSizesAreBoundToASheet()
    {
        QFETCH(QString, settings);
        QFETCH(qint64, required);
        QFETCH(int, drawn);
        QFETCH(int, columns);
        StampSlots card;
        StampSlots::Input in;
        in.required = required;
        in.current = required / 2;
        in.settings = Json::parse(settings.toStdString());
        in.windowWidth = 1280;
        card.setInput(in);
        QCOMPARE(card.slotCount(), drawn);
        if (columns > 0)
            QCOMPARE(card.arrangement().columns, columns);
        const QList<QRectF> rects = card.slotRects(512);
        QCOMPARE(rects.size(), drawn);
        for (const QRectF &r : rects)
            QVERIFY(r.left() >= 0 && r.right() <= 512);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sameAs"); // empty: the default pair
        QTest::newRow("capitals and dash") << "Fast-Food" << "fast_food";
        QTest::newRow("cafe is coffee") << "cafe" << "coffee";
        QTest::newRow("circle") << "Circle" << "circle";
        QTest::newRow("plain") << "star" << "star";
        QTest::newRow("not in the table") << "unicorn" << "";
        QTest::newRow("empty") << "" << "";
    }
    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, sameAs);
        const StampGlyphs got = stamp_appearance::iconGlyphs(name);
        if (sameAs.isEmpty()) {
            QVERIFY(got == stamp_appearance::defaultGlyphs());
        } else {
            QVERIFY(got == stamp_appearance::iconGlyphs(sameAs));
            QVERIFY(!(got == stamp_appearance::defaultGlyphs()));
        }
        QCOMPARE(stamp_appearance::_getStampIconData(name, true), got.filled);
        QCOMPARE(stamp_appearance::_getStampIconData(name, false), got.outline);
    }

    // Every name of the table has a filled and an outline glyph of its own in the bundled
    // font: the two forms differ, and no two names share a pair ("cafe" is "coffee").
    void iconTableIsComplete()
    {
        const QStringList names = stamp_appearance::iconNames();
        QCOMPARE(names.size(), 55);
        QCOMPARE(names.first(), QStringLiteral("coffee"));
        QCOMPARE(names.last(), QStringLiteral("library"));
        const QFont font = stamp_appearance::glyphFont(24);
        QCOMPARE(QFontInfo(font).family(), QString::fromLatin1(stamp_appearance::kIconFamily));
        const QFontMetrics fm(font);
        QSet<char32_t> seen;
        for (const QString &n : names) {
            const StampGlyphs g = stamp_appearance::iconGlyphs(n);
            QVERIFY2(fm.inFontUcs4(g.filled) && fm.inFontUcs4(g.outline), qPrintable(n));
            QVERIFY2(g.filled != g.outline, qPrintable(n));
            if (n == u"cafe")
                continue;
            QVERIFY2(!seen.contains(g.filled) && !seen.contains(g.outline), qPrintable(n));
            seen << g.filled << g.outline;
        }
    }

    // An empty slot never looks stamped: for every name of the table the empty slot's glyph
    // (the font's outline form) is drawn, and differs from the filled glyph.
    void emptySlotsShowOutlines()
    {
        QStringList names = stamp_appearance::iconNames();
        names << QStringLiteral("unicorn"); // the default pair
        for (const QString &n : std::as_const(names)) {
            const QImage filled = glyphImage(n, true);
            const QImage empty = glyphImage(n, false);
            const double filledInk = ink(filled);
            QVERIFY2(ink(empty) > 0.15 * filledInk, qPrintable(n));
            const double apart = ink(empty, &filled) / filledInk;
            // Two different drawings; how far apart is the font's (its pulse draws a line in
            // both forms, the colour of the slot tells them apart).
            QVERIFY2(apart > 0.01, qPrintable(n + QStringLiteral(": %1").arg(apart)));
            QVERIFY2(ink(empty) < filledInk, qPrintable(n)); // the outline has less ink than the filled form
        }
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("argb"); // empty: no colour
        QTest::newRow("six digits with #") << "#65A949" << "#ff65a949";
        QTest::newRow("six digits without #") << "c2410c" << "#ffc2410c";
        QTest::newRow("eight digits: alpha first") << "#80FF0000" << "#80ff0000";
        QTest::newRow("every # removed") << "##FF#0000" << "#ffff0000";
        QTest::newRow("five digits") << "#12345" << "";
        QTest::newRow("a letter beyond F") << "#12345G" << "";
        QTest::newRow("empty") << "" << "";
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QString, argb);
        const auto c = stamp_appearance::_parseColorString(text);
        QCOMPARE(c.has_value(), !argb.isEmpty());
        if (c)
            QCOMPARE(c->name(QColor::HexArgb), argb);
    }

    void greyscaleKeepsAlpha()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(255, 0, 0, 255));
        image.setPixel(1, 0, qRgba(0, 255, 0, 128));
        const QImage grey = stamp_appearance::greyscale(image);
        QCOMPARE(qRed(grey.pixel(0, 0)), 54);   // 0.2126 × 255
        QCOMPARE(qGreen(grey.pixel(0, 0)), 54);
        QCOMPARE(qAlpha(grey.pixel(1, 0)), 128);
        QCOMPARE(qBlue(grey.pixel(1, 0)), 182); // 0.7152 × 255
    }

    // Pictures of every layout on a stamp card in the sheet's width, for a person to look at.
    void layoutPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("game");
        QTest::addColumn<double>("window");
        QTest::newRow("horizontal") << "stamp_horizontal"
                                    << R"({"id":41,"status":"completed","stamps_required":8,"user_progress":{"current_step":3}})" << 1280.0;
        QTest::newRow("horizontal narrow") << "stamp_horizontal_narrow"
                                           << R"({"id":41,"status":"completed","stamps_required":8,"user_progress":{"current_step":5}})" << 360.0;
        QTest::newRow("vertical") << "stamp_vertical"
                                  << R"({"id":48,"status":"completed","stamps_required":4,"user_progress":{"current_step":1},"stamp_settings":{"layout":"vertical","stamp_icon":"leaf"}})"
                                  << 1280.0;
        QTest::newRow("grid") << "stamp_grid"
                              << R"({"id":42,"status":"completed","total_stamps":10,"user_progress":{"current_step":4},"stamp_settings":{"stamps_required":10,"layout":"grid","rows":2,"columns":5,"stamp_icon":"Fast-Food","punch_text":"A stamp for every breakfast","item_name_singular":"breakfasts"}})"
                              << 1280.0;
        QTest::newRow("no slots") << "stamp_zero" << R"({"id":50,"status":"completed","stamps_required":0})" << 1280.0;
    }
    void layoutPictures()
    {
        QFETCH(QString, name);
        QFETCH(QString, game);
        QFETCH(double, window);
        GamesWorld world;
        GameInputs in;
        in.gameData = Json::parse(game.toStdString());
        in.cardData = card9001();
        in.shopId = 1;
        auto *w = new StampGameWidget(in, world.host.page());
        w->setWindowWidthForTesting(window);
        w->setFixedWidth(window < 600 ? int(window) - 40 : 512);
        w->show();
        w->adjustSize();
        QCoreApplication::processEvents();
        QVERIFY(w->stampSlots()->slotCount() >= 0);
        if (in.gameData["stamps_required"] == 0) {
            QCOMPARE(w->stampSlots()->slotCount(), 0);
            QCOMPARE(w->state().figures().fraction(), 1.0);
        }
        saveShot(w, name);
    }

    // Custom images: a filled slot shows the filled picture, an empty one the empty picture
    // greyed; an address that does not answer falls back to the glyph.
    void customImages()
    {
        GamesWorld world;
        StampImages::instance().clearForTesting();
        GameInputs in;
        in.gameData = world.game(49, "9004");
        for (const char *key : {"stamp_custom_image", "filled_slot_image", "empty_slot_image"}) {
            QString url = QString::fromStdString(in.gameData["stamp_settings"][key].get<std::string>());
            in.gameData["stamp_settings"][key] = url.replace(QStringLiteral("{base}"), world.backend.baseUrl()).toStdString();
        }
        in.gameData["status"] = "completed"; // draw from the record, no progress call
        in.gameData["user_progress"]["completed"] = false;
        in.cardData = Json{{"id", 9004}};
        auto *w = new StampGameWidget(in, world.host.page());
        w->setFixedWidth(512);
        w->show();
        w->adjustSize();
        QVERIFY(w->stampSlots()->usesImages());
        QTRY_COMPARE(world.backend.countOf("GET", QStringLiteral("/game-images/cake.png")), 1);
        QTRY_COMPARE(world.backend.countOf("GET", QStringLiteral("/game-images/cake-empty.png")), 1);
        const QString filled = QString::fromStdString(in.gameData["stamp_settings"]["filled_slot_image"].get<std::string>());
        QTRY_VERIFY(StampImages::instance().status(filled) == StampImages::Status::ready);
        QCoreApplication::processEvents();
        saveShot(w, QStringLiteral("stamp_custom_images"));

        // Through the app's one HTTP client: an image whose answer does not come within its
        // 30 s (on the app's clock) counts as failed, and the slot shows the glyph.
        {
            FakeClock clock;
            const QString slow = world.backend.baseUrl() + QStringLiteral("/game-images/slow.png");
            world.backend.hold("GET", QStringLiteral("/game-images/slow.png"));
            QCOMPARE(StampImages::instance().status(slow), StampImages::Status::loading);
            QTRY_COMPARE(world.backend.heldCount(), 1);
            clock.advanceMs(29'999);
            QCoreApplication::processEvents();
            QCOMPARE(StampImages::instance().status(slow), StampImages::Status::loading);
            clock.advanceMs(1);
            QTRY_COMPARE(StampImages::instance().status(slow), StampImages::Status::failed);
            (void)world.backend.releaseHeld();
        }

        // Not a custom card without an image address: icons.
        in.gameData["stamp_settings"].erase("stamp_custom_image");
        ++in.revision;
        w->setInputs(in);
        QVERIFY(!w->stampSlots()->usesImages());

        // An address that fails shows the glyph in its place.
        in.gameData["stamp_settings"]["stamp_custom_image"] = world.backend.baseUrl().toStdString() + "/game-images/missing.png";
        in.gameData["stamp_settings"].erase("filled_slot_image");
        in.gameData["stamp_settings"].erase("empty_slot_image");
        ++in.revision;
        w->setInputs(in);
        const QString missing = QString::fromStdString(in.gameData["stamp_settings"]["stamp_custom_image"].get<std::string>());
        QTRY_VERIFY(StampImages::instance().status(missing) == StampImages::Status::failed);
        QCoreApplication::processEvents();
        saveShot(w, QStringLiteral("stamp_custom_images_failed"));
    }
};

MIREVO_TEST(TestStampAppearance)
#include "tst_stamp_appearance.moc"
