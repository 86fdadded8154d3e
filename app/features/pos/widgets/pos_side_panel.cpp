#include "features/pos/widgets/pos_side_panel.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "features/pos/screens/pos_areas.h"
#include "features/pos/state/pos_layout.h"
#include "features/pos/state/pos_screen_state.h"
#include "features/pos/sale/sale_totals.h"
#include "features/pos/widgets/customer_header.h"
#include "features/pos/widgets/payment_block.h"
#include "features/pos/widgets/pos_ui.h"
#include "features/pos/widgets/sale_items_list.h"
#include "features/pos/widgets/side_panel_parts.h"
#include "features/pos/widgets/totals_panel.h"
#include "shared/widgets/custom_button.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "moc_pos_side_panel.cpp"

namespace mirevo {

namespace {

// A frameless region of the panel that scrolls up and down over the panel's own background;
// the till's keys, not the region, keep the focus.
QScrollArea *panelScroll(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

PosSidePanel::PosSidePanel(PosScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("posSidePanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    col->setSpacing(kGap);

    // The customer's parts scroll in a region of their own above the sale, which gives way
    // first on a short window: the last sale lines, the total and the pay button stay in
    // sight (fitToView shares the height out).
    m_scroll = panelScroll(QStringLiteral("sidePanelScroll"), this);
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("sidePanelTop"));
    auto *upper = new QVBoxLayout(m_top);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(kGap);

    QPointer<PosScreenState> guard(&state);
    m_inFlight = new CustomButton(QString(), [guard] {
        if (guard)
            guard->_reviewSalesInFlight();
    }, ButtonVariant::warning, ButtonSize::small, QStringLiteral("help_outline"), CustomButton::Flags{.isFullWidth = true}, this);
    m_inFlight->setObjectName(QStringLiteral("inFlightMark"));
    col->addWidget(m_inFlight);

    m_scanning = new ScanningCard(m_top);
    connect(m_scanning, &ScanningCard::manualPressed, this, [guard] {
        if (guard)
            guard->_showManualInputBottomSheet();
    });
    connect(m_scanning, &ScanningCard::registerPressed, this, [guard] {
        if (guard)
            guard->_showRegisterCustomerSheet();
    });
    upper->addWidget(m_scanning);

    m_customer = new CompactClientHeader(state, m_top);
    upper->addWidget(m_customer);
    m_tier = pos_areas::tierPanel(state, m_top);
    upper->addWidget(m_tier);
    m_stats = new StoreStatsRow(m_top);
    connect(m_stats, &StoreStatsRow::gamesTapped, this, [this] { emit tabRequested(1); });
    connect(m_stats, &StoreStatsRow::couponsTapped, this, [this] { emit tabRequested(2); });
    upper->addWidget(m_stats);

    m_purchases = new PurchasesHeader(state, m_top);
    upper->addWidget(m_purchases);
    upper->addStretch(1);
    m_scroll->setWidget(m_top);
    m_top->setAutoFillBackground(false); // setWidget turns it on; the card shows through
    col->addWidget(m_scroll);
    m_top->installEventFilter(this);

    m_items = new SaleItemsList(this);
    col->addWidget(m_items, 1);
    connect(m_items, &SaleItemsList::lineTapped, this, [guard](int i) {
        if (guard)
            guard->_selectLine(i);
    });
    connect(m_items, &SaleItemsList::lineMenuRequested, this, &PosSidePanel::_showLineMenu);
    connect(m_items, &SaleItemsList::lineRemoveClicked, this, [guard](int i) {
        if (guard)
            guard->_removeAmountLine(i);
    });
    connect(m_items, &SaleItemsList::cartLineSwiped, this, [guard](int i, const QString &identity) {
        if (guard)
            guard->_cartRowSwiped(i, identity);
    });
    // A games till has no sale: its customer parts stay at the top.
    m_gamesSpace = new QWidget(this);
    col->addWidget(m_gamesSpace, 1);

    m_sale = new QWidget(this);
    m_sale->setObjectName(QStringLiteral("sidePanelSale"));
    auto *sale = new QVBoxLayout(m_sale);
    sale->setContentsMargins(0, 0, 0, 0);
    sale->setSpacing(kGap);
    // On a very short window the totals scroll, their last row (what is paid) in view.
    m_totalsScroll = panelScroll(QStringLiteral("totalsScroll"), m_sale);
    m_totals = new TotalsPanel;
    m_totalsScroll->setWidget(m_totals);
    m_totals->setAutoFillBackground(false);
    m_totals->installEventFilter(this);
    // Squeezed, the totals show their end: what is paid. Their figures keep clear of the
    // scroll bar's place whether it shows or not (shown, it takes that place from the view),
    // so no figure lies under it and the figures do not move when it comes.
    const auto keepGutter = [this](int max) {
        const int bar = m_totalsScroll->verticalScrollBar()->sizeHint().width();
        m_totals->setContentsMargins(0, 0, AppDimensions::spacingXs() + (max > 0 ? 0 : bar), 0);
    };
    keepGutter(0);
    connect(m_totalsScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, keepGutter](int, int max) {
        keepGutter(max);
        m_totalsScroll->verticalScrollBar()->setValue(max);
    });
    sale->addWidget(m_totalsScroll);
    m_payment = pos_areas::_buildCompactPaymentMethods(state, m_sale);
    sale->addWidget(m_payment);
    col->addWidget(m_sale);

    // A key of the amount changes the totals' values and the pay button's amount: each
    // repaints itself alone, over the card the panel lies on.
    const auto ground = [this] { return parentWidget(); };
    m_totals->setGround(ground);
    // The list's notice that goes on the first key of an amount repaints the list alone.
    posui::paintOverGround(m_items, ground);
    for (QAbstractButton *button : m_payment->findChildren<QAbstractButton *>())
        posui::paintOverGround(button, ground);

    connect(&state, &PosScreenState::changed, this, &PosSidePanel::refresh);
    // Other words, or another theme's text styles, may take other heights: shared out anew.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        m_shape.reset();
        refresh();
    });
    refresh();
}

