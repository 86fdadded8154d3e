#include "shared/widgets/tabular_figures.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace mirevo {

namespace tabular {

namespace {

bool isFigure(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

qreal digitCell(const QFont &font)
{
    const QFontMetricsF fm(font);
    qreal cell = 0;
    for (char d = '0'; d <= '9'; ++d)
        cell = std::max(cell, fm.horizontalAdvance(QChar::fromLatin1(d)));
    return cell;
}

qreal width(const QFont &font, const QString &text)
{
    const QFontMetricsF fm(font);
    const qreal cell = digitCell(font);
    qreal w = 0;
    qsizetype runStart = -1; // a run of other characters is measured whole, with its kerning
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && !isFigure(text[i])) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart >= 0) {
            w += fm.horizontalAdvance(text.mid(runStart, i - runStart));
            runStart = -1;
        }
        if (!end)
            w += cell;
    }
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
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && !isFigure(text[i])) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart >= 0) {
            const QString run = text.mid(runStart, i - runStart);
            painter.drawText(QPointF(x, baseline), run);
            x += fm.horizontalAdvance(run);
            runStart = -1;
        }
        if (!end) {
            const QString digit(text[i]);
            painter.drawText(QPointF(x + (cell - fm.horizontalAdvance(digit)) / 2, baseline), digit);
            x += cell;
        }
    }
}

QSize figureLabelSizeHint(const QLabel *label)
{
    const QMargins m = label->contentsMargins();
    return {int(std::ceil(width(label->font(), label->text()))) + m.left() + m.right(),
            QFontMetrics(label->font()).height() + m.top() + m.bottom()};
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
