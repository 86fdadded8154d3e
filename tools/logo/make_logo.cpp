// Paints the programme's logo images into app/assets/images (run by hand when the mark
// changes; the images are committed). The mark is a green rounded tile holding a white
// "M" drawn as one stroke whose middle dips into a star point; beside it the word "mirevo"
// in MirevoDisplay Bold (the app's display face), dark on the light image and near-white on the
// dark one.
//
//   g++ -std=c++20 -fPIC tools/logo/make_logo.cpp -o /tmp/make_logo $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/make_logo app/assets/images
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int kHeight = 168; // three times the tallest use (56 logical pixels)

void paintLogo(const QString &file, const QColor &word, const QString &family)
{
    QFont font(family);
    font.setPixelSize(int(kHeight * 0.56));
    font.setWeight(QFont::Bold);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setLetterSpacing(QFont::PercentageSpacing, 98);
    const QString name = QStringLiteral("mirevo");
    const QFontMetricsF metrics(font);
    const qreal gap = kHeight * 0.22;
    const int width = int(kHeight + gap + metrics.horizontalAdvance(name) + kHeight * 0.06);

    QImage image(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The tile.
    const QRectF tile(0, 0, kHeight, kHeight);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, QColor(0x7BC25C));
    fill.setColorAt(1, QColor(0x4E8F35));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, kHeight * 0.27, kHeight * 0.27);

    // The "M": two posts and a middle that dips to a point.
    const qreal s = kHeight;
    QPainterPath m;
    m.moveTo(s * 0.24, s * 0.74);
    m.lineTo(s * 0.24, s * 0.28);
    m.lineTo(s * 0.50, s * 0.60);
    m.lineTo(s * 0.76, s * 0.28);
    m.lineTo(s * 0.76, s * 0.74);
    QPen stroke(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPath(m);
    // A small spark above the dip: the reward.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFDE68A));
    p.drawEllipse(QPointF(s * 0.50, s * 0.24), s * 0.055, s * 0.055);

    // The word, on the tile's optical centre line.
    p.setPen(word);
    p.setFont(font);
    const qreal baseline = (kHeight + metrics.capHeight()) / 2.0 + kHeight * 0.02;
    p.drawText(QPointF(kHeight + gap, baseline), name);
    p.end();
    if (!image.save(file))
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("app/assets/fonts/MirevoDisplay-Bold.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "app/assets/fonts/MirevoDisplay-Bold.ttf is missing: run from the repository's root\n");
        return 1;
    }
    paintLogo(out + QStringLiteral("/logo_light.png"), QColor(0x0A0A0A), families.first());
    paintLogo(out + QStringLiteral("/logo_dark.png"), QColor(0xF2F5F3), families.first());
    return 0;
}
