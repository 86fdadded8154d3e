/*
 * Lists sales whose send outcome is uncertain, a page of rows at a time, and lets staff pick one
 * and settle it with a button or its key. `select` clamps the choice, rebuilds the row list
 * through `showPage` only when the page changes, and enables the buttons that fit the chosen sale.
 * `choose` closes the adaptive sheet with a map of sale id and action name, which `fromValue`
 * turns back into a choice. When the sheet comes up by itself, `holdsKey` swallows every key until
 * `kQuietMs` pass with no key press.
 */
#include "features/pos/sheets/sales_in_flight_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "features/pos/sheets/sheet_list.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>

#include "moc_sales_in_flight_sheet.cpp"

namespace mirevo {

namespace {

// One sale: the money, time and customer, whether it went out whole, and where the sale is now.
class InFlightRow : public SheetRow
{
public:
    // Icon on the left, then a column with the sale line, the sent state and, if known, where the
    // sale is now.
    InFlightRow(const SaleInFlightNotice &notice, QWidget *parent)
        : SheetRow(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 8, 14, 8);
        layout->setSpacing(14);
        layout->addWidget(wt::iconLabel(QStringLiteral("help_outline"), 26, AppColors::warning(), this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = wt::textLabel(SalesInFlightSheet::saleLine(notice),
                                      AppTextStyles::body1().withWeight(600).withColor(AppColors::ink()), this, true);
        title->setObjectName(QStringLiteral("inFlightTitle"));
        texts->addWidget(title);
        // "Sent" only when its record says the request went out whole; "cannot tell" when
        // nothing on the till can say either way.
        const QString sentKey = notice.sendingUnknown ? QStringLiteral("pos.in_flight_sent_unknown")
                                : notice.sent         ? QStringLiteral("pos.in_flight_sent")
                                                      : QStringLiteral("pos.in_flight_maybe_unsent");
        QLabel *sent = wt::textLabel(t(sentKey), AppTextStyles::body3().withColor(AppColors::textBody()), this, true);
        sent->setObjectName(QStringLiteral("inFlightSent"));
        texts->addWidget(sent);
        if (!notice.where.isEmpty()) {
            QLabel *where = wt::textLabel(notice.where, AppTextStyles::body3().withColor(AppColors::grayText()), this);
            where->setObjectName(QStringLiteral("inFlightWhere"));
            texts->addWidget(where);
        }
        layout->addLayout(texts, 1);
    }
};

// One action button; `key` only labels it, and `keyPressEvent` maps the same keys separately.
struct Choice
{
    SaleInFlightAction action;
    const char *label;
    const char *key; // the key cap, shown after the label
    ButtonVariant variant;
};

// Array order is the buttons' top-to-bottom order; `fromValue` also scans it to read an action
// back.
const Choice kChoices[] = {
    {SaleInFlightAction::showPurchases, L10nKey("pos.in_flight_purchases"), "P", ButtonVariant::outline},
    {SaleInFlightAction::recorded, L10nKey("pos.in_flight_recorded"), "1", ButtonVariant::primary},
    {SaleInFlightAction::sendAgain, L10nKey("pos.in_flight_send_again"), "2", ButtonVariant::secondary},
    {SaleInFlightAction::cancel, L10nKey("pos.in_flight_cancel"), "3", ButtonVariant::warning},
    {SaleInFlightAction::later, L10nKey("pos.in_flight_later"), "L", ButtonVariant::text},
};

// Names carried in the close value; `later` and any value outside the switch come out as "later".
QString actionName(SaleInFlightAction action)
{
    switch (action) {
    case SaleInFlightAction::showPurchases: return QStringLiteral("purchases");
    case SaleInFlightAction::recorded: return QStringLiteral("recorded");
    case SaleInFlightAction::sendAgain: return QStringLiteral("send_again");
    case SaleInFlightAction::cancel: return QStringLiteral("cancel");
    case SaleInFlightAction::later: break;
    }
    return QStringLiteral("later");
}

} // namespace

// Picks one of four keys by whether customer and time are empty, e.g. no customer with time
// "10:42" gives `pos.in_flight_sale`; all three placeholders are always passed.
QString SalesInFlightSheet::saleLine(const SaleInFlightNotice &notice)
{
    // A sale known only from what it holds may have no time of its own.
    const bool timed = !notice.time.isEmpty();
    const QString key = notice.customer.isEmpty()
                            ? (timed ? QStringLiteral("pos.in_flight_sale") : QStringLiteral("pos.in_flight_sale_untimed"))
                            : (timed ? QStringLiteral("pos.in_flight_sale_customer") : QStringLiteral("pos.in_flight_sale_customer_untimed"));
    return t(key, {{QStringLiteral("amount"), notice.amount},
                   {QStringLiteral("time"), notice.time},
                   {QStringLiteral("customer"), notice.customer}});
}

// `m_keysAnswer` is read from `m_review`, so `m_review` must be declared before it; a sheet that
// opened by itself starts deaf to keys.
SalesInFlightSheet::SalesInFlightSheet(SaleInFlightReview review, QWidget *parent)
    : QWidget(parent)
    , m_review(std::move(review))
    , m_keysAnswer(!m_review.openedByItself)
{
    setObjectName(QStringLiteral("salesInFlightSheet"));
    // Strong focus lets the sheet itself receive the arrow, digit and letter keys.
    setFocusPolicy(Qt::StrongFocus);
    // The digits choose what becomes of a sale: the keys of a scanned code must not.
    KeyBurstGuard::install(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    QLabel *title = wt::textLabel(t(QStringLiteral("pos.in_flight_title")),
                                  AppTextStyles::heading5().withWeight(700).withColor(AppColors::ink()), this, true);
    title->setObjectName(QStringLiteral("inFlightSheetTitle"));
    col->addWidget(title);
    QLabel *text = wt::textLabel(t(QStringLiteral("pos.in_flight_review_text")), AppTextStyles::body2().withColor(AppColors::textBody()),
                                 this, true);
    text->setObjectName(QStringLiteral("inFlightText"));
    col->addWidget(text);
    // Empty here; `showPage` fills in the range and shows it only when there is more than one
    // page.
    m_page = wt::textLabel(QString(), AppTextStyles::body3().withColor(AppColors::grayText()), this);
    m_page->setObjectName(QStringLiteral("inFlightPage"));
    col->addWidget(m_page);

    // Holds exactly one `SheetRowList` at a time, replaced whenever the page changes.
    m_rowsHost = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rowsHost);
    rows->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_rowsHost);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(6);
    for (const Choice &c : kChoices) {
        const SaleInFlightAction action = c.action;
        // The label ends with its key cap, e.g. "<label> (1)".
        auto *b = new CustomButton(t(QString::fromLatin1(c.label)) + QStringLiteral(" (") + QString::fromLatin1(c.key) + u')',
                                   [this, action] { choose(action); }, c.variant, ButtonSize::medium, QString(),
                                   CustomButton::Flags{.isFullWidth = true}, this);
        b->setObjectName(QStringLiteral("inFlight_") + actionName(action));
        // Sends the button's own key events through `holdsKey`, so Enter or Space is held like any
        // other key.
        b->installEventFilter(this); // Enter or Space on a button is a key too
        actions->addWidget(b);
        m_buttons.append({action, b});
    }
    col->addLayout(actions);

