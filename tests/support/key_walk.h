#pragma once
// A screen walked with the keyboard: keys go where the keyboard focus is (or to the active
// window), as a keyboard would send them, so Tab follows the real focus chain.
#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>

namespace mirevo::test {

inline void pressKey(int key)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!target)
        return;
    QTest::keyClick(target, Qt::Key(key), Qt::NoModifier);
    QCoreApplication::processEvents();
}

// Presses Tab until the focus lands on a widget `wanted` accepts; answers it, or nullptr when
// `most` presses did not reach one (the stops on the way in `stops`).
inline QWidget *tabUntil(const std::function<bool(QWidget *)> &wanted, QStringList *stops = nullptr, int most = 60)
{
    for (int i = 0; i < most; ++i) {
        pressKey(Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        if (stops && f)
            *stops << (f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName());
        if (f && wanted(f))
            return f;
    }
    return nullptr;
}

inline QWidget *tabUntilNamed(const QString &name, QStringList *stops = nullptr, int most = 60)
{
    return tabUntil([&](QWidget *w) { return w->objectName() == name && w->isVisible(); }, stops, most);
}

} // namespace mirevo::test
