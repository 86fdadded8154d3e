#pragma once
// An in-window message dialog with a title, a text and buttons; completes with the index
// of the pressed button, none when dismissed.
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace mirevo {

struct DialogAction
{
    QString label;
    QColor color;
};

QCoro::Task<std::optional<int>> showMessageDialog(QWidget *context, QString title, QString text,
                                                 QList<DialogAction> actions);

} // namespace mirevo
