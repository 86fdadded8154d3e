/*
 * Table-driven checks on how a screen width and a chosen mode resolve to a till layout and its
 * panel widths. Other checks cover which tabs each till type shows and what they hold, and when
 * quick keys sit in the side panel. The last ones cover which quick keys show an Alt hint and how
 * a JSON stat becomes a whole number. Each width row runs PosProfile::resolve and
 * PosLayout::forWidth together, so the mode's effect is seen only through the finished layout.
 */
#include "test_registry.h"

#include "features/pos/state/pos_layout.h"

#include <QTest>

using namespace mirevo;

// Lets PosLayoutKind serve as a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(PosLayoutKind)

class TestPosLayout : public QObject
{
    Q_OBJECT
private slots:
    void widths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<PosLayoutKind>("kind");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("amount");
        // The phone cut-off sits between 599 and 600; the phone layout has no side panel or amount
        // column, so both widths are 0.
        QTest::newRow("auto 599 phone") << 599.0 << "auto" << PosLayoutKind::phone << 0 << 0;
        QTest::newRow("auto 600 desk two-column") << 600.0 << "auto" << PosLayoutKind::twoColumn << 400 << 0;
        // In two-column layout, touch narrows the side panel from 400 to 360.
        QTest::newRow("touch 600") << 600.0 << "touch" << PosLayoutKind::twoColumn << 360 << 0;
        QTest::newRow("desk 1099") << 1099.0 << "desk" << PosLayoutKind::twoColumn << 400 << 0;
        // 1100 is where the wide layout begins, and both widths are at their smallest there.
        QTest::newRow("1100 minimums") << 1100.0 << "auto" << PosLayoutKind::wide << 380 << 340;
        // From the wide layout on, touch and desk give the same widths.
        QTest::newRow("touch 1100 same as desk") << 1100.0 << "touch" << PosLayoutKind::wide << 380 << 340;
        // At 1500 both widths fall between the 1100 minimums (380, 340) and the 2000 maximums
        // (520, 440).
        QTest::newRow("1500 shares") << 1500.0 << "auto" << PosLayoutKind::wide << 450 << 390;
        QTest::newRow("2000 maximums") << 2000.0 << "auto" << PosLayoutKind::wide << 520 << 440;
        // A forced mode wins over the width in both directions: phone on a 1920 screen, two-column
        // on a 400 one.
        QTest::newRow("phone forced at 1920") << 1920.0 << "phone" << PosLayoutKind::phone << 0 << 0;
        QTest::newRow("desk forced on 400") << 400.0 << "desk" << PosLayoutKind::twoColumn << 400 << 0;
    }
    void widths()
    {
        QFETCH(double, width);
        QFETCH(QString, mode);
        QFETCH(PosLayoutKind, kind);
        QFETCH(int, side);
        QFETCH(int, amount);
        // The profile is resolved from the same width as the layout, with only the mode field set.
        const PosLayout l = PosLayout::forWidth(width, PosProfile::resolve(width, {.mode = mode}));
        QCOMPARE(l.kind, kind);
        QCOMPARE(l.sidePanelWidth, side);
        QCOMPARE(l.amountColumnWidth, amount);
    }

    void tabsAndContent()
    {
        auto indices = [](const QString &type) {
            QList<int> out;
            for (const PosTab &t : _posTabs(type))
                out << t.index;
            return out;
        };
        QCOMPARE(indices(QStringLiteral("simple")), (QList<int>{0, 1, 2}));
        // A games till has no tab with index 0; the remaining indices keep their numbers rather
        // than being shifted down.
        QCOMPARE(indices(QStringLiteral("games")), (QList<int>{1, 2}));
        QCOMPARE(_posTabs(QStringLiteral("simple")).first().labelKey, QStringLiteral("pos.amount"));
        QCOMPARE(_posTabs(QStringLiteral("full")).first().labelKey, QStringLiteral("pos.products"));

        QCOMPARE(posTabContent(0, QStringLiteral("simple")), PosTabContent::amount);
        QCOMPARE(posTabContent(0, QStringLiteral("full")), PosTabContent::catalogue);
        // Tab index 0 still maps to the games content for a games till, even though its tab list
        // skips index 0.
        QCOMPARE(posTabContent(0, QStringLiteral("games")), PosTabContent::games);
        QCOMPARE(posTabContent(2, QStringLiteral("full")), PosTabContent::coupons);

        // The quick-keys panel only beside the amount entry of a simple till in the wide layout.
        const PosLayout wide = PosLayout::forWidth(1500, PosProfile::resolve(1500));
        const PosLayout two = PosLayout::forWidth(900, PosProfile::resolve(900));
        QVERIFY(quickKeysInPanel(wide, 0, QStringLiteral("simple")));
        QVERIFY(!quickKeysInPanel(wide, 1, QStringLiteral("simple")));
        QVERIFY(!quickKeysInPanel(wide, 0, QStringLiteral("full")));
        // Outside the wide layout the quick keys never go to the panel, even on a simple till's
        // amount tab.
        QVERIFY(!quickKeysInPanel(two, 0, QStringLiteral("simple")));
    }

    void altHintsAndWholeNumbers()
    {
        // On desk, quick keys 0 to 8 show an Alt hint and key 9 is the first without one.
        QVERIFY(quickKeyShowsAltHint(PosMode::desk, 0));
        QVERIFY(quickKeyShowsAltHint(PosMode::desk, 8));
        QVERIFY(!quickKeyShowsAltHint(PosMode::desk, 9));
        // Touch and phone show no hint even for the first key.
        QVERIFY(!quickKeyShowsAltHint(PosMode::touch, 0));
        QVERIFY(!quickKeyShowsAltHint(PosMode::phone, 0));

        QCOMPARE(statWholeNumber(Json(120)), 120);
        // A fractional number is cut toward zero: 12.9 gives 12.
        QCOMPARE(statWholeNumber(Json(12.9)), 12);
        // A numeric string is not parsed and gives 0, the same as a null value.
        QCOMPARE(statWholeNumber(Json("15")), 0);
        QCOMPARE(statWholeNumber(Json()), 0);
    }
};

MIREVO_TEST(TestPosLayout)
#include "tst_pos_layout.moc"