void PosSidePanel::refresh()
{
    const PosScreenState &s = m_state;
    const bool customer = s._hasCustomerData();
    const bool games = s._isGamesPos();
    const bool inFlight = s._inFlightToCheck > 0;
    const bool purchases = !games && !s._currentScanData().empty();
    // What decides how the panel's height is shared, besides the rows: when none of it
    // changed, a change of the till (a key of the amount) leaves the panel as laid out.
    const Shape shape{customer, games, inFlight, purchases};
    bool reshaped = !m_shape || *m_shape != shape;
    m_shape = shape;
    m_inFlight->setVisible(inFlight);
    if (inFlight)
        m_inFlight->setText(t(QStringLiteral("pos.in_flight_mark"), {{QStringLiteral("count"), QString::number(s._inFlightToCheck)}}));
    m_scanning->setVisible(!customer);
    m_customer->setVisible(customer);
    // The tier and payment regions show and hide themselves.
    m_stats->setVisible(customer);
    if (customer) {
        const Json &card = jsonAt(s._currentScanData(), "card");
        m_stats->setValues(!games, statWholeNumber(jsonAt(card, "points_balance")),
                           statWholeNumber(jsonAt(s._currentScanData(), "games_count")),
                           statWholeNumber(jsonAt(s._currentScanData(), "coupons_count")));
    }
    m_purchases->setVisible(purchases);
    m_sale->setVisible(!games);
    m_items->setVisible(!games);
    m_gamesSpace->setVisible(games);
    // A customer taken or let go starts the panel at its top: their name, or the scanning card.
    const Json &number = jsonAt(jsonAt(s._currentScanData(), "card"), "card_number");
    const QString card = customer ? QString::fromStdString(number.is_string() ? number.get<std::string>() : number.dump()) : QString();
    if (card != m_shownCard) {
        m_shownCard = card;
        m_scroll->verticalScrollBar()->setValue(0);
    }
    if (games) {
        if (reshaped)
            fitToView();
        return;
    }

    reshaped |= m_items->setRows(s._saleItemRows(), s._selectedLine(), s._saleIsEmpty());
    const SaleTotalsInput in = s._saleTotalsInput();
    reshaped |= m_totals->setRows(totalsRows(SaleTotals::compute(in), in, [](long long n) {
        return plural(QStringLiteral("pos.points_count"), double(n), {{QStringLiteral("count"), QString::number(n)}});
    }));
    // After the rows: their heights decide how the panel's height is shared.
    if (reshaped)
        fitToView();
}

