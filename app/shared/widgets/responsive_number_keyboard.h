#pragma once
// The digit keyboard of the sign-in and agreement screens; the physical keys act
// like the on-screen ones. Key sizes follow the width it is given.
#include <QList>
#include <QWidget>

#include <functional>

namespace mirevo {

class HardwareKeys;
class KeypadKey;
class KeypadActionButton;

class ResponsiveNumberKeyboard : public QWidget
{
    Q_OBJECT
public:
    enum class SizeClass { narrow, medium, wide };
    static SizeClass sizeClassFor(int width);

    struct Config
    {
        std::function<void(const QString &)> onNumber;
        std::function<void()> onBackspace;
        std::function<void()> onClear;
        std::function<void()> onAction;
        QString actionLabel;
        bool isLoading = false;
        // Takes the keyboard focus when first shown; off, only when pressed (the sign-in
        // keypad: its barcode field keeps the focus, so a scanned card code reaches it).
        bool focusWhenShown = true;
        // What the physical keyboard may type while the keypad has the focus (the sign-in
        // keypad takes any character: card codes are not only digits).
        QString typedCharacters = QStringLiteral("[0-9]");
    };

    explicit ResponsiveNumberKeyboard(Config config, QWidget *parent = nullptr);

    void setLoading(bool loading);
    // The main key's look follows whether it would act: dimmed while pressing it does nothing.
    void setActionEnabled(bool enabled);
    void setActionLabel(const QString &label);
    SizeClass sizeClass() const { return m_class; }
    int keySide() const;
    HardwareKeys *keys() const { return m_keys; }
    KeypadActionButton *actionButton() const { return m_action; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyClass(SizeClass sizeClass);
    void retranslate();

    Config m_config;
    SizeClass m_class = SizeClass::narrow;
    HardwareKeys *m_keys = nullptr;
    QList<KeypadKey *> m_digits;
    KeypadKey *m_clear = nullptr;
    KeypadKey *m_backspace = nullptr;
    KeypadActionButton *m_action = nullptr;
    bool m_actionEnabled = true;
};

} // namespace mirevo
