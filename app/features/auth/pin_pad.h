#pragma once
// The 3-by-4 PIN pad. It only reports key presses; whoever shows it keeps the PIN and
// reads the physical keyboard. Keys never take focus, so that reader keeps it.
#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

namespace mirevo {

class PinPadKey : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kRadius = 14;

    // An empty text and no icon make the blank place of the last row.
    PinPadKey(const QString &digit, const QString &icon, QWidget *parent = nullptr);
    bool isBlank() const { return text().isEmpty() && m_icon.isEmpty(); }
    static QColor tileColor();

    QSize sizeHint() const override { return {72, kHeight}; }
    QSize minimumSizeHint() const override { return {40, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
};

class PinPad : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpace = 4; // around every key

    PinPad(std::function<void(const QString &)> onDigit, std::function<void()> onBackspace, QWidget *parent = nullptr);

    // objectNames "pinKey_0".."pinKey_9", "pinKey_backspace", "pinKey_blank".
    PinPadKey *key(const QString &name) const;

private:
    std::function<void(const QString &)> m_onDigit;
    std::function<void()> m_onBackspace;
};

} // namespace mirevo
