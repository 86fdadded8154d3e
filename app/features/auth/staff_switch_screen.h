#pragma once
// "Who is working?" ("/switch"): the staff remembered on this till choose themselves and
// sign in with their four-digit PIN. Leaves by itself once the session holder has signed
// someone in; staff not on the list go to the card sign-in ("/login?code=1").
#include "core/models/remembered_staff.h"
#include "features/auth/auth_widgets.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QKeyEvent;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace mirevo {

class PinDots;
class PinPad;
class BusySpinner;

class StaffSwitchScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCardMaxWidth = 440;
    static constexpr int kPinLength = 4;
    // A scanned burst this long or longer is a staff card.
    static constexpr int kShortestCard = 6;

    explicit StaffSwitchScreen(QWidget *parent = nullptr);

    void setNavigate(Navigate navigate) { m_navigate = std::move(navigate); }

    // State, read by tests.
    const QList<RememberedStaff> &staff() const { return m_staff; }
    int highlighted() const { return m_highlighted; }
    const std::optional<RememberedStaff> &selected() const { return m_selected; }
    int pinLength() const { return m_pin.size(); }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    bool isWide() const;
    // Completes when the last started loading has ended.
    bool isLoading() const { return m_loading > 0; }

    QCoro::Task<void> _load();
    void _choose(const RememberedStaff &member);
    void _digit(const QString &digit);
    void _backspace();
    QCoro::Task<void> _submit();
    bool _onKey(QKeyEvent *event);
    void _withCode();
    // A staff card scanned on this screen: the card sign-in with its code.
    QCoro::Task<void> _cardScanned(QString code);
    void backToList();

    QWidget *infoBarSlot() const { return m_infoBarSlot; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildList();
    QWidget *_buildPin();
    void rebuildRows();
    void refresh();
    void retranslate();
    void restyle();

    Navigate m_navigate;
    QList<RememberedStaff> m_staff;
    int m_highlighted = 0;
    std::optional<RememberedStaff> m_selected;
    QString m_pin;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_opened = false;
    bool m_wideShown = false;
    int m_loading = 0;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_views = nullptr; // holds the list and the PIN view; only one is shown
    QWidget *m_listView = nullptr;
    QWidget *m_pinView = nullptr;
    QLabel *m_listTitle = nullptr;
    QLabel *m_listHint = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QWidget *> m_rowWidgets;
    QToolButton *m_otherStaff = nullptr;
    QLabel *m_otherHint = nullptr;
    QWidget *m_keyHints = nullptr;
    QLabel *m_moveHint = nullptr;
    QLabel *m_chooseHint = nullptr;
    QWidget *m_pinAvatar = nullptr;
    QLabel *m_pinName = nullptr;
    QLabel *m_pinPrompt = nullptr;
    PinDots *m_dots = nullptr;
    QLabel *m_pinError = nullptr;
    BusySpinner *m_spinner = nullptr;
    PinPad *m_pad = nullptr;
    QToolButton *m_backToList = nullptr;
    QToolButton *m_withCode = nullptr;
    QWidget *m_infoBarSlot = nullptr;
};

} // namespace mirevo
