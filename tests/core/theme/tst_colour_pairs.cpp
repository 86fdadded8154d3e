// The theme's colour pairs keep the legibility rule in both themes: text at least 4.5:1 on
// its ground, a control's edge or state at least 3:1, a disabled label at most half as
// distinct as the enabled one.
#include "screenshot.h"
#include "test_registry.h"

#include "core/theme/app_colors.h"
#include "core/theme/colour_pairs.h"
#include "features/pos/widgets/pos_pill.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <optional>

using namespace mirevo;

namespace {

std::optional<ColourPair> pairNamed(const QString &name)
{
    for (const ColourPair &p : colourPairs())
        if (p.name == name)
            return p;
    return std::nullopt;
}

} // namespace

class TestColourPairs : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { AppColors::brightness = Brightness::light; }

    void ratio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same colour") << QColor(0x65A949) << QColor(0x65A949) << 1.0;
        QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x767676) << 4.54;
        QTest::newRow("the dark band of old") << QColor(0x1F3A14) << QColor(0x1E3225) << 1.09;
    }
    void ratio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QCOMPARE(std::round(contrastRatio(a, b) * 100) / 100, ratio);
    }

    void pairsKeepTheRule_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        for (const bool dark : {false, true}) {
            AppColors::brightness = dark ? Brightness::dark : Brightness::light;
            for (const ColourPair &p : colourPairs())
                QTest::addRow("%s: %s", dark ? "dark" : "light", qPrintable(p.name)) << dark << p.name;
        }
        AppColors::brightness = Brightness::light;
    }
    void pairsKeepTheRule()
    {
        QFETCH(bool, dark);
        QFETCH(QString, name);
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        const std::optional<ColourPair> pair = pairNamed(name);
        QVERIFY(pair);
        QCOMPARE(pair->fore.alpha(), 255);
        QCOMPARE(pair->back.alpha(), 255);
        const double ratio = contrastRatio(pair->fore, pair->back);
        const QString shown = QStringLiteral("%1 on %2: %3:1").arg(pair->fore.name(), pair->back.name()).arg(ratio, 0, 'f', 2);
        switch (pair->rule) {
        case ColourPair::Rule::text:
            QVERIFY2(ratio >= 4.5, qPrintable(shown));
            break;
        case ColourPair::Rule::edge:
            QVERIFY2(ratio >= 3.0, qPrintable(shown));
            break;
        case ColourPair::Rule::disabled: {
            const std::optional<ColourPair> enabled = pairNamed(pair->enabledPair);
            QVERIFY2(enabled, qPrintable(pair->enabledPair));
            const double enabledRatio = contrastRatio(enabled->fore, enabled->back);
            QVERIFY2(ratio <= enabledRatio / 2, qPrintable(shown + QStringLiteral(", enabled %1:1").arg(enabledRatio, 0, 'f', 2)));
            // Dimmed, not gone: the label still reads as a word.
            QVERIFY2(ratio >= 1.8, qPrintable(shown));
            break;
        }
        }
    }

    // The selected till tab, focused from the keyboard, paints its pair: the inner ring in the
    // pair's first colour over a fill of its second (the outer ring, in the ink the tab is
    // filled with, cannot show on it).
    void selectedTabPaintsItsRingPair_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void selectedTabPaintsItsRingPair()
    {
        QFETCH(bool, dark);
        AppColors::brightness = dark ? Brightness::dark : Brightness::light;
        const std::optional<ColourPair> pair = pairNamed(QStringLiteral("focus ring on a selected till tab"));
        QVERIFY(pair);
        QWidget window;
        auto *tab = new PosPill(QStringLiteral("Suma"), false, true, QString(), &window);
        auto *other = new PosPill(QStringLiteral("Žaidimai"), false, false, QString(), &window);
        other->move(tab->sizeHint().width() + 8, 0);
        window.resize(400, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        other->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(other, Qt::Key_Backtab); // the keyboard brings the focus to the tab
        QCOMPARE(QApplication::focusWidget(), tab);
        const QImage painted = tab->grab().toImage();
        const int mid = painted.width() / 2;
        const qreal dpr = painted.devicePixelRatio();
        QCOMPARE(painted.pixelColor(mid, int(4 * dpr)), pair->fore); // the inner ring, above the label
        QCOMPARE(painted.pixelColor(mid, int(8 * dpr)), pair->back); // the fill inside it
        mirevo::test::saveShot(&window, QStringLiteral("till_tab_focus_ring_%1").arg(dark ? u"dark" : u"light"));
        // Without the keys on it the tab shows no ring.
        other->setFocus(Qt::OtherFocusReason);
        QCOMPARE(tab->grab().toImage().pixelColor(mid, int(4 * dpr)), pair->back);
    }
};

MIREVO_TEST(TestColourPairs)
#include "tst_colour_pairs.moc"
