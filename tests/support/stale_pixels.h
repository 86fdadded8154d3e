#pragma once
// What a window shows after its last repaints against what a full repaint of it draws now:
// a repaint that missed part of a change (a card that shrank, its shadow left behind)
// leaves pixels on screen that no widget paints any more.
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace mirevo::test {

// The bounding box of the pixels of the top-level `window` that differ between what its
// backing store holds (the offscreen platform grabs the window from it) and a fresh render,
// outside `skip` (in window coordinates: a caret or anything else that blinks); empty when
// they agree.
inline QRect stalePixels(QWidget *window, const QRect &skip = QRect())
{
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
        return QRect(QPoint(0, 0), fresh.size());
    QRect stale;
    for (int y = 0; y < fresh.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(fresh.constScanLine(y));
        for (int x = 0; x < fresh.width(); ++x)
            if (a[x] != b[x] && !skip.contains(x, y))
                stale |= QRect(x, y, 1, 1);
    }
    return stale;
}

} // namespace mirevo::test
