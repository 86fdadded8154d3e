#pragma once
// The till screen: shows PosScreenState and hands it the person's input. It holds no sale
// data of its own; the state outlives nothing of the screen and ends with it.
#include "core/utils/json.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace mirevo {

class CompactKeypad;
class PosScreenState;
class SheetPosDialogs;
class AppKeyHandler;
class CompactClientHeader;
class PurchasesHeader;
class ScanningCard;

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
        std::function<void(std::function<void()> reset)> onRegisterReset;
    };

    explicit POSScreen(Config config, QWidget *parent = nullptr);
    ~POSScreen() override;

    PosScreenState &state() const { return *m_state; }

    // The route's and the shell's customer maps arrive as variant maps.
    static Json scanDataFrom(const QVariantMap &map);
    // The till as the shell's till page and the "/pos" route build it.
    static POSScreen *create(const QVariantMap &scanData, QString shopId, bool autoOpenCoupon,
                             std::function<void(std::function<void()> reset)> onRegisterReset);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refresh();
    void rebuildLines();
    QWidget *lineRow(int index, QWidget *parent);

    std::unique_ptr<SheetPosDialogs> m_dialogs;
    std::unique_ptr<AppKeyHandler> m_keyHandler;
    ScanningCard *m_scanning = nullptr;
    CompactClientHeader *m_customer = nullptr;
    PurchasesHeader *m_purchases = nullptr;
    PosScreenState *m_state = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_amountCaption = nullptr;
    QLabel *m_amount = nullptr;
    QLabel *m_amountNote = nullptr;
    CompactKeypad *m_keypad = nullptr;
    QLabel *m_linesTitle = nullptr;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QLabel *m_totalCaption = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_points = nullptr;
};

} // namespace mirevo
