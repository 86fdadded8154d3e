#pragma once
// A row of items that wraps onto further lines when the width runs out (chips, tags).
#include <QLayout>
#include <QList>

namespace mirevo {

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    // Spreads the items of a line apart to its full width (a line of one item stays at
    // the start).
    void setSpaceBetween(bool on) { m_spaceBetween = on; invalidate(); }

private:
    // Lays the items out in `rect` (or only measures); answers the height used.
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
    bool m_spaceBetween = false;
};

} // namespace mirevo
