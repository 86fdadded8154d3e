#pragma once
// The totals under the items list: one row per value the till computed (subtotal,
// discounts, points to receive, total), discount values in red, the total bold.
#include "features/pos/sale/sale_totals.h"

#include <QWidget>

class QVBoxLayout;

namespace mirevo {

class TotalsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TotalsPanel(QWidget *parent = nullptr);
    void setRows(const QList<TotalRow> &rows);
    const QList<TotalRow> &rows() const { return m_rows; }
    // The shown value of a row by its id ("" when the row is not shown).
    QString valueOf(const QString &id) const;
    // The height the panel's last `count` rows take, with the space above them.
    int lastRowsHeight(int count) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QVBoxLayout *m_col;
    QList<TotalRow> m_rows;
};

} // namespace mirevo
