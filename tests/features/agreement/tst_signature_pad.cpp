/*
 * Checks that SignaturePadController exports a drawing as a PNG data URL only when there is
 * something to export, that it clamps points to the pad size, and that the SignaturePad widget
 * turns drags, but not taps, into strokes. The decode helper turns an exported URL back into an
 * image so single pixels can be checked. Each test builds its own controller, so no state is
 * shared between them.
 */
#include "async_test.h"
#include "test_registry.h"

#include "features/agreement/signature_pad.h"

#include <QApplication>
#include <QCoroTask>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

using namespace mirevo;

namespace {

// The PNG inside a data URL, or a null image.
QImage decode(const std::optional<QString> &url)
{
    // Anything without this exact prefix, including a missing URL, decodes to a null image, so a
    // size comparison on it fails instead of crashing.
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url || !url->startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url->mid(prefix.size()).toLatin1()), "PNG");
}

} // namespace

class TestSignaturePad : public QObject
{
    Q_OBJECT
private slots:
    void emptyDrawingsExportNothing_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("new controller") << 0;
        // Two _start calls leave two strokes of one point each, and neither has a line to draw.
        QTest::newRow("only one-point strokes") << 1;
        QTest::newRow("cleared after drawing") << 2;
        QTest::newRow("drawn but the pad has no size") << 3;
    }
    void emptyDrawingsExportNothing()
    {
        QFETCH(int, shape);
        SignaturePadController c;
        // Shape 3 gets zero width, so its stroke exists but has no area to render into; every
        // other shape gets a 300 by 100 pad.
        c.setSize(shape == 3 ? QSizeF(0, 200) : QSizeF(300, 100));
        if (shape == 1) {
            c._start({10, 10});
            c._start({50, 50});
        } else if (shape == 2 || shape == 3) {
            c._start({10, 10});
            c._extend({60, 40});
            if (shape == 2)
                c.clear();
        }
        // Shape 3 still holds a stroke, so only the export, not isEmpty, is expected to report
        // nothing.
        if (shape != 3)
            QVERIFY(c.isEmpty());
        QVERIFY(!mirevo::test::awaitTask(c.toPngDataUrl()).has_value());
    }

    void exportIsTransparentAtTwiceTheSizeRoundedUp()
    {
        SignaturePadController c;
        // The export doubles the pad size and rounds up: 600.25 by 200 becomes 1200.5 by 400,
        // which gives 1201 by 400.
        c.setSize({600.25, 200});
        c._start({10, 50});
        c._extend({200, 50});
        c._start({300, 50}); // a second stroke, not joined to the first
        c._extend({500, 50});
        const auto url = mirevo::test::awaitTask(c.toPngDataUrl());
        QVERIFY(url.has_value());
        QVERIFY(!url->contains(u'\n'));
        const QImage image = decode(url);
        QCOMPARE(image.size(), QSize(1201, 400));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(2, 2)), 0);             // no pad surface in the image
        // Pad points scale by two: the first stroke, from x 10 to 200 at y 50, covers image x 20
        // to 400 at y 100; the gap covers 400 to 600 and the second stroke 600 to 1000.
        QCOMPARE(qAlpha(image.pixel(200, 100)), 255);       // on the first stroke
        QCOMPARE(qAlpha(image.pixel(500, 100)), 0);         // the gap between the strokes
        QVERIFY(qAlpha(image.pixel(800, 100)) > 200);       // on the second stroke
        // The mask drops the alpha byte so that only the stroke colour is compared.
        QCOMPARE(QColor(image.pixel(200, 100)).rgb() & 0xFFFFFF, QColor(0x111827).rgb() & 0xFFFFFF);
    }

    void positionsAreClampedToThePad()
    {
        SignaturePadController c;
        c.setSize({100, 80});
        // An _extend before any _start is ignored instead of starting a stroke.
        c._extend({5, 5}); // no stroke yet: nothing happens
        QVERIFY(c.strokes().isEmpty());
        // On a 100 by 80 pad each coordinate is clamped on its own: (-10, 40) becomes (0, 40),
        // (150, 120) becomes (100, 80) and (50, -3) becomes (50, 0).
        c._start({-10, 40});
        c._extend({150, 120});
        c._extend({50, -3});
        QCOMPARE(c.strokes().size(), 1);
        QCOMPARE(c.strokes().first(), (QList<QPointF>{{0, 40}, {100, 80}, {50, 0}}));
    }

    void dragsDrawAndTapsDoNot()
    {
        SignaturePadController c;
        SignaturePad pad(&c);
        pad.resize(400, 200);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        // Showing the widget pushes its size into the controller.
        QCOMPARE(c.size(), QSizeF(400, 200));
        // A click is a press and release with no move between them, and it must leave no stroke at
        // all, not even a one-point one.
        QTest::mouseClick(&pad, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(c.strokes().isEmpty());
        QVERIFY(c.isEmpty());
        QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(20, 20));
        // The move events are built by hand so that they report the left button as held, which
        // makes the pad treat them as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(120, 80), pad.mapToGlobal(QPointF(120, 80)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pad, &move);
        // x 600 lies outside the 400-wide pad, so this point is stored clamped to (400, 90).
        QMouseEvent out(QEvent::MouseMove, QPointF(600, 90), pad.mapToGlobal(QPointF(600, 90)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pad, &out);
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(600, 90));
        QCOMPARE(c.strokes().size(), 1);
        QCOMPARE(c.strokes().first(), (QList<QPointF>{{20, 20}, {120, 80}, {400, 90}}));
        QVERIFY(!c.isEmpty());
    }
};

MIREVO_TEST(TestSignaturePad)
#include "tst_signature_pad.moc"
