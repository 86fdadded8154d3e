#include "shared/widgets/field_scan_guard.h"

#include "core/utils/key_kinds.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace mirevo {

using key_kinds::isModifierKey;
using key_kinds::isPrintable;

FieldScanGuard::FieldScanGuard(QLineEdit *field, OnScan onScan)
    : QObject(field)
    , m_field(field)
    , m_onScan(std::move(onScan))
{
    setObjectName(QStringLiteral("FieldScanGuard"));
    field->installEventFilter(this);
}

FieldScanGuard *FieldScanGuard::install(QLineEdit *field, OnScan onScan)
{
    return field ? new FieldScanGuard(field, std::move(onScan)) : nullptr;
}

void FieldScanGuard::endRun()
{
    m_run.clear();
}

bool FieldScanGuard::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: a field going away sends its last focus events while it is only a
    // QWidget, and the guard must not read it as a line edit then.
    if (event->type() != QEvent::KeyPress || watched != m_field)
        return false;
    auto *e = static_cast<QKeyEvent *>(event);
    const int key = e->key();
    if (isModifierKey(key))
        return false; // the Shift a scanner presses for a capital is part of its code
    const bool stamped = e->timestamp() != 0;
    const KeyTime now = KeyTime::of(e);
    const bool fast = stamped && keysCloserThan(m_lastKeyAt, now, kScannerGapMs);
    m_lastKeyAt = stamped ? std::optional<KeyTime>(now) : std::nullopt;

    if (isPrintable(e) && !e->isAutoRepeat() && stamped) {
        if (m_run.isEmpty() || !fast) {
            // Perhaps the first key of a code: how the field was before it.
            m_before = Before{m_field->text(), m_field->cursorPosition(), m_field->selectionStart(),
                              int(m_field->selectedText().size())};
            m_run.clear();
        }
        m_run += e->text();
        return false; // typed at once
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && fast && m_run.size() >= kShortestCode) {
        const QString code = m_run;
        endRun();
        const Before before = m_before;
        m_field->setText(before.text);
        if (before.selectionStart >= 0 && before.selectionLength > 0) {
            // From its far end to the cursor, so the cursor stands where it stood: a selection
            // made leftwards has it at its start.
            const bool cursorAtStart = before.cursor == before.selectionStart;
            if (cursorAtStart)
                m_field->setSelection(before.selectionStart + before.selectionLength, -before.selectionLength);
            else
                m_field->setSelection(before.selectionStart, before.selectionLength);
        } else {
            m_field->setCursorPosition(before.cursor);
        }
        if (m_onScan)
            m_onScan(code);
        return true;
    }
    endRun();
    return false;
}

} // namespace mirevo