    // With no sales the bound is `max(0, -1)` = 0; with 3 sales a stored selection of 7 becomes 2.
    select(std::clamp(m_review.selected, 0, std::max(0, int(m_review.sales.size()) - 1)));
    // A highlighted row or a pressed button repaints this sheet, not the till under it.
    paintOverCard(this);
}

// Zero until a page has been built, which never happens when there are no sales.
int SalesInFlightSheet::rowCount() const
{
    return m_list ? m_list->count() : 0;
}

QAbstractButton *SalesInFlightSheet::row(int index) const
{
    return m_list ? m_list->row(index) : nullptr;
}

// Linear search over the five buttons; null for an action without a button.
QAbstractButton *SalesInFlightSheet::button(SaleInFlightAction action) const
{
    for (const auto &[a, b] : m_buttons)
        if (a == action)
            return b;
    return nullptr;
}

// With no sales only "later" stays enabled and no list is built. Otherwise the index is clamped,
// the page is shown, the row is highlighted relative to the page start, and "purchases" and "send
// again" follow the chosen sale.
void SalesInFlightSheet::select(int index)
{
    const int count = int(m_review.sales.size());
    if (count == 0) {
        for (const auto &[action, b] : m_buttons)
            b->setEnabled(action == SaleInFlightAction::later);
        return;
    }
    m_selected = std::clamp(index, 0, count - 1);
    showPage();
    m_list->highlight(m_selected - m_pageStart);
    const SaleInFlightNotice &sale = m_review.sales[m_selected];
    if (QAbstractButton *purchases = button(SaleInFlightAction::showPurchases))
        purchases->setEnabled(sale.cardId.has_value());
    if (QAbstractButton *again = button(SaleInFlightAction::sendAgain))
        again->setEnabled(sale.canSendAgain);
}

void SalesInFlightSheet::showPage()
{
    const int count = int(m_review.sales.size());
    // Rounds down to the page's first index; with a page size of 5, index 7 gives start 5.
    const int start = m_selected / kPageSize * kPageSize;
    // The `m_list` check forces the first build even when `m_pageStart` already matches `start`.
    if (start == m_pageStart && m_list)
        return;
    m_pageStart = start;
    // Rows are never reused: the whole list is rebuilt for the new page.
    delete m_list;
    m_list = new SheetRowList(QStringLiteral("inFlightScroll"), m_rowsHost, QStringLiteral("inFlightList"));
    const int end = std::min(count, start + kPageSize);
    for (int i = start; i < end; ++i) {
        auto *row = new InFlightRow(m_review.sales[i], m_list->widget());
        // Names count from 0 within the page, not across all sales.
        row->setObjectName(QStringLiteral("inFlightRow%1").arg(i - start));
        // Clicking selects by the sale's index across all pages.
        connect(row, &QAbstractButton::clicked, this, [this, i] { select(i); });
        m_list->addRow(row);
    }
    m_list->fitHeight(kPageSize * 84);
    m_rowsHost->layout()->addWidget(m_list);
    m_page->setText(t(QStringLiteral("pos.in_flight_page"), {{QStringLiteral("first"), QString::number(start + 1)},
                                                            {QStringLiteral("last"), QString::number(end)},
                                                            {QStringLiteral("count"), QString::number(count)}}));
    m_page->setVisible(count > kPageSize);
    // Replacing the list can change the sheet's height.
    if (AdaptiveSheet *sheet = AdaptiveSheet::of(this))
        sheet->relayout();
}

// Actions other than "later" need a sale, and a disabled button refuses its key as well, so keys
// cannot pick what the buttons forbid.
void SalesInFlightSheet::choose(SaleInFlightAction action)
{
    if (action != SaleInFlightAction::later && m_review.sales.isEmpty())
        return;
    if (QAbstractButton *b = button(action); b && !b->isEnabled())
        return;
    // "later" with no sales closes with an empty id.
    const QString id = m_review.sales.isEmpty() ? QString() : m_review.sales[m_selected].id;
    AdaptiveSheet::close(this, toValue(SaleInFlightChoice{id, action}));
}

QVariant SalesInFlightSheet::toValue(const SaleInFlightChoice &choice)
{
    return QVariantMap{{QStringLiteral("id"), choice.id}, {QStringLiteral("action"), actionName(choice.action)}};
}

// A dismissed sheet or an unknown action name both give no choice.
std::optional<SaleInFlightChoice> SalesInFlightSheet::fromValue(const std::optional<QVariant> &value)
{
    if (!value)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    const QString name = map.value(QStringLiteral("action")).toString();
    for (const Choice &c : kChoices)
        if (actionName(c.action) == name)
            return SaleInFlightChoice{map.value(QStringLiteral("id")).toString(), c.action};
    return std::nullopt;
}

void SalesInFlightSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is set on the next event-loop pass, after the sheet has finished showing.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
    // Come up by itself (again, after a lock): whoever types has not seen it yet.
    if (m_review.openedByItself) {
        m_keysAnswer = false;
        waitForQuiet();
    }
}

