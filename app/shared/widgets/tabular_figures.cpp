#include "shared/widgets/tabular_figures.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace mirevo {

namespace tabular {

namespace {

bool isFigure(QChar c) { return c >= u'0' && c <= u'9'; }

// Splits a text into single digits and runs of other characters (measured and drawn whole,
// with their kerning), in order.
template <typename Fn>
void forEachPiece(const QString &text, Fn &&piece)
{
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && !isFigure(text[i])) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart >= 0) {
            piece(text.mid(runStart, i - runStart), false);
            runStart = -1;
        }
        if (!end)
            piece(QString(text[i]), true);
    }
}

} // namespace

qreal digitCell(const QFont &font)
{
    const QFontMetricsF fm(font);
    qreal cell = 0;
    for (char d = '0'; d <= '9'; ++d)
        cell = std::max(cell, fm.horizontalAdvance(QChar::fromLatin1(d)));
    return cell;
}

int lineHeight(const QFont &font)
{
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return std::min(QFontMetrics(font).height(), int(std::lround(1.2 * size)));
}

qreal width(const QFont &font, const QString &text)
{
    const QFontMetricsF fm(font);
    const qreal cell = digitCell(font);
    qreal w = 0;
    forEachPiece(text, [&](const QString &piece, bool digit) { w += digit ? cell : fm.horizontalAdvance(piece); });
    return w;
}

QString elided(const QFont &font, const QString &text, qreal room)
{
    if (width(font, text) <= room)
        return text;
    const QString ellipsis(QChar(0x2026));
    for (qsizetype n = text.size() - 1; n > 0; --n) {
        const QString cut = text.left(n) + ellipsis;
        if (width(font, cut) <= room)
            return cut;
    }
    return width(font, ellipsis) <= room ? ellipsis : QString();
}

void draw(QPainter &painter, const QRectF &rect, Qt::Alignment align, const QString &text)
{
    const QFont font = painter.font();
    const QFontMetricsF fm(font);
    const qreal cell = digitCell(font);
    const qreal total = width(font, text);
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.right() - total;
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - total) / 2;
    qreal baseline = rect.top() + fm.ascent();
    if (align & Qt::AlignBottom)
        baseline = rect.bottom() - fm.descent();
    else if (align & Qt::AlignVCenter)
        baseline = rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();
    forEachPiece(text, [&](const QString &piece, bool digit) {
        if (digit) {
            painter.drawText(QPointF(x + (cell - fm.horizontalAdvance(piece)) / 2, baseline), piece);
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), piece);
            x += fm.horizontalAdvance(piece);
        }
    });
}

QSize figureLabelSizeHint(const QLabel *label)
{
    const QMargins m = label->contentsMargins();
    return {int(std::ceil(width(label->font(), label->text()))) + m.left() + m.right(),
            lineHeight(label->font()) + m.top() + m.bottom()};
}

void paintFigureLabel(QLabel *label)
{
    QPainter p(label);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(label->font());
    p.setPen(label->palette().color(label->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect r = label->contentsRect();
    draw(p, r, label->alignment(), elided(label->font(), label->text(), r.width()));
}

} // namespace tabular

} // namespace mirevo
