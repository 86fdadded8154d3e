#pragma once
// The till's side panel: who the customer is (the scanning card, or the customer header,
// tier panel and statistics row), the purchases header, the items list, the totals and the
// payment block. It reads the state on every change and keeps nothing of the sale; the
// wide and two-column layouts show it in a card, the phone layout on the cart page.
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QMenu;
class QScrollArea;

namespace mirevo {

class CompactClientHeader;
class PosScreenState;
class PurchasesHeader;
class SaleItemsList;
class ScanningCard;
class StoreStatsRow;
class TotalsPanel;

class PosSidePanel : public QWidget
{
    Q_OBJECT
public:
    explicit PosSidePanel(PosScreenState &state, QWidget *parent = nullptr);

    void refresh();
    // The right-click menu of purchase line `index`: the line is selected before it opens.
    void showLineMenu(int index, QPoint globalPos);
    QMenu *lineMenu() const;
    SaleItemsList *itemsList() const { return m_items; }
    TotalsPanel *totals() const { return m_totals; }

signals:
    // A statistics item asks for its tab (1 games, 2 coupons).
    void tabRequested(int index);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PosScreenState &m_state;
    // The sales that may already be recorded and wait in the review: shown while there are
    // any, it opens the review (one left for later stays within reach).
    QAbstractButton *m_inFlight = nullptr;
    ScanningCard *m_scanning = nullptr;
    CompactClientHeader *m_customer = nullptr;
    QWidget *m_tier = nullptr;
    StoreStatsRow *m_stats = nullptr;
    PurchasesHeader *m_purchases = nullptr;
    static constexpr int kMargin = 12;
    static constexpr int kGap = 10;
    static constexpr int kTightMargin = 8;
    static constexpr int kTightGap = 4;
    void fitToView();
    // The height of the customer's parts from the top that lie whole within `height`.
    int wholePartsWithin(int height) const;

    QScrollArea *m_scroll = nullptr; // the customer's parts
    QWidget *m_top = nullptr;        // what m_scroll shows
    QScrollArea *m_totalsScroll = nullptr;
    bool m_fitQueued = false;
    QWidget *m_sale = nullptr;       // totals and payment; not on a games till
    SaleItemsList *m_items = nullptr;
    TotalsPanel *m_totals = nullptr;
    QWidget *m_payment = nullptr;
    QWidget *m_gamesSpace = nullptr;
    QPointer<QMenu> m_lineMenu;
    QString m_shownCard; // whose parts the panel shows, to bring a new customer into view
    // The parts shown when the height was last shared out (fitToView).
    struct Shape
    {
        bool customer, games, inFlight, purchases;
        bool operator==(const Shape &) const = default;
    };
    std::optional<Shape> m_shape;
};

} // namespace mirevo
