#pragma once
// The till screen: lays PosScreenState out for the window's width and the till's layout
// preferences (phone, two-column or wide) and hands it the person's input. It holds no
// sale data of its own: every part reads the state, and a layout change only rebuilds
// the widgets.
#include "core/services/till_reset.h"
#include "core/utils/json.h"
#include "features/pos/state/pos_layout.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace mirevo {

class AppKeyHandler;
class CartPage;
class HardwareKeys;
class PhoneActionBar;
class PosAmountEntry;
class PosModeTabs;
class PosScreenState;
class PosSidePanel;
class QuickKeysPanel;
class SheetPosDialogs;

class POSScreen : public QWidget
{
    Q_OBJECT
public:
    struct Config
    {
        Json scanData = Json::object(); // the customer to start with; empty: none
        QString shopId = QStringLiteral("1");
        bool autoOpenCoupon = false;
        // Receives the till's full reset after the first frame.
        std::function<void(TillResetFn reset)> onRegisterReset;
    };

    explicit POSScreen(Config config, QWidget *parent = nullptr);
    ~POSScreen() override;

    PosScreenState &state() const { return *m_state; }

    // The route's and the shell's customer maps arrive as variant maps.
    static Json scanDataFrom(const QVariantMap &map);
    // The till as the shell's till page and the "/pos" route build it.
    static POSScreen *create(const QVariantMap &scanData, QString shopId, bool autoOpenCoupon,
                             std::function<void(TillResetFn reset)> onRegisterReset);

    // The layout in force.
    PosLayout currentLayout() const { return m_key ? m_key->layout : PosLayout{}; }
    // The amount entry's key input element: the keypad's or the keyboard hint's.
    HardwareKeys *amountKeys() const;

    // The phone layout's menu sheet and full-screen cart page.
    void _showLeftSidebarModal();
    void _showRightSidebarModal();
    void closeCartPage();
    CartPage *cartPage() const;
    // Kept under the sign-in pages by a lock that could not put its sale aside: it reads no
    // key (a staff card scanned there is the sign-in page's), until it is uncovered. Behind
    // another tab of the shell in front it keeps reading scans.
    bool isKeptAway() const;

public slots:
    // Takes the keyboard back for the till when it is in front and the focus lies
    // elsewhere and was not put there by Tab or into a text field: after sign-in, after a
    // sheet closed, after the layout was rebuilt.
    void claimKeyboard();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What decides the widgets; anything else is repainted in place.
    struct LayoutKey
    {
        bool loaded = false;
        PosLayout layout;
        bool cartOnLeft = false;
        bool largeButtons = false;
        bool showKeypad = true;
        QString posType;
        PosTabContent content = PosTabContent::amount;
        bool quickPanel = false;
        bool operator==(const LayoutKey &) const = default;
    };

    LayoutKey layoutKey() const;
    void refresh();
    // Tab goes through the till as it reads: the tabs and the amount column, the quick keys
    // or the catalogue, the customer's panel down to Pay. Once per turn of the event loop,
    // after the regions built or changed their stops.
    void scheduleTabOrder();
    void orderTabStops();
    void rebuild(const LayoutKey &key);
    QWidget *buildMainColumn(const LayoutKey &key, QWidget *parent);
    QWidget *buildContentArea(const LayoutKey &key, QWidget *parent);
    QWidget *buildSideCard(const LayoutKey &key, QWidget *parent);
    void onTabRequested(int index);
    double windowWidth() const;

    std::unique_ptr<SheetPosDialogs> m_dialogs;
    std::unique_ptr<AppKeyHandler> m_keyHandler;
    PosScreenState *m_state = nullptr;
    std::optional<LayoutKey> m_key;

    QLabel *m_loading = nullptr;
    QWidget *m_body = nullptr; // the current layout; rebuilt when its key changes
    // Layouts taken down but not yet deleted: their widgets read the state, so they go
    // with the screen at the latest (a theme change reaches them as top-level widgets).
    QList<QPointer<QWidget>> m_oldBodies;
    PosModeTabs *m_tabs = nullptr;
    PosAmountEntry *m_amount = nullptr;
    PhoneActionBar *m_actionBar = nullptr;
    QPointer<QuickKeysPanel> m_quickPanel; // the wide simple till's quick keys beside the amount
    QPointer<CartPage> m_cartPage;
    // The parts of the layout in force whose Tab stops are put in reading order.
    QList<QPointer<QWidget>> m_tabRegions;
    bool m_tabOrderDue = false;
    bool m_refreshing = false;
    // The till slides in from below when it starts; the offset is a share of its height.
    QVariantAnimation *m_slide = nullptr;
    double m_slideOffset = 0;
    void placeForSlide();
};

} // namespace mirevo
