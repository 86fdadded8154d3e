#pragma once
// Stand-ins for the tab pages whose screens are written elsewhere (the till, the
// dashboard, the settings). They take the same arguments as the real screens so the
// shell's factories can be switched over to them without touching the shell.
#include "core/services/till_reset.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;

namespace mirevo {

// The till hands its full reset to this callback once, after its first frame.
using ResetCallback = std::function<void(TillResetFn reset)>;

// Builds the till page: scan data, shop id (decimal text), automatic coupon opening,
// and the reset callback.
using TillFactory = std::function<QWidget *(QVariantMap scanData, QString shopId, bool autoOpenCoupon, ResetCallback onReset)>;

class TabPlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit TabPlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const;

protected:
    QLabel *m_title;
};

// The till's stand-in: shows its shop and counts the full resets it was asked for.
class TillPlaceholderPage : public TabPlaceholderPage
{
    Q_OBJECT
public:
    TillPlaceholderPage(QVariantMap scanData, QString shopId, bool autoOpenCoupon, ResetCallback onReset,
                        QWidget *parent = nullptr);

    QString shopId() const { return m_shopId; }
    QVariantMap scanData() const { return m_scanData; }
    bool autoOpenCoupon() const { return m_autoOpenCoupon; }
    int resetCount() const { return m_resets; }

signals:
    void resetDone();

private:
    void resetFull();

    QVariantMap m_scanData;
    QString m_shopId;
    bool m_autoOpenCoupon = false;
    int m_resets = 0;
};

TillFactory defaultTillFactory();

} // namespace mirevo
