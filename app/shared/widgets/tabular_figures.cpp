#include "shared/widgets/tabular_figures.h"

#include <QFontInfo>
#include <QHash>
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

// What the pieces of figures measure in a font: a digit's cell, each digit's own advance
// and the runs between digits. Amounts are measured and drawn on every key of the till,
// many times a frame (size hints, eliding, drawing), always from the same few fonts and
// pieces: each is shaped once. Widgets alone use them, on the UI thread.
struct FontMeasures
{
    qreal cell = 0;
    qreal digit[10] = {};
    QHash<QString, qreal> runs;
};

FontMeasures &measuresOf(const QFont &font)
{
    static QHash<QFont, FontMeasures> byFont;
    auto it = byFont.find(font);
    if (it != byFont.end())
        return *it;
    // A bound far above what the app uses; a font used once more is measured again.
    if (byFont.size() > 64)
        byFont.clear();
    FontMeasures m;
    const QFontMetricsF fm(font);
    for (int d = 0; d < 10; ++d) {
        m.cell = std::max(m.cell, fm.horizontalAdvance(QChar::fromLatin1(char('0' + d))));
        m.digit[d] = fm.horizontalAdvance(QString(QChar::fromLatin1(char('0' + d))));
    }
    return *byFont.insert(font, m);
}

qreal runWidth(FontMeasures &m, const QFont &font, const QString &run)
{
    auto it = m.runs.find(run);
    if (it != m.runs.end())
        return *it;
    if (m.runs.size() > 256)
        m.runs.clear();
    return *m.runs.insert(run, QFontMetricsF(font).horizontalAdvance(run));
}

} // namespace

qreal digitCell(const QFont &font) { return measuresOf(font).cell; }

int lineHeight(const QFont &font)
{
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return std::min(QFontMetrics(font).height(), int(std::lround(1.2 * size)));
}

qreal width(const QFont &font, const QString &text)
{
    FontMeasures &m = measuresOf(font);
    qreal w = 0;
    forEachPiece(text, [&](const QString &piece, bool digit) { w += digit ? m.cell : runWidth(m, font, piece); });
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
    FontMeasures &m = measuresOf(font);
    const qreal cell = m.cell;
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
            painter.drawText(QPointF(x + (cell - m.digit[piece[0].unicode() - u'0']) / 2, baseline), piece);
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), piece);
            x += runWidth(m, font, piece);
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
