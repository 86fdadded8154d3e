#pragma once
// The small digit pad with a full-width submit button, used by the till's sheets.
#include <QWidget>

#include <functional>

namespace mirevo {

class HardwareKeys;
class KeypadKey;
class KeypadActionButton;

class CompactKeypad : public QWidget
{
    Q_OBJECT
public:
    struct Config
    {
        std::function<void(const QString &)> onDigit;
        std::function<void()> onBackspace;
        std::function<void()> onClear;
        std::function<void()> onSubmit; // none disables the submit button
        QString submitLabel;
        bool busy = false;
        bool keysActive = true; // the physical keyboard drives the keypad
    };

    explicit CompactKeypad(Config config, QWidget *parent = nullptr);

    // Changing keysActive rebuilds the key input so that switching it on takes the focus afresh.
    void setConfig(Config config);
    const Config &config() const { return m_config; }
    HardwareKeys *keys() const { return m_keys; }
    KeypadActionButton *submitButton() const { return m_submit; }

private:
    void rebuildKeys();
    void refresh();

    Config m_config;
    QWidget *m_pad = nullptr;
    HardwareKeys *m_keys = nullptr;
    KeypadKey *m_clear = nullptr;
    KeypadActionButton *m_submit = nullptr;
};

} // namespace mirevo
