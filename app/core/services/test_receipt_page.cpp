/*
 * Lays out a receipt as a list of blocks (space, divider, wrapped text, left/right row) on a roll
 * of fixed width and outputs it to a printer or an image. paint() walks the blocks top to bottom,
 * advancing y in device pixels, and returns the height in points; with no painter it only
 * measures. pageHeightPt() runs that measuring pass on a high-resolution image, and pageLayout()
 * turns the result into a page exactly as tall as the content. print() and toImage() set up their
 * device and then call paint() to draw.
 */
#include "core/services/test_receipt_page.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>

#include <stdexcept>

namespace mirevo {

namespace {

QFont fontFor(const ReceiptFonts &fonts, const ReceiptBlock &b, QPaintDevice *device)
{
    QFont f(b.bold ? fonts.boldFamily : fonts.regularFamily);
    f.setWeight(b.bold ? QFont::Bold : QFont::Normal);
    f.setPointSizeF(b.size);
    f.setHintingPreference(QFont::PreferNoHinting); // the same line breaks on paper and screen
    // Binding the font to the device makes its metrics follow that device's resolution, so
    // measuring and drawing wrap text at the same places.
    return QFont(f, device);
}

// A device only to measure with: metrics follow its resolution, like the printer's.
QImage measuringDevice()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    // 1200 dots per inch expressed per metre, about 47244.
    const int dpm = int(1200 / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
}

} // namespace

TestReceiptPage::TestReceiptPage(double pageWidthPt, ReceiptFonts fonts, QList<ReceiptBlock> blocks)
    : m_width(pageWidthPt)
    , m_fonts(std::move(fonts))
    , m_blocks(std::move(blocks))
{
}

double TestReceiptPage::paint(QPainter *painter, QPaintDevice *device) const
{
    // At 72 dpi k is 1; at 1200 dpi it is about 16.67, so every point size and margin is scaled by
    // k.
    const double k = device->logicalDpiY() / 72.0; // device pixels per point
    const double left = kInnerMargin * k;
    const double width = contentWidthPt() * k;
    double y = kInnerMargin * k;
    for (const ReceiptBlock &b : m_blocks) {
        switch (b.kind) {
        case ReceiptBlock::Kind::space:
            y += b.space * k;
            break;
        case ReceiptBlock::Kind::divider:
            // A null painter means a measuring pass: nothing is drawn, but y still advances by the
            // same amounts as when drawing.
            if (painter)
                painter->fillRect(QRectF(left, y, width, kDividerThickness * k), QColor(0x9E, 0x9E, 0x9E));
            y += kDividerThickness * k;
            break;
        case ReceiptBlock::Kind::text: {
            const QFont font = fontFor(m_fonts, b, device);
            const QFontMetricsF fm(font, device);
            const int flags = int(b.align) | Qt::AlignTop | Qt::TextWordWrap;
            // A box a million pixels tall lets the text wrap to the full width without being cut
            // off, so the height of the box is the wrapped height.
            const QRectF box = fm.boundingRect(QRectF(0, 0, width, 1e6), flags, b.text);
            // An empty text still takes one line of height.
            const double h = std::max(box.height(), fm.height());
            if (painter) {
                painter->save();
                painter->setFont(font);
                painter->setPen(b.color);
                painter->setOpacity(b.opacity);
                painter->drawText(QRectF(left, y, width, h), flags, b.text);
                painter->restore();
            }
            y += h;
            break;
        }
        case ReceiptBlock::Kind::row: {
            const QFont font = fontFor(m_fonts, b, device);
            const QFontMetricsF fm(font, device);
            const double h = fm.height();
            if (painter) {
                painter->save();
                painter->setFont(font);
                painter->setPen(b.color);
                painter->drawText(QRectF(left, y, width, h), Qt::AlignLeft | Qt::AlignTop, b.text);
                painter->drawText(QRectF(left, y, width, h), Qt::AlignRight | Qt::AlignTop, b.rightText);
                painter->restore();
            }
            y += h;
            break;
        }
        }
    }
    y += kInnerMargin * k;
    // Dividing by k gives points, so the height does not depend on the device's resolution.
    return y / k;
}

double TestReceiptPage::pageHeightPt() const
{
    QImage device = measuringDevice();
    // The page margins are added above and below the content.
    return paint(nullptr, &device) + 2 * kPageMargin;
}

QPageLayout TestReceiptPage::pageLayout() const
{
    // Millimetres: a size in points is rounded to whole points, which would widen the roll.
    const double mmPerPt = 25.4 / 72.0;
    const QPageSize size(QSizeF(m_width * mmPerPt, pageHeightPt() * mmPerPt), QPageSize::Millimeter,
                         QStringLiteral("Receipt roll"), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait,
                       QMarginsF(kPageMargin, kPageMargin, kPageMargin, kPageMargin), QPageLayout::Point);
}

void TestReceiptPage::print(QPagedPaintDevice *device) const
{
    // A device that refuses the custom size stops printing before anything is painted.
    if (!device->setPageLayout(pageLayout()))
        throw std::runtime_error("the printer does not take the receipt's page size");
    QPainter painter;
    if (!painter.begin(device))
        throw std::runtime_error("cannot paint on the printer");
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, device);
    if (!painter.end())
        throw std::runtime_error("the printer did not take the page");
}

QImage TestReceiptPage::toImage(double dpi) const
{
    const double k = dpi / 72.0;
    // Adding 0.5 rounds to the nearest pixel: a 204 pt roll at 144 dpi (k = 2) gives 408 pixels.
    QImage image(QSize(int(m_width * k + 0.5), int(pageHeightPt() * k + 0.5)), QImage::Format_ARGB32);
    const int dpm = int(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // This shifts the content by the page margin, which the printer applies through the layout's
    // margins.
    painter.translate(kPageMargin * k, kPageMargin * k);
    paint(&painter, &image);
    painter.end();
    return image;
}

} // namespace mirevo
