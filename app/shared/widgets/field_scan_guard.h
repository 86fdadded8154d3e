#pragma once
// Keeps a keyboard-wedge scanner's code out of a text field without holding back a single key
// a person types. Every key reaches the field at once. A run of at least kShortestCode
// printable keys, each less than kScannerGapMs after the one before and closed by an Enter
// just as fast, is faster than any person types (a quick typist's rollover puts two or three
// keys that close, never a whole code and its Enter): it was a scan. Its characters are taken
// back out (the field's text, cursor and selection are put back as they were before its first
// key), its Enter never reaches the field, and the code goes to `onScan`. A run without its
// Enter, a slower one or a shorter one stays typed.
//
// The gaps are measured between the keys' own stamps (KeyTime); a key the app made itself
// carries none and is never part of a run.
#include "core/utils/key_time.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;

namespace mirevo {

class FieldScanGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t kScannerGapMs = kScannerBurstGapMs;
    static constexpr int kShortestCode = 6;
    using OnScan = std::function<void(const QString &code)>;

    // Owned by the field.
    static FieldScanGuard *install(QLineEdit *field, OnScan onScan);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FieldScanGuard(QLineEdit *field, OnScan onScan);
    void endRun();

    struct Before
    {
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };

    QPointer<QLineEdit> m_field;
    OnScan m_onScan;
    std::optional<KeyTime> m_lastKeyAt;
    QString m_run;
    Before m_before;
};

} // namespace mirevo
