#pragma once
// The till's amount entry: the quick-keys row (unless the wide layout shows the keys in a
// panel beside it), the amount display, the sale-discount pills, and the on-screen keypad
// or, with the keypad hidden, the keyboard hint. Reads the state on every change.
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
    void resizeEvent(QResizeEvent *event) override;

private:
    // The quick-keys row takes what the keypad leaves, and scrolls beyond that.
    void fitQuickKeys();

    PosScreenState &m_state;
    QScrollArea *m_quickScroll = nullptr;
    QuickKeysRow *m_quick = nullptr;
    AmountDisplay *m_display = nullptr;
    QWidget *m_pills = nullptr; // the discount pills region
    NumberKeyboard *m_keyboard = nullptr;
    KeyboardHint *m_hint = nullptr;
};

} // namespace mirevo
