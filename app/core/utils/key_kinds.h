#pragma once
// What a key is, for the guards that tell a person's typing from a scanner's burst.
#include <QKeyEvent>
#include <QString>

namespace mirevo::key_kinds {

inline bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

inline bool isPrintable(const QKeyEvent *e)
{
    // Ctrl, Alt and Meta make a key a command (paste, quick keys), not text.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0).unicode() != 0x7F;
}

} // namespace mirevo::key_kinds
