#pragma once
// A desk till worked from the keyboard alone, in the whole application against the
// development backend's sample data: every step is a key event sent where the keyboard focus
// is, as a keyboard or a keyboard-wedge scanner would send it, stamped with its time.
#include "sample_app.h"

#include "core/navigation/app_router.h"
#include "core/services/device_preferences.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/main/main_navigation.h"
#include "features/pos/screens/pos_screen.h"
#include "features/pos/state/pos_screen_state.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/key_burst_guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace mirevo::test {

// The application on the development backend's sample data, its window shown and active.
struct DeskTill : SampleApp
{
    DeskTill()
        : SampleApp(QSize(1280, 800), false, true)
    {
        // This till asks how the customer pays.
        DevicePreferences::setAskPaymentMethod(true);
    }

    QWidget *focus() const { return QApplication::focusWidget(); }
    QEventLoop::ProcessEventsFlags m_keyEventFlags = QEventLoop::AllEvents;

    // What running timers would have done by now: the key elements hand over the character
    // they held back (their guard against scanner bursts), and the clock's steps run.
    void settle(int ms)
    {
        clock.advanceMs(ms);
        for (HardwareKeys *keys : window->findChildren<HardwareKeys *>())
            if (keys->hasPending())
                keys->deliverPending();
        QCoreApplication::processEvents();
    }

    // One key as the keyboard sends it: to the widget with the focus, `gapMs` after the
    // previous one (a person types with gaps of 150 ms and more, a scanner below 60).
    void key(int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier, int gapMs = 200)
    {
        clock.advanceMs(gapMs);
        QWidget *target = focus() ? focus() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        down.setTimestamp(ulong(clock.monotonicMs()));
        QApplication::sendEvent(target, &down);
        target = focus() ? focus() : window.get();
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        up.setTimestamp(ulong(clock.monotonicMs()));
        QApplication::sendEvent(target, &up);
        QCoreApplication::processEvents(m_keyEventFlags);
    }
    void enter(int gapMs = 200) { key(Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier, gapMs); }
    static int keyOf(QChar c)
    {
        if (c.isDigit())
            return Qt::Key_0 + c.digitValue();
        if (c == u'-')
            return Qt::Key_Minus;
        return c.toUpper().unicode();
    }
    // Typed by a person: each character is delivered before the next.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            key(keyOf(c), QString(c));
            settle(HardwareKeys::kGuardMs);
        }
    }
    // A keyboard-wedge scanner: the characters `gapMs` apart, then Enter.
    // The keys carry the fake clock's stamps, so no real timer may run between them: a busy
    // machine would otherwise let a key element's 60 ms hold run out in real time mid-burst
    // and hand a scanned digit over as typed.
    void scan(const QString &code, int gapMs = 10)
    {
        m_keyEventFlags = QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers;
        for (const QChar c : code)
            key(keyOf(c), QString(c), Qt::NoModifier, gapMs);
        enter(gapMs);
        m_keyEventFlags = QEventLoop::AllEvents;
    }

    // Presses Tab until the focus lands on a widget `wanted` accepts; every stop on the way is
    // recorded. Answers the widget, or nullptr when `most` presses did not reach one.
    QWidget *tabTo(const std::function<bool(QWidget *)> &wanted, QStringList *stops = nullptr, int most = 120)
    {
        for (int i = 0; i < most; ++i) {
            key(Qt::Key_Tab);
            QWidget *f = focus();
            if (stops && f)
                *stops << (f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName());
            if (f && wanted(f))
                return f;
        }
        return nullptr;
    }

    // Signs Rūta in with her scanned card at her catalogue ("full") till of shop 2; the PIN
    // offer, when it comes, is declined with Esc. Ends at the till.
    bool signInAtTheCatalogueTill()
    {
        if (!QTest::qWaitFor([&] { return location() == u"/login" && qobject_cast<QLineEdit *>(focus()); }))
            return false;
        scan(QStringLiteral("20260003"));
        if (!QTest::qWaitFor([&] { return till() != nullptr && till()->state()._posTypeLoaded; }))
            return false;
        if (QTest::qWaitFor([&] { return openSheetContent<PinSetupDialog>() != nullptr; }, 1000))
            key(Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !openSheetContent<PinSetupDialog>(); }) && till()->state()._posType == u"full";
    }

    MainNavigation *shell() const { return qobject_cast<MainNavigation *>(app->router()->currentPage()); }
    POSScreen *till() const { return shell() ? shell()->findChild<POSScreen *>() : nullptr; }
    bool focusInTill() const
    {
        return till() && focus() && (focus() == till() || till()->isAncestorOf(focus()));
    }

    // Signs Jonas in with his scanned card and chooses shop 1 with Tab and Enter; the PIN
    // offer that follows is declined with Esc. Ends at the till with the keyboard on it.
    bool signInAndChooseShop()
    {
        if (!QTest::qWaitFor([&] { return location() == u"/login" && qobject_cast<QLineEdit *>(focus()); }))
            return false;
        scan(QStringLiteral("20260002"));
        if (!QTest::qWaitFor([&] { return location() == u"/shop-selection" && !window->findChildren<QAbstractButton *>(QStringLiteral("shopCard")).isEmpty(); }))
            return false;
        for (int i = 0; i < 30 && !(focus() && focus()->objectName() == u"shopCard" && focus()->property("shopId").toLongLong() == 1); ++i)
            key(Qt::Key_Tab);
        if (!focus() || focus()->property("shopId").toLongLong() != 1)
            return false;
        enter();
        if (!QTest::qWaitFor([&] { return location() == u"/dashboard" && till() && till()->state()._posTypeLoaded
                                          && !till()->state()._discountRules.empty(); }))
            return false;
        // The PIN offer comes on its own a moment after the sign-in.
        if (!QTest::qWaitFor([&] { return openSheetContent<PinSetupDialog>() != nullptr; }))
            return false;
        key(Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !openSheetContent<PinSetupDialog>() && focusInTill(); });
    }
};

} // namespace mirevo::test