void PosSidePanel::_showLineMenu(int index, QPoint globalPos)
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
        if (guard && guard->mounted() && index < guard->_lines().size())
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
    // The customer's parts or the totals changed size: share the height out again, once.
    if ((watched == m_top || watched == m_totals) && event->type() == QEvent::LayoutRequest && !m_fitQueued) {
        m_fitQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_fitQueued = false;
            fitToView();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void PosSidePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToView();
}

void PosSidePanel::fitToView()
{
    // The height is shared out in this order: the pay block, two sale lines, the total row,
    // the customer's parts (the scanning card: its tallest control; a customer: all of them,
    // so that none is a sliver at the foot of its region), the rest of the totals, room for
    // the discount rows to come; what is left goes to the scanning card up to its full
    // height, then to the lines. A window too short for all of it at once draws the panel
    // compact: narrower margins and gaps, lower parts and buttons, thinner dividers. A
    // region that cannot show all it holds shows whole rows and scrolls to the rest.
    auto *col = static_cast<QVBoxLayout *>(layout());
    auto *sale = static_cast<QVBoxLayout *>(m_sale->layout());
    auto *upperCol = static_cast<QVBoxLayout *>(m_top->layout());
    auto *payment = qobject_cast<PaymentBlock *>(m_payment);
    if (m_state._isGamesPos()) {
        col->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        col->setSpacing(kGap);
        if (upperCol->spacing() != kGap)
            upperCol->setSpacing(kGap);
        m_stats->setCompact(false);
        m_purchases->setCompact(false);
        m_scroll->setMinimumHeight(0);
        m_scroll->setMaximumHeight(QWIDGETSIZE_MAX);
        m_scanning->setCompact(false);
        return;
    }
    const bool card = !m_scanning->isHidden();
    const int mark = m_inFlight->isHidden() ? 0 : m_inFlight->sizeHint().height();
    const auto paymentWith = [&](bool compact) { return !payment || payment->isHidden() ? 0 : payment->heightFor(compact); };
    // Room for the customer's parts, the lines and the totals in either form.
    const auto roomWith = [&](bool compact) {
        const int margin = compact ? kTightMargin : kMargin;
        const int gap = compact ? kTightGap : kGap;
        return height() - 2 * margin - paymentWith(compact) - mark - (mark > 0 ? 4 : 3) * gap;
    };
    // The customer's parts in either form, each whole (the layout's own gap is set once,
    // below: setting it asks for a new fit).
    const auto partsWith = [&](bool compact) {
        if (card)
            return m_scanning->compactHeight();
        const int gap = compact ? kTightGap : kGap;
        int h = 0;
        int parts = 0;
        for (int i = 0; i < upperCol->count(); ++i) {
            QLayoutItem *item = upperCol->itemAt(i);
            QWidget *w = item->widget();
            if (!w || item->isEmpty())
                continue;
            if (w == m_stats)
                h += StoreStatsRow::heightFor(compact);
            else if (w == m_purchases)
                h += PurchasesHeader::heightFor(compact);
            else
                h += item->hasHeightForWidth() ? item->heightForWidth(m_scroll->viewport()->width()) : item->sizeHint().height();
            ++parts;
        }
        return h + std::max(0, parts - 1) * gap;
    };
    // Everything at once: the parts, two lines and every row of the totals with the room
    // they hold (so that a discount row that comes into it changes nothing here).
    const auto fitsWith = [&](bool compact) {
        return roomWith(compact) >= partsWith(compact) + m_items->heightForLastRows(2, compact) + m_totals->fullHeight(compact)
                                        + m_totals->roomToHold(compact);
    };
    const bool compact = !fitsWith(false);
    const int margin = compact ? kTightMargin : kMargin;
    const int gap = compact ? kTightGap : kGap;
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(gap);
    sale->setSpacing(gap);
    m_stats->setCompact(compact);
    m_purchases->setCompact(compact);
    m_items->setCompact(compact);
    m_totals->setCompact(compact);
    if (payment)
        payment->setCompact(compact);
    if (upperCol->spacing() != gap)
        upperCol->setSpacing(gap);
    upperCol->activate();
    const int items = m_items->heightForLastRows(2, compact);
    const int firstControl = card ? m_scanning->compactHeight() : partsWith(compact);
    const int totalsFull = m_totals->fullHeight(compact);
    const int totalsMin = std::min(totalsFull, m_totals->lastRowsHeight(1));
    int avail = roomWith(compact);
    int totals = std::clamp(avail - items - firstControl, totalsMin, totalsFull);
    if (totals < totalsFull) {
        // Whole rows, from what is paid upwards.
        m_totals->holdRoom(false);
        int rows = 1;
        while (m_totals->lastRowsHeight(rows + 1) <= totals && m_totals->lastRowsHeight(rows + 1) > m_totals->lastRowsHeight(rows))
            ++rows;
        totals = m_totals->lastRowsHeight(rows);
    } else {
        // Room for discount rows to come, where the lines and the customer's parts leave it:
        // a key of the amount that brings one then moves nothing.
        const bool hold = avail - totalsFull - items - firstControl >= m_totals->roomToHold(compact);
        m_totals->holdRoom(hold);
        totals = totalsFull + m_totals->heldRoom();
    }
    avail -= totals;
    // The scanning card puts its heading beside its buttons when there is no room for both.
    m_scanning->setCompact(card && avail - items < m_scanning->fullHeightFor(width() - 2 * margin));
    const int upperFull = m_top->sizeHint().height();
    // At least the tallest control, so that each can be scrolled whole into view.
    const int tallest = card ? firstControl
                             : std::max(m_customer->sizeHint().height(), m_stats->isHidden() ? 0 : m_stats->sizeHint().height());
    int upper = std::clamp(avail - items, std::min(tallest, upperFull), upperFull);
    if (upper < upperFull)
        upper = wholePartsWithin(upper);
    m_scroll->setFixedHeight(std::max(0, upper));
    m_totalsScroll->setFixedHeight(totals);
    // Set, not left to the list's own layout, whose minimum would push the pay block out.
    m_items->setMinimumHeight(std::max(1, std::min(items, avail - upper)));
}

int PosSidePanel::wholePartsWithin(int height) const
{
    // The customer's parts from the top, as many as lie whole within `height`; at least the
    // first, which the region then scrolls.
    const auto *upperCol = static_cast<const QVBoxLayout *>(m_top->layout());
    const int width = m_scroll->viewport()->width();
    int whole = 0;
    int y = upperCol->contentsMargins().top();
    for (int i = 0; i < upperCol->count(); ++i) {
        QLayoutItem *item = upperCol->itemAt(i);
        if (!item->widget() || item->isEmpty())
            continue;
        y += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        if (y > height && whole > 0)
            break;
        whole = y;
        y += upperCol->spacing();
    }
    return whole;
}

void PosSidePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_shape.reset();
        refresh();
    }
}

} // namespace mirevo
