#pragma once
// Shown instead of the on-screen keypad when the till hides it: a card that says the
// physical keyboard types the amount, with a button to the shortcut help. It is the
// amount entry's key input element in that case.
#include "features/pos/widgets/number_keyboard.h"

#include <QWidget>

namespace mirevo {

class HardwareKeys;

class KeyboardHint : public QWidget
{
    Q_OBJECT
public:
    // onDecimal, onAction and pointsLabel of the config are not used here.
    KeyboardHint(NumberKeyboard::Config config, std::function<void()> onShortcuts, QWidget *parent = nullptr);
    void setConfig(NumberKeyboard::Config config) { m_config = std::move(config); }
    HardwareKeys *keys() const { return m_keys; }

private:
    NumberKeyboard::Config m_config;
    std::function<void()> m_onShortcuts;
    HardwareKeys *m_keys = nullptr;
};

} // namespace mirevo
