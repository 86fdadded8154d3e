#pragma once
// The till's amount entry: the quick-keys row (unless the wide layout shows the keys in a
// panel beside it), the amount display, the sale-discount pills, and the on-screen keypad
// or, with the keypad hidden, the keyboard hint. Reads the state on every change. On a window
// too short for all of it the column scrolls.
#include <QWidget>

class QScrollArea;

namespace mirevo {

class AmountDisplay;
class HardwareKeys;
class KeyboardHint;
class NumberKeyboard;
class PosScreenState;
class QuickKeysRow;

class PosAmountEntry : public QWidget
{
    Q_OBJECT
public:
    PosAmountEntry(PosScreenState &state, bool withQuickKeys, bool phone, QWidget *parent = nullptr);

    void refresh();
    // The key input element the till hands keys typed elsewhere.
    HardwareKeys *keys() const;
    NumberKeyboard *keyboard() const { return m_keyboard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sizes the column to the space shown: the quick-keys row takes what the keypad leaves
    // and scrolls beyond that; with no room for even a line of them, the column scrolls.
    void fit();

    PosScreenState &m_state;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QScrollArea *m_quickScroll = nullptr;
    QuickKeysRow *m_quick = nullptr;
    AmountDisplay *m_display = nullptr;
    QWidget *m_pills = nullptr; // the discount pills region
    NumberKeyboard *m_keyboard = nullptr;
    KeyboardHint *m_hint = nullptr;
};

} // namespace mirevo
