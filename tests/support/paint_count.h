#pragma once
// Counts the paint events of a widget and of everything inside it when counting starts: what
// a repaint elsewhere (a sheet over it) must not reach.
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

namespace mirevo::test {

class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *root)
    {
        root->installEventFilter(this);
        for (QWidget *w : root->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
    int count = 0;
    QStringList names; // what was painted, for a failure's message

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            names << watched->objectName() + QLatin1Char('/') + QString::fromLatin1(watched->metaObject()->className());
        }
        return false;
    }
};

} // namespace mirevo::test
