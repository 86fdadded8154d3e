#pragma once
// The text of an input field the till's state holds; the view copies it into its widget.
#include <QString>

namespace mirevo {

struct TextController
{
    QString text;
    void clear() { text.clear(); }
};

} // namespace mirevo
