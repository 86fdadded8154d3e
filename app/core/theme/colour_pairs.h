#pragma once
// The colour pairs the screens put together, for the brightness in force: a text on its
// ground, a control's edge or state against what it stands on, a disabled label beside the
// enabled one. The rule they keep, in both themes: text at least 4.5:1, an edge or a state
// at least 3:1, a disabled label at most half as distinct as the enabled one. A screen that
// puts two theme colours together adds its pair here.
#include <QColor>
#include <QList>
#include <QString>

namespace mirevo {

struct ColourPair
{
    enum class Rule { text, edge, disabled };
    QString name;
    QColor fore;
    QColor back;
    Rule rule = Rule::text;
    QString enabledPair; // Rule::disabled: the name of the enabled control's pair
};

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// Every pair, read from AppColors as the current brightness gives them. A few pairs exist in
// one theme only: a colour that the dark theme changes for legibility, and a light line that
// marks a control on dark ground.
QList<ColourPair> colourPairs();

} // namespace mirevo
