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

// `waitsForItsPage`: a notice that must be read (money at stake) waits under another page in
// front instead of closing (SheetOptions::waitsForItsPage). `cornerRadius`: the card's, where
// the dialog names its own (else the theme's dialog corners).
QCoro::Task<std::optional<int>> showMessageDialog(QWidget *context, QString title, QString text,
                                                 QList<DialogAction> actions, bool waitsForItsPage = false,
                                                 std::optional<int> cornerRadius = std::nullopt);

} // namespace mirevo
