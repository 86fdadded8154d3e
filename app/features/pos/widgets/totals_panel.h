#pragma once
// The totals under the items list: one row per value the till computed (subtotal,
// discounts, points to receive, total), discount values in red, the total bold.
#include "features/pos/sale/sale_totals.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace mirevo {

class TotalsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TotalsPanel(QWidget *parent = nullptr);
    // Whether the rows were made anew (other rows, so other heights); values alone are set in place.
    bool setRows(const QList<TotalRow> &rows);
    const QList<TotalRow> &rows() const { return m_rows; }
    // The shown value of a row by its id ("" when the row is not shown).
    QString valueOf(const QString &id) const;
    // The height the panel's last `count` rows take, with the space above them.
    int lastRowsHeight(int count) const;
    // The widget around the panel that paints the ground its values lie on: a value that
    // changes repaints itself alone (see posui::paintOverGround).
    void setGround(std::function<QWidget *()> ground);

protected:
    void changeEvent(QEvent *event) override;

private:
    // A row on screen: the divider above it (or none), its line and the line's value.
    struct RowWidgets
    {
        TotalRow row;
        QWidget *divider = nullptr;
        QWidget *line = nullptr;
        QLabel *value = nullptr;
    };
    static bool sameLook(const TotalRow &a, const TotalRow &b);
    static void setValue(RowWidgets &shown, const TotalRow &row);
    static void holdValueRoom(QLabel *value);
    static RowWidgets _buildTotalRow(const TotalRow &row);
    void dropRow(RowWidgets &shown);
    void rebuild();
    QVBoxLayout *m_col;
    std::function<QWidget *()> m_ground;
    QList<TotalRow> m_rows;
    QList<RowWidgets> m_shown; // in the order of m_rows
};

} // namespace mirevo
