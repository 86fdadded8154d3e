#pragma once
// The totals under the items list: one row per value the till computed (subtotal,
// discounts, points to receive, total), discount values in red, the total bold. Room for the
// discount rows is held under the subtotal, so that a key of the amount that brings a
// discount row or takes one away moves none of the other rows: the new row alone paints.
#include "features/pos/sale/sale_totals.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace mirevo {

class TotalsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TotalsPanel(QWidget *parent = nullptr);
    // Whether the panel's height changed (rows beyond the room held came or went); values
    // alone, and rows that come or go within the room held, are set in place.
    bool setRows(const QList<TotalRow> &rows);
    // Whether room for the discount rows is held while fewer are shown (a panel short of
    // height gives it up first). Whether the panel's height changed.
    bool holdRoom(bool hold);
    // The height of the room held and not taken by rows (0 when none is held).
    int heldRoom() const;
    // The room the panel would hold for the rows it shows, in the compact form or not.
    int roomToHold(bool compact) const;
    // Thinner dividers, for a short window. Whether the panel's height changed.
    bool setCompact(bool compact);
    // The panel's height without room held, in the compact form or not.
    int fullHeight(bool compact) const;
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
    RowWidgets _buildTotalRow(const TotalRow &row) const;
    void dropRow(RowWidgets &shown);
    void rebuild();
    // Sets the room held below the discount rows; whether the panel's height changed.
    bool fitRoom();
    void paintOverGround(const RowWidgets &shown) const;
    static int dividerHeight(bool compact);
    QVBoxLayout *m_col;
    QSpacerItem *m_room;
    bool m_hold = true;
    bool m_compact = false;
    std::function<QWidget *()> m_ground;
    QList<TotalRow> m_rows;
    QList<RowWidgets> m_shown; // in the order of m_rows
};

} // namespace mirevo
