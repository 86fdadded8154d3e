/*
 * Paints a language's flag as horizontal colour bands, clipped to the rectangle with 3-pixel
 * rounded corners; the painter is saved and restored so the clip does not reach the caller.
 */
#include "core/theme/flags.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace mirevo::flags {

void paint(QPainter &p, const QRectF &r, const QString &languageCode)
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 3, 3);
    p.setClipPath(clip);
    if (languageCode == QLatin1String("lt")) {
        const double h = r.height() / 3;
        p.fillRect(QRectF(r.left(), r.top(), r.width(), h), QColor(0xFDB913));
        p.fillRect(QRectF(r.left(), r.top() + h, r.width(), h), QColor(0x006A44));
        p.fillRect(QRectF(r.left(), r.top() + 2 * h, r.width(), h), QColor(0xC1272D));
    } else {
        // Seven equal bands: the even ones (0, 2, 4, 6) are red over the white fill, and the
        // canton covers 45% of the width and the top four bands.
        const double h = r.height() / 7;
        p.fillRect(r, QColor(0xFFFFFF));
        for (int i = 0; i < 7; i += 2)
            p.fillRect(QRectF(r.left(), r.top() + i * h, r.width(), h), QColor(0xB22234));
        p.fillRect(QRectF(r.left(), r.top(), r.width() * 0.45, h * 4), QColor(0x3C3B6E));
    }
    p.restore();
}

} // namespace mirevo::flags
