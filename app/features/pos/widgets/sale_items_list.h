#pragma once
// The sale's items: purchase lines (tap selects, right click opens the line menu, a red
// button removes), the confirmed manual amount, and cart lines that swipe away towards
// the start. It only draws rows the till computed and reports what was done to them.
#include "features/pos/sale/sale_totals.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mirevo {

class IconButton;

class SaleItemRowWidget : public QWidget
{
    Q_OBJECT
public:
    SaleItemRowWidget(const SaleItemRow &row, bool selected, QWidget *parent = nullptr);
    // Shows another row of the same kind (a new quantity, another index): repaints only when
    // what it draws changed. Returns whether its height changed.
    bool setRow(const SaleItemRow &row, bool selected);
    const SaleItemRow &row() const { return m_row; }
    bool isSelected() const { return m_selected; }
    IconButton *removeButton() const { return m_remove; }
    // Less padding, for a short window.
    void setCompact(bool compact);
    int heightFor(bool compact) const;
    // How far the row is dragged towards the start (cart rows), in pixels.
    int swipeOffset() const { return m_offset; }
    QSize sizeHint() const override;

signals:
    void tapped();
    void menuRequested(QPoint globalPos);
    void removeClicked();
    void swiped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString title() const;
    void nameAfterRow();
    SaleItemRow m_row;
    bool m_selected;
    IconButton *m_remove = nullptr;
    std::optional<int> m_pressX;
    int m_offset = 0;
    bool m_dragging = false;
    bool m_compact = false;
};

class SaleItemsList : public QWidget
{
    Q_OBJECT
public:
    explicit SaleItemsList(QWidget *parent = nullptr);

    // emptyNotice: nothing in the sale (no lines, no cart lines, no amount) – shows the notice.
    // Rows that stand for the same line keep their widgets and are set in place. Returns
    // whether the list's heights may have changed (rows came, went or moved, a row grew or
    // shrank, the notice came or went); texts and the selection set in place do not.
    bool setRows(const QList<SaleItemRow> &rows, std::optional<int> selectedLine, bool emptyNotice);
    QList<SaleItemRowWidget *> rowWidgets() const;
    SaleItemRowWidget *cartRow(const QString &identity) const;
    bool showsEmptyNotice() const;
    // The height that shows the last `count` rows whole (or the empty notice, which
    // stands for a list without rows), in the compact form or not.
    int heightForLastRows(int count, bool compact) const;
    // Lower rows, for a short window.
    void setCompact(bool compact);

signals:
    void lineTapped(int index);
    void lineMenuRequested(int index, QPoint globalPos);
    void lineRemoveClicked(int index);
    void cartLineSwiped(int index, const QString &identity);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SaleItemRowWidget *makeRow(const SaleItemRow &row, bool selected);
    QWidget *m_empty;
    QLabel *m_emptyIcon = nullptr;
    QColor m_emptyIconInk; // the colour m_emptyIcon was drawn in
    QLabel *m_emptyText = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_rows;
    QList<SaleItemRow> m_shown;
    std::optional<int> m_selected;
    bool m_followEnd = false; // rows were added: the newest stay in view
    bool m_compact = false;
};

} // namespace mirevo
