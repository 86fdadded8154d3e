#pragma once
// The variant choice of a catalogue product: the product's name, then one row per variant
// with its label and price. A tap closes the adaptive sheet with the row's index.
#include "features/pos/state/pos_dialogs.h"

#include <QWidget>

class QAbstractButton;

namespace mirevo {

class VariantSheet : public QWidget
{
    Q_OBJECT
public:
    // `maxHeight`: the sheet's content stays within it (three quarters of the window).
    VariantSheet(VariantChoiceRequest request, int maxHeight, QWidget *parent = nullptr);

    int rowCount() const { return int(m_rows.size()); }
    QAbstractButton *row(int index) const { return m_rows.value(index); }
    void choose(int index);

private:
    QList<QAbstractButton *> m_rows;
};

} // namespace mirevo
