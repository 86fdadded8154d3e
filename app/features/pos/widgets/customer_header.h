#pragma once
// The top rows of the till's customer panel: who the customer is (avatar, name, card
// number) with the refresh and clear buttons, and the row that opens their purchases.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace mirevo {

class BusySpinner;
class PosScreenState;

// A square button with a thin outline and a Material icon.
class OutlinedIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    OutlinedIconButton(const QString &icon, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }
    // Hidden while something else (a progress ring) takes the icon's place.
    void setIconShown(bool shown);
    bool iconShown() const { return m_iconShown; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_iconShown = true;
};

// Draws a card number with every digit in a cell of the same width, so numbers line up.
class CardNumberLabel : public QWidget
{
    Q_OBJECT
public:
    explicit CardNumberLabel(QWidget *parent = nullptr);
    void setNumber(const QString &number, bool placeholder);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_placeholder = false;
};

class CompactClientHeader : public QWidget
{
    Q_OBJECT
public:
    explicit CompactClientHeader(PosScreenState &state, QWidget *parent = nullptr);

    // The letter on the avatar: the name's first letter in upper case, "K" without a name.
    static QString avatarLetter(const QString &name);

    QString avatarText() const { return m_letter; }
    QString nameText() const;
    QString cardText() const;
    QAbstractButton *refreshButton() const { return m_refresh; }
    QAbstractButton *clearButton() const { return m_clear; }

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PosScreenState &m_state;
    QString m_letter;
    QLabel *m_name = nullptr;
    CardNumberLabel *m_card = nullptr;
    OutlinedIconButton *m_refresh = nullptr;
    BusySpinner *m_refreshSpinner = nullptr;
    OutlinedIconButton *m_clear = nullptr;
};

// "Purchases" with a history icon and a chevron; a tap opens the purchase history.
class PurchasesHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PurchasesHeader(PosScreenState &state, QWidget *parent = nullptr);
    // Lower, for a short window.
    void setCompact(bool compact);
    static int heightFor(bool compact);
    QSize sizeHint() const override { return {320, height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mirevo
