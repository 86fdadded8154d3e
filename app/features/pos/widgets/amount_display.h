#pragma once
// The till's amount box: the "amount" caption with the red discount line on the left, the
// sale amount large on the right (shrunk when it does not fit).
#include <QWidget>

namespace mirevo {

class AmountDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit AmountDisplay(QWidget *parent = nullptr);

    // The shown amount text ("€12.50") and the red line ("" hides it).
    void setValues(const QString &amountText, const QString &discountLine);
    void setPhone(bool phone);
    QString amountText() const { return m_amount; }
    QString discountLine() const { return m_discount; }
    // The pixel size the amount is drawn at for the current width.
    int amountPixelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The red line's text: a whole-sale discount shows the gross and its size, line
    // discounts the undiscounted total and what they took off. Empty without a discount.
    static QString discountLineFor(double saleAmount, double discountAmount, const double *grossAmount,
                                   const QString &discountSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF leftColumn() const;
    QString m_amount = QStringLiteral("€0.00");
    QString m_discount;
    bool m_phone = false;
};

} // namespace mirevo
