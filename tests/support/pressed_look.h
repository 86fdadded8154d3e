#pragma once
// How plainly a button's face changes when it is pressed: the contrast between the face at
// rest and held down, read inside its left padding where no label or icon is drawn. Leaves
// the button held; the caller releases it (and so clicks it).
#include "core/theme/colour_pairs.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QTest>

namespace mirevo::test {

// A press that changes the face less than this is not seen on a till's screen.
inline constexpr double kPlainPress = 1.4;

inline double pressContrast(QAbstractButton *button)
{
    const QPoint face(12, button->height() / 2);
    const QColor rest = button->grab().toImage().pixelColor(face);
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    const QColor down = button->grab().toImage().pixelColor(face);
    return contrastRatio(rest, down);
}

} // namespace mirevo::test
