#pragma once
// Counts the paint events of a widget and of everything inside it, what it holds when
// counting starts and what comes into it after: what a repaint elsewhere (a sheet over it)
// must not reach, and what a change made anew inside it paints.
#include <QChildEvent>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

namespace mirevo::test {

class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *root) { watch(root); }
    int count = 0;
    QStringList names; // what was painted, for a failure's message

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            names << watched->objectName() + QLatin1Char('/') + QString::fromLatin1(watched->metaObject()->className());
        } else if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
        }
        return false;
    }

private:
    void watch(QWidget *root)
    {
        // Installed again, a filter moves to the front and still counts once.
        root->installEventFilter(this);
        for (QWidget *w : root->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
};

} // namespace mirevo::test
