#pragma once
// The list of the shop's parked sales, newest first: choosing a row closes the sheet with
// that sale to resume, its delete button closes it with the sale to delete. Up and Down move
// the selection and Enter resumes it; Esc (the sheet's) chooses nothing. Deleting takes the
// row's own button: a stray key never throws a sale away.
#include "features/pos/state/pos_dialogs.h"

#include <QVariantMap>
#include <QWidget>

class QAbstractButton;

namespace mirevo {

class SheetRowList;

class ParkedSalesSheet : public QWidget
{
    Q_OBJECT
public:
    // `windowHeight`: the window the sheet opens over; the list takes at most 70 % of it.
    explicit ParkedSalesSheet(ParkedSalesRequest request, int windowHeight = 800, QWidget *parent = nullptr);

    int rowCount() const;
    // Room for a name and a dated subtitle on one line each.
    QSize sizeHint() const override { return {480, QWidget::sizeHint().height()}; }
    QAbstractButton *row(int index) const;
    QAbstractButton *deleteButton(int index) const { return m_deletes.value(index); }
    int selected() const;

    // The sheet's value and back: {"id", "remove"}.
    static QVariant toValue(const ParkedSaleChoice &choice);
    static std::optional<ParkedSaleChoice> fromValue(const std::optional<QVariant> &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void finish(int index, bool remove);

    ParkedSalesRequest m_request;
    SheetRowList *m_list = nullptr; // none when nothing is parked
    QList<QAbstractButton *> m_deletes;
};

} // namespace mirevo
