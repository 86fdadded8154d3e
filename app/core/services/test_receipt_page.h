#pragma once
// The printable test receipt: one continuous page of roll width, laid out in points and
// painted onto whatever device the print path hands in (a system printer, a PDF, an image).
#include <QColor>
#include <QList>
#include <QPageLayout>
#include <QString>

class QImage;
class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

namespace mirevo {

struct ReceiptFonts
{
    QString regularFamily;
    QString boldFamily;
};

struct ReceiptBlock
{
    enum class Kind { text, row, space, divider };
    Kind kind = Kind::text;
    QString text;      // text, or the left part of a row
    QString rightText; // the right part of a row
    bool bold = false;
    double size = 12;  // points
    Qt::Alignment align = Qt::AlignLeft;
    QColor color = Qt::black;
    double opacity = 1.0;
    double space = 0;  // points, for a space block

    static ReceiptBlock line(QString text, double size, bool bold = false, Qt::Alignment align = Qt::AlignLeft)
    {
        ReceiptBlock b;
        b.text = std::move(text);
        b.size = size;
        b.bold = bold;
        b.align = align;
        return b;
    }
    static ReceiptBlock row(QString left, QString right, double size)
    {
        ReceiptBlock b;
        b.kind = Kind::row;
        b.text = std::move(left);
        b.rightText = std::move(right);
        b.size = size;
        return b;
    }
    static ReceiptBlock gap(double points)
    {
        ReceiptBlock b;
        b.kind = Kind::space;
        b.space = points;
        return b;
    }
    static ReceiptBlock divider()
    {
        ReceiptBlock b;
        b.kind = Kind::divider;
        return b;
    }
};

class TestReceiptPage
{
public:
    static constexpr double kWidth80mm = 226.772;   // points
    static constexpr double kWidth58mm = 164.409;
    static constexpr double kPageMargin = 11.339;   // 4 mm on every side
    static constexpr double kInnerMargin = 16;
    static constexpr double kDividerThickness = 1;

    TestReceiptPage(double pageWidthPt, ReceiptFonts fonts, QList<ReceiptBlock> blocks);

    double pageWidthPt() const { return m_width; }
    // Width of the text column: the page less both margins.
    double contentWidthPt() const { return m_width - 2 * kPageMargin - 2 * kInnerMargin; }
    // Height of the whole page: the content as laid out, with both margins. A roll has no
    // fixed page height, so the page is made exactly as tall as the receipt.
    double pageHeightPt() const;
    QPageLayout pageLayout() const;
    const QList<ReceiptBlock> &blocks() const { return m_blocks; }
    const ReceiptFonts &fonts() const { return m_fonts; }

    // Paints into a device set up with pageLayout() (QPrinter, QPdfWriter). Throws
    // std::runtime_error when painting cannot begin.
    void print(QPagedPaintDevice *device) const;
    // The page as a picture at the given resolution (white paper, margins included).
    QImage toImage(double dpi) const;

private:
    // Lays out and optionally paints, in device pixels of a device with the given dpi,
    // from the top-left corner of the printable area; returns the content height in points.
    double paint(QPainter *painter, QPaintDevice *device) const;

    double m_width;
    ReceiptFonts m_fonts;
    QList<ReceiptBlock> m_blocks;
};

} // namespace mirevo
