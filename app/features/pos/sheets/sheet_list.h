#pragma once
// The list a till sheet offers to choose from (purchase parts, parked sales, discounts): rows
// painted as cards, one of them highlighted for the keys, in a list that scrolls when long.
#include "shared/widgets/sheet_surface.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>

class QVBoxLayout;

namespace mirevo {

// A row of a sheet's list: a card, lit in the primary colour when checked (the highlighted
// row) and muted under the mouse. Checkable; its content is the layout the owner gives it.
class SheetRow : public QAbstractButton, public PlainInside
{
public:
    explicit SheetRow(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // Its face's colour, inside the rounded outline.
    std::optional<QColor> colorWithin(const QRect &area) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor face() const;
};

// The rows of a sheet, top to bottom, in a frameless scroll area over the sheet's own card.
// Rows added with addRow take part in the highlight; the sheet moves it from its keys.
class SheetRowList : public QScrollArea
{
public:
    // `objectName` names the scroll area, `listName` (when given) the widget holding the rows.
    explicit SheetRowList(const QString &objectName, QWidget *parent = nullptr, const QString &listName = QString());

    void addRow(QAbstractButton *row);
    // A row below the others that the highlight passes over (an action such as "remove").
    void addExtra(QWidget *widget);

    const QList<QAbstractButton *> &rows() const { return m_rows; }
    QAbstractButton *row(int index) const { return m_rows.value(index); }
    int count() const { return int(m_rows.size()); }
    int highlighted() const { return m_highlighted; }

    // Checks the row at `index` (kept within the list) and no other, and scrolls it into view.
    void highlight(int index);
    // The row `delta` steps from the highlighted one: round the ends when `wrap`, else held there.
    int step(int delta, bool wrap) const;
    // As tall as every row needs, up to `cap` pixels; a longer list scrolls.
    void fitHeight(int cap);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
    QList<QAbstractButton *> m_rows;
    int m_highlighted = 0;
};

} // namespace mirevo
