#pragma once
// The row of sale-discount pills under the till's amount: a caption, one pill per rule shown
// and, with more rules than fit, a pill that opens the picker. Reads the till state and
// repaints on its changes; holds nothing of the sale.
#include "features/pos/sale/sale_discount.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace mirevo {

class PosPill;
class PosScreenState;

class SaleDiscountPills : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 8; // between pills and between rows

    explicit SaleDiscountPills(PosScreenState &state, QWidget *parent = nullptr);

    QLabel *caption() const { return m_caption; }
    // The pills in order, the "more" pill last when there is one.
    QList<PosPill *> pills() const { return m_pills; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // Places the caption and the pills in wrapped rows; the height used.
    int arrange(int width, bool apply) const;

    QPointer<PosScreenState> m_state;
    QLabel *m_caption = nullptr;
    QList<PosPill *> m_pills;
    // The rule of each pill, in order; none for the "more" pill.
    QList<std::optional<SaleDiscount>> m_rules;
    bool m_arranged = false;
};

} // namespace mirevo
