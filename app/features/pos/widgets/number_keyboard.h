#pragma once
// The till's on-screen amount keyboard: digits, "00", clear, backspace, enter, a "," key
// and the points/discount key. It keeps no state; the physical keyboard drives the same
// callbacks through its HardwareKeys (scanner guard on).
#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace mirevo {

class HardwareKeys;

// One key of the amount keyboard.
class NumberKey : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { plain, solid, brand };
    NumberKey(const QString &text, const QString &icon, Look look, QWidget *parent = nullptr);
    void setIconName(const QString &icon) { m_icon = icon; update(); }
    QString iconName() const { return m_icon; }
    void setTextPx(int px) { m_px = px; update(); }
    QSize sizeHint() const override { return {64, 48}; }
    QSize minimumSizeHint() const override { return {40, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    Look m_look;
    int m_px = 22;
};

class NumberKeyboard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 440;

    struct Config
    {
        std::function<void(const QString &)> onNumber; // "0".."9" or "00"
        std::function<void()> onDecimal;
        std::function<void()> onBackspace;
        std::function<void()> onClear;
        std::function<void()> onEnter;
        std::function<void()> onAction;
        bool pointsLabel = false; // the action key reads "pay with points" instead of "discount"
    };

    explicit NumberKeyboard(Config config, QWidget *parent = nullptr);

    void setConfig(Config config);
    void setPointsLabel(bool pointsLabel);
    const Config &config() const { return m_config; }
    // The key input element; the till forwards keys typed elsewhere to it.
    HardwareKeys *inputKey() const { return m_keys; }
    NumberKey *key(const QString &name) const;
    // The typed keys of an amount: digits, Backspace, Clear and Enter go to the handlers of
    // `config` (read at each key, so a later setConfig is followed); "." and "," are taken
    // and dropped, amounts being typed in cents.
    static HardwareKeys *amountKeys(QWidget *child, const Config *config, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void placePad();

    Config m_config;
    QWidget *m_pad = nullptr;
    HardwareKeys *m_keys = nullptr;
    NumberKey *m_clear = nullptr;
    NumberKey *m_enter = nullptr;
    NumberKey *m_action = nullptr;
};

} // namespace mirevo
