#pragma once
// The side panel's payment block: the large pay button with the amount to pay, and under it
// park, parked sales and points. It reads the till's state and repaints on its changes; the
// buttons call the state's operations and hold nothing of the sale.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace mirevo {

class PosScreenState;

// "Pay" on the left, the amount on the right; taller with large buttons.
class PayAmountButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PayAmountButton(QWidget *parent = nullptr);
    void setAmountText(const QString &amount);
    QString amountText() const { return m_amount; }
    void setLarge(bool large);
    // Lower, for a short window (large buttons keep their height).
    void setCompact(bool compact);
    static int heightFor(bool large, bool compact);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int posTextWidth() const;

    QString m_amount;
    bool m_large = false;
    bool m_compact = false;
};

// One of the small outlined buttons under the pay button: an icon and a label.
class PaymentSecondaryButton : public QAbstractButton
{
    Q_OBJECT
public:
    PaymentSecondaryButton(const QString &icon, QWidget *parent = nullptr);
    void setIconName(const QString &icon);
    QString iconName() const { return m_icon; }
    void setCompact(bool compact);
    static int heightFor(bool compact);
    // Without its icon where the row is too narrow for every label on one line beside one.
    void setIconShown(bool shown);
    bool iconShown() const { return m_iconShown; }
    // The width the label takes on one line, with or without the icon.
    int oneLineWidth(bool withIcon) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_compact = false;
    bool m_iconShown = true;
};

class PaymentBlock : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentBlock(PosScreenState &state, QWidget *parent = nullptr);

    // The width the shortcut labels are measured against: 400, or on a window from 1100
    // wide 30 % of it within 380..520.
    static double widthMeasure(double windowWidth);

    PayAmountButton *payButton() const { return m_pay; }
    PaymentSecondaryButton *parkButton() const { return m_park; }
    PaymentSecondaryButton *parkedButton() const { return m_parked; }
    PaymentSecondaryButton *pointsButton() const { return m_points; }

    // Reads the state again.
    void refresh();
    // Lower buttons, for a short window.
    void setCompact(bool compact);
    // The block's height in the compact form or not.
    int heightFor(bool compact) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shares the lower row out by what each label needs; where the labels do not all fit
    // beside their icons, the icons go first, so no label breaks onto a second line.
    void fitSecondaryRow();

    QPointer<PosScreenState> m_state;
    PayAmountButton *m_pay = nullptr;
    PaymentSecondaryButton *m_park = nullptr;
    PaymentSecondaryButton *m_parked = nullptr;
    PaymentSecondaryButton *m_points = nullptr;
    QHBoxLayout *m_secondaryRow = nullptr;
};

} // namespace mirevo
