#pragma once
// The dialog in which a signed-in staff member chooses a quick-login PIN (entered twice),
// keeps the PIN the backend already holds, or declines for now. Shown in the adaptive
// sheet; closes with the PIN, an empty text (keep) or none (not now, or dismissed).
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace mirevo {

class PinDots;
class PinPad;

class PinSetupDialog : public QWidget
{
    Q_OBJECT
public:
    explicit PinSetupDialog(bool hasPin, QWidget *parent = nullptr);
    ~PinSetupDialog() override;

    static QCoro::Task<std::optional<QString>> showDialog(QWidget *context, bool hasPin);

    bool hasPin() const { return m_hasPin; }
    bool mismatch() const { return m_mismatch; }
    int currentLength() const { return m_current.size(); }
    bool holdsFirstEntry() const { return !m_first.isEmpty(); }
    QString promptKey() const;

    // The content area that reads the keyboard.
    QWidget *content() const { return m_content; }

    void _digit(const QString &digit);
    void _backspace();

signals:
    // The value the dialog closes with (also handed to the sheet that holds it).
    void closedWith(std::optional<QString> value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish(std::optional<QString> value);
    void refresh();
    void retranslate();
    void _keepFocus();

    bool m_hasPin;
    QString m_first;
    QString m_current;
    bool m_mismatch = false;
    bool m_done = false;
    // Application-wide: ended before the members go, since deleting the focused child
    // while the base class tears down announces a focus change.
    QMetaObject::Connection m_focusWatch;

    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_prompt = nullptr;
    PinDots *m_dots = nullptr;
    PinPad *m_pad = nullptr;
    QWidget *m_notNow = nullptr;
    QWidget *m_keep = nullptr;
};

} // namespace mirevo
