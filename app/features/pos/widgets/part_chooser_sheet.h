#pragma once
// The sheet that asks which purchase part a typed amount is booked to. Closes its adaptive
// sheet with the chosen row's index; Esc (handled by the sheet) chooses nothing.
#include "features/pos/pos_dialogs.h"

#include <QWidget>

class QAbstractButton;

namespace mirevo {

class PartChooserSheet : public QWidget
{
    Q_OBJECT
public:
    explicit PartChooserSheet(PartChoiceRequest request, QWidget *parent = nullptr);

    int selected() const { return m_selected; }
    int rowCount() const { return int(m_rows.size()); }
    QAbstractButton *row(int index) const { return m_rows.value(index); }

    // Chooses a row: closes the sheet that holds this content with its index.
    void choose(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void select(int index);

    PartChoiceRequest m_request;
    QList<QAbstractButton *> m_rows;
    int m_selected = 0;
};

} // namespace mirevo
