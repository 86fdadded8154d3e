#pragma once
// The till's keyboard shortcuts, one row per key: the keys in bold, then what they do.
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QWidget>

namespace mirevo {

class ShortcutsHelpDialog : public QWidget
{
    Q_OBJECT
public:
    // rows: the keys as shown, and the translation key of the description.
    explicit ShortcutsHelpDialog(const QList<QPair<QString, QString>> &rows, QWidget *parent = nullptr);

    static QCoro::Task<> show(QWidget *context, QList<QPair<QString, QString>> rows);
    QSize sizeHint() const override { return {480, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mirevo
