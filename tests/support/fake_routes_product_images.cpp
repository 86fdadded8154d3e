// Product pictures of the fake backend: "/media/products/<name>.png" answers a small PNG
// drawn from the name (the same name always gives the same picture), so the catalogue's
// pictures load from the backend itself; a name starting with "missing" answers 404.
#include "fake_backend.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace mirevo::test {

QByteArray productPicture(const QString &name)
{
    static QHash<QString, QByteArray> drawn;
    if (auto it = drawn.constFind(name); it != drawn.constEnd())
        return *it;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    const int hue = (quint8(hash[0]) * 360) / 256;
    const int shape = quint8(hash[1]) % 3;
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 320, 240);
    bg.setColorAt(0, QColor::fromHsv(hue, 60, 250));
    bg.setColorAt(1, QColor::fromHsv(hue, 110, 215));
    p.fillRect(image.rect(), bg);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(hue, 30, 255));
    p.drawEllipse(QPointF(160, 128), 92, 92); // a plate
    p.setBrush(QColor::fromHsv((hue + 25) % 360, 170, 200));
    switch (shape) {
    case 0:
        p.drawEllipse(QPointF(160, 128), 52, 52);
        break;
    case 1:
        p.drawRoundedRect(QRectF(112, 86, 96, 84), 18, 18);
        break;
    default:
        p.drawPolygon(QPolygonF({QPointF(160, 70), QPointF(218, 168), QPointF(102, 168)}));
        break;
    }
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    drawn.insert(name, png);
    return png;
}

} // namespace mirevo::test

MIREVO_FAKE_ROUTES(product_images)
{
    backend.on("GET", "/media/products/*", [](const mirevo::test::RecordedRequest &r) {
        const QString file = r.path.section(u'/', -1);
        if (!file.endsWith(QLatin1String(".png")) || file.startsWith(QLatin1String("missing")))
            return mirevo::test::FakeReply::text(404, "not found");
        return mirevo::test::FakeReply::text(200, mirevo::test::productPicture(file.chopped(4)), "image/png");
    });
}
