#pragma once
// The sheet that asks which purchase part a typed amount is booked to. Closes its adaptive
// sheet with the chosen row's index; Esc (handled by the sheet) chooses nothing.
#include "features/pos/state/pos_dialogs.h"

#include <QWidget>

class QAbstractButton;

namespace mirevo {
class SheetRowList;
}

namespace mirevo {

class PartChooserSheet : public QWidget
{
    Q_OBJECT
public:
    explicit PartChooserSheet(PartChoiceRequest request, QWidget *parent = nullptr);

    int selected() const;
    int rowCount() const;
    QAbstractButton *row(int index) const;

    // Chooses a row: closes the sheet that holds this content with its index.
    void choose(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    PartChoiceRequest m_request;
    SheetRowList *m_list = nullptr;
};

} // namespace mirevo
