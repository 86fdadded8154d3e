#include "features/pos/widgets/pos_side_panel.h"

#include "core/theme/app_colors.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_layout.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/widgets/customer_header.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/side_panel_parts.h"
#include "features/pos/widgets/totals_panel.h"

#include <QEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "moc_pos_side_panel.cpp"

namespace mirevo {

PosSidePanel::PosSidePanel(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("posSidePanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);

    // Everything above the totals scrolls when the window is too short for all of it, so
    // the totals and the pay button stay whole and in place.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sidePanelScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("sidePanelTop"));
    auto *upper = new QVBoxLayout(top);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(10);

    QPointer<PosScreenState> guard(&state);
    m_scanning = new ScanningCard(top);
    connect(m_scanning, &ScanningCard::manualPressed, this, [guard] {
        if (guard)
            guard->_showManualInputBottomSheet();
    });
    connect(m_scanning, &ScanningCard::registerPressed, this, [guard] {
        if (guard)
            guard->_showRegisterCustomerSheet();
    });
    upper->addWidget(m_scanning);

    m_customer = new CompactClientHeader(state, top);
    upper->addWidget(m_customer);
    m_tier = pos_areas::tierPanel(state, top);
    upper->addWidget(m_tier);
    m_stats = new StoreStatsRow(top);
    connect(m_stats, &StoreStatsRow::gamesTapped, this, [this] { emit tabRequested(1); });
    connect(m_stats, &StoreStatsRow::couponsTapped, this, [this] { emit tabRequested(2); });
    upper->addWidget(m_stats);

    m_purchases = new PurchasesHeader(state, top);
    upper->addWidget(m_purchases);

    m_items = new SaleItemsList(top);
    // Squeezed, the list keeps room for about two rows (or its empty notice).
    m_items->setMinimumHeight(kItemsMinHeight);
    upper->addWidget(m_items, 1);
    connect(m_items, &SaleItemsList::lineTapped, this, [guard](int i) {
        if (guard)
            guard->_selectLine(i);
    });
    connect(m_items, &SaleItemsList::lineMenuRequested, this, &PosSidePanel::showLineMenu);
    connect(m_items, &SaleItemsList::lineRemoveClicked, this, [guard](int i) {
        if (guard)
            guard->_removeAmountLine(i);
    });
    connect(m_items, &SaleItemsList::cartLineSwiped, this, [guard](int i, const QString &identity) {
        if (guard)
            guard->_cartRowSwiped(i, identity);
    });
    // A games till has no sale: its customer parts stay at the top.
    m_gamesSpace = new QWidget(top);
    upper->addWidget(m_gamesSpace, 1);
    m_scroll->setWidget(top);
    top->setAutoFillBackground(false); // setWidget turns it on; the card shows through
    col->addWidget(m_scroll, 1);
    m_scroll->viewport()->installEventFilter(this);

    m_sale = new QWidget(this);
    m_sale->setObjectName(QStringLiteral("sidePanelSale"));
    auto *sale = new QVBoxLayout(m_sale);
    sale->setContentsMargins(0, 0, 0, 0);
    sale->setSpacing(10);
    m_totals = new TotalsPanel(m_sale);
    sale->addWidget(m_totals);
    m_payment = pos_areas::paymentBlock(state, m_sale);
    sale->addWidget(m_payment);
    col->addWidget(m_sale);

    connect(&state, &PosScreenState::changed, this, &PosSidePanel::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &PosSidePanel::refresh);
    refresh();
}

void PosSidePanel::refresh()
{
    const PosScreenState &s = m_state;
    const bool customer = s._hasCustomerData();
    const bool games = s._isGamesPos();
    m_scanning->setVisible(!customer);
    m_customer->setVisible(customer);
    // The tier and payment regions show and hide themselves.
    m_stats->setVisible(customer);
    if (customer) {
        const Json &card = jsonAt(s._currentScanData, "card");
        m_stats->setValues(!games, statWholeNumber(jsonAt(card, "points_balance")),
                           statWholeNumber(jsonAt(s._currentScanData, "games_count")),
                           statWholeNumber(jsonAt(s._currentScanData, "coupons_count")));
    }
    m_purchases->setVisible(!games && !s._currentScanData.empty());
    m_sale->setVisible(!games);
    m_items->setVisible(!games);
    m_gamesSpace->setVisible(games);
    fitToView();
    // A customer taken or let go starts the panel at its top: their name, or the scanning card.
    const Json &number = jsonAt(jsonAt(s._currentScanData, "card"), "card_number");
    const QString card = customer ? QString::fromStdString(number.is_string() ? number.get<std::string>() : number.dump()) : QString();
    if (card != m_shownCard) {
        m_shownCard = card;
        m_scroll->verticalScrollBar()->setValue(0);
    }
    if (games)
        return;

    m_items->setRows(s._saleItemRows(), s._selectedLine, s._saleIsEmpty());
    const SaleTotalsInput in = s._saleTotalsInput();
    m_totals->setRows(totalsRows(SaleTotals::compute(in), in, [](long long n) {
        return plural(QStringLiteral("pos.points_count"), double(n), {{QStringLiteral("count"), QString::number(n)}});
    }));
}

void PosSidePanel::showLineMenu(int index, QPoint globalPos)
{
    // The line is selected at once; the menu follows.
    m_state._selectLine(index);
    if (m_lineMenu)
        m_lineMenu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lineMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(MaterialIcon::icon(QStringLiteral("delete"), AppColors::error()),
                                      t(QStringLiteral("pos.line_remove")));
    remove->setObjectName(QStringLiteral("lineMenuRemove"));
    QPointer<PosScreenState> guard(&m_state);
    connect(remove, &QAction::triggered, this, [guard, index] {
        // The sale may have moved on while the menu was open.
        if (guard && guard->mounted() && index < guard->_lines.size())
            guard->_removeAmountLine(index);
    });
    m_lineMenu = menu;
    menu->popup(globalPos);
}

QMenu *PosSidePanel::lineMenu() const
{
    return m_lineMenu.data();
}

bool PosSidePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitToView();
    return QWidget::eventFilter(watched, event);
}

void PosSidePanel::fitToView()
{
    // On a short window what lies above the totals gets little room: the scanning card puts
    // its heading beside its buttons, and the items list, when that part has to scroll, is
    // no taller than what is shown, so that each can be scrolled whole into view.
    const QSize view = m_scroll->viewport()->size();
    const int fullCard = m_scanning->fullHeightFor(view.width());
    m_scanning->setCompact(view.height() < fullCard);
    const int above = m_scanning->isHidden() ? 0 : m_scanning->sizeHint().height() + 10;
    if (view.height() < above + kItemsMinHeight) {
        m_items->setFixedHeight(std::min(kItemsMinHeight, std::max(1, view.height())));
    } else {
        m_items->setMinimumHeight(kItemsMinHeight);
        m_items->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void PosSidePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace mirevo
