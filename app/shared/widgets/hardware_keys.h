#pragma once
// Physical keyboard and keyboard-wedge scanner input around an on-screen keypad.
// With the scanner guard on, every character is held back 60 ms and characters
// arriving closer than that are dropped as a scan; the scan's closing Enter is
// left to the enclosing key handlers (the till's scan collector). The gap is measured
// between the keys' own stamps (KeyTime), so keys that waited in the queue while the app
// was busy keep the rhythm they were typed in.
#include "core/utils/key_time.h"

#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace mirevo {

class HardwareKeys : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGuardMs = int(kScannerBurstGapMs);

    struct Config
    {
        std::function<void(const QString &)> onCharacter;
        std::function<void()> onBackspace;
        std::function<void()> onClear;
        std::function<void()> onEnter;
        QRegularExpression allowed = QRegularExpression(QStringLiteral("[0-9]"));
        bool autofocus = false;
        // With autofocus: also take the focus when first shown (off: only when pressed).
        bool focusWhenShown = true;
        bool scannerGuard = false;
    };

    explicit HardwareKeys(QWidget *child, Config config, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    Config &config() { return m_config; }
    void setConfig(Config config) { m_config = std::move(config); }

    enum class Result { handled, ignored };
    // Also called by an ancestor that forwards keys typed while this element lacks focus.
    Result handle(QKeyEvent *event);
    bool hasFocusInside() const;

    bool hasPending() const { return pendingCharacter.has_value(); }
    bool inBurst() const { return m_inBurst; }
    // The burst's closing Enter was taken before it reached this element (the till reads the
    // code itself): the next Enter is a person's own and is not passed on as the burst's.
    void endBurst() { m_inBurst = false; }
    const QTimer &deliveryTimer() const { return m_deliveryTimer; }

public slots:
    // The delivery timer's slot; tests call it directly after moving the fake clock.
    void deliverPending();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Times a printable key; answers whether it belongs to a burst.
    bool burstKey(const QKeyEvent *event);
    void _flushPending();
    void watch(QObject *object);

    QWidget *m_child = nullptr;
    Config m_config;
    std::optional<KeyTime> lastCharacterAt;
    std::optional<QString> pendingCharacter;
    QTimer m_deliveryTimer;
    bool m_inBurst = false;
    bool m_autofocusDone = false;
};

} // namespace mirevo