// Generation counter: each call bumps `m_quietWait`, so an earlier timer finds a newer value and
// does nothing; keys answer only `kQuietMs` after the last press.
void SalesInFlightSheet::waitForQuiet()
{
    const std::uint64_t wait = ++m_quietWait;
    Clock::instance().callAfter(kQuietMs, this, [this, wait] {
        if (wait == m_quietWait)
            m_keysAnswer = true;
    });
}

// While keys are held, key presses and shortcut overrides are accepted and consumed, so neither
// reaches the sheet, its buttons or a shortcut. Only a key press on a visible sheet restarts the
// wait.
bool SalesInFlightSheet::holdsKey(QEvent *event)
{
    if (m_keysAnswer || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    if (event->type() == QEvent::KeyPress && isVisible())
        waitForQuiet();
    event->accept();
    return true;
}

// Held keys stop here and never reach `keyPressEvent`.
bool SalesInFlightSheet::event(QEvent *event)
{
    return holdsKey(event) || QWidget::event(event);
}

bool SalesInFlightSheet::eventFilter(QObject *watched, QEvent *event)
{
    return holdsKey(event) || QWidget::eventFilter(watched, event);
}

void SalesInFlightSheet::keyPressEvent(QKeyEvent *event)
{
    // Any modifier but the keypad one goes to the base class, so the keypad's digits still choose.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        select(m_selected + 1);
        return;
    case Qt::Key_Up:
        select(m_selected - 1);
        return;
    case Qt::Key_PageDown:
        select(m_selected + kPageSize);
        return;
    case Qt::Key_PageUp:
        select(m_selected - kPageSize);
        return;
    case Qt::Key_Home:
        select(0);
        return;
    case Qt::Key_End:
        // With no sales this is -1, and `select` returns early on an empty list.
        select(int(m_review.sales.size()) - 1);
        return;
    case Qt::Key_P:
        choose(SaleInFlightAction::showPurchases);
        return;
    case Qt::Key_1:
        choose(SaleInFlightAction::recorded);
        return;
    case Qt::Key_2:
        choose(SaleInFlightAction::sendAgain);
        return;
    case Qt::Key_3:
        choose(SaleInFlightAction::cancel);
        return;
    case Qt::Key_L:
        choose(SaleInFlightAction::later);
        return;
    default:
        // Enter without a button reached with Tab settles nothing: a stray key never decides a
        // sale. Esc is the sheet's: later.
        QWidget::keyPressEvent(event);
    }
}

} // namespace mirevo
