/*
 * Sheets for giving a sale discount and the step functions that chain them. Each sheet returns its
 * answer through AdaptiveSheet::close(this, value), which the awaited showAdaptiveSheetFor<T>
 * receives: a row index or kRemove from the picker, a number from the value sheet, a text from the
 * reason form, an approval from the manager form. pickDiscount maps the picker's index to a
 * DiscountChoice. giveDiscount shows the value, reason and approval sheets in that order, each
 * only when the rule calls for it, and gives nullopt as soon as one is dismissed. The till widget
 * is held by a QPointer between these steps.
 */
#include "features/pos/sheets/sale_discount_sheets.h"

#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "features/pos/sheets/sheet_list.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"
#include "shared/widgets/key_burst_guard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "moc_sale_discount_sheets.cpp"

namespace mirevo {

namespace {

// Caps the PIN pad's width so its keys stay compact on a wide card.
constexpr int kPadMaxWidth = 360;
// Diameter in pixels of the rule's colour dot.
constexpr int kDot = 12;

QLabel *plain(const QString &text, const TextStyle &style, QWidget *parent, const char *name = nullptr, bool wrap = false)
{
    QLabel *l = wt::textLabel(text, style, parent, wrap);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// The title row every sheet starts with: the text in bold, an optional subtitle below.
QWidget *_title(const QString &title, const QString &subtitle, QWidget *parent, QLabel **subtitleOut = nullptr)
{
    auto *w = new QWidget(parent);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(plain(title, AppTextStyles::dialogTitle().withWeight(700).withColor(AppColors::ink()), w, "discountSheetTitle", true));
    QLabel *sub = plain(subtitle, AppTextStyles::hint(), w, "discountSheetSubtitle", true);
    // Always created but hidden when empty, so ManagerForm can fill it later through subtitleOut.
    sub->setVisible(!subtitle.isEmpty());
    col->addWidget(sub);
    if (subtitleOut)
        *subtitleOut = sub;
    return w;
}

// The rule's colour as a small filled circle.
class ColourDot : public QWidget
{
public:
    ColourDot(QColor colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setObjectName(QStringLiteral("discountDot"));
        setFixedSize(kDot, kDot);
        // Clicks pass through the dot to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

// A green circle with the staff member's initials.
class InitialsAvatar : public QWidget
{
public:
    InitialsAvatar(const QString &initials, QWidget *parent)
        : QWidget(parent)
        , m_initials(initials)
    {
        setFixedSize(40, 40);
        // Clicks pass through to the approver row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::primaryFixed());
        p.drawEllipse(rect());
        p.setPen(AppColors::white());
        p.setFont(AppTextStyles::labelStrong().font());
        p.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
};

// Whether the adaptive sheet around the widget has been closed (dismissed or answered).
bool sheetClosed(QWidget *w)
{
    // Walks up to the nearest AdaptiveSheet. With none above it, the widget counts as not closed.
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *sheet = qobject_cast<AdaptiveSheet *>(p))
            return sheet->isClosed();
    return false;
}

// On the sheet's own card in both forms: these sheets paint no surface of their own (a
// transparent card left the bottom form see-through).
SheetOptions sheetOptions()
{
    SheetOptions options;
    options.isScrollControlled = true;
    return options;
}

// The shared frame of each sheet: margins of 24 at the sides and 20 at top and bottom, with 12
// between items.
QVBoxLayout *sheetColumn(QWidget *w)
{
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(12);
    return col;
}

} // namespace

// ---- the picker ----

DiscountPickerSheet::DiscountPickerSheet(std::vector<SaleDiscount> rules, std::optional<int> current,
                                         const DiscountBlockedFn &blocked, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("discountPicker"));
    // Takes focus so keyPressEvent receives the arrows, Enter and digits.
    setFocusPolicy(Qt::StrongFocus);
    // Its digits choose a rule: a scanned code's digits must not.
    KeyBurstGuard::install(this);
    auto *col = sheetColumn(this);
    col->addWidget(_title(t(QStringLiteral("pos.sale_discount_title")), QString(), this));

    m_list = new SheetRowList(QStringLiteral("discountPickerScroll"), this);
    QWidget *list = m_list->widget();
    // Each row's position in rules is the value the sheet closes with.
    for (int i = 0; i < int(rules.size()); ++i) {
        const SaleDiscount &rule = rules[std::size_t(i)];
        auto *row = new SheetRow(list);
        row->setObjectName(QStringLiteral("discountRow%1").arg(i));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 10, 14, 10);
        h->setSpacing(12);
        h->addWidget(new ColourDot(discountColor(rule), row), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plain(rule.name, AppTextStyles::label().withColor(AppColors::ink()), row, "discountName", true));
        // A blocked rule still gets a clickable row; only a red reason line is added under its
        // name.
        if (const std::optional<QString> reason = blocked ? blocked(rule) : std::nullopt)
            texts->addWidget(plain(*reason, AppTextStyles::hint().withColor(AppColors::error()), row, "discountBlocked", true));
        h->addLayout(texts, 1);
        h->addWidget(plain(discountSize(rule), AppTextStyles::labelStrong().withColor(AppColors::ink()), row, "discountSize"), 0,
                     Qt::AlignVCenter);
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        m_list->addRow(row);
    }
    // A remove row is offered only when a discount is already chosen; it closes with kRemove.
    if (current) {
        auto *row = new SheetRow(list);
        row->setCheckable(false);
        row->setObjectName(QStringLiteral("discountRemoveRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(14, 12, 14, 12);
        h->setSpacing(12);
        h->addWidget(wt::iconLabel(QStringLiteral("close"), 18, AppColors::error(), row));
        h->addWidget(plain(t(QStringLiteral("pos.sale_discount_remove")), AppTextStyles::label().withColor(AppColors::error()), row), 1);
        connect(row, &QAbstractButton::clicked, this, [this] { choose(kRemove); });
        m_list->addExtra(row);
        m_remove = row;
    }

    m_list->fitHeight(440);
    col->addWidget(m_list, 1);

    // The highlight starts on the current rule when that index fits the list, otherwise on the
    // first row.
    int start = 0;
    if (current && *current >= 0 && *current < m_list->count())
        start = *current;
    m_list->highlight(start);
    // A hovered or highlighted row, the list scrolled: this sheet repaints, not the till.
    paintOverCard(this);
}

int DiscountPickerSheet::highlighted() const
{
    return m_list->highlighted();
}

int DiscountPickerSheet::rowCount() const
{
    return m_list->count();
}

QAbstractButton *DiscountPickerSheet::row(int index) const
{
    return m_list->row(index);
}

void DiscountPickerSheet::choose(int index)
{
    // An index outside the list, other than kRemove, closes nothing.
    if (index != kRemove && (index < 0 || index >= m_list->count()))
        return;
    AdaptiveSheet::close(this, index);
}

void DiscountPickerSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is posted to run after the show completes, so the keys reach keyPressEvent.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void DiscountPickerSheet::keyPressEvent(QKeyEvent *event)
{
    // With an empty list, every key goes on to QWidget.
    const int count = m_list->count();
    if (count > 0) {
        switch (event->key()) {
        case Qt::Key_Down:
            m_list->highlight(m_list->step(1, true));
            return;
        case Qt::Key_Up:
            m_list->highlight(m_list->step(-1, true));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose(m_list->highlighted());
            return;
        default:
            break;
        }
        const QString text = event->text();
        // Only ASCII digits pick a row; digits from other scripts are ignored. With five rules,
        // "3" chooses index 2, while "7" and "0" do nothing.
        if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80) {
            const int n = text[0].digitValue();
            if (n >= 1 && n <= count)
                choose(n - 1);
            return; // 0 and digits past the list do nothing
        }
    }
    QWidget::keyPressEvent(event); // Esc goes on to the sheet
}

// ---- the typed value ----

DiscountValueSheet::DiscountValueSheet(SaleDiscount rule, QWidget *parent)
    : QWidget(parent)
    , m_entry(rule)
{
    setObjectName(QStringLiteral("discountValueSheet"));
    auto *col = sheetColumn(this);
    col->addWidget(_title(rule.name, m_entry.subtitle(), this));
    // Shows the entry's display text and turns red when the entry reports an error.
    m_display = plain(QString(), AppTextStyles::figureLarge(), this, "discountValueDisplay");
    m_display->setAlignment(Qt::AlignCenter);
    col->addWidget(m_display);

    CompactKeypad::Config config;
    // Each keypad action changes the entry and then calls refresh().
    config.onDigit = [this](const QString &d) { typeDigit(d); };
    config.onBackspace = [this] {
        m_entry.backspace();
        refresh();
    };
    config.onClear = [this] {
        m_entry.clear();
        refresh();
    };
    config.onSubmit = [this] { submit(); };
    config.submitLabel = t(QStringLiteral("pos.apply_discount"));
    m_keypad = new CompactKeypad(config, this);
    col->addWidget(m_keypad);
    refresh();
    paintOverCard(this); // a typed digit or a hovered key repaints this sheet alone
}

void DiscountValueSheet::typeDigit(const QString &digit)
{
    // Only a single character is passed on; the entry decides whether to accept it.
    if (digit.size() == 1)
        m_entry.append(digit[0]);
    refresh();
}

void DiscountValueSheet::submit()
{
    // An entry that is not valid keeps the sheet open; the button is disabled in that case anyway.
    if (m_entry.valid())
        AdaptiveSheet::close(this, m_entry.value());
}

void DiscountValueSheet::refresh()
{
    m_display->setText(m_entry.display());
    const QColor colour = m_entry.showsError() ? AppColors::error() : AppColors::ink();
    m_display->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(AppColors::css(colour)));
    // Only the button follows the value: the keypad's own handlers run this, so they stay.
    m_keypad->submitButton()->setEnabled(m_entry.valid());
}

// ---- the reason ----

ReasonForm::ReasonForm(const SaleDiscount &rule, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("discountReasonSheet"));
    auto *col = sheetColumn(this);
    col->addWidget(_title(discountLabel(rule), t(QStringLiteral("pos.sale_discount_reason_hint")), this));
    col->addWidget(plain(t(QStringLiteral("pos.sale_discount_reason")), AppTextStyles::label().withColor(AppColors::textBody()), this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("discountReason"));
    // Caps the reason at kMaxLength characters.
    m_field->setMaxLength(kMaxLength);
    m_field->setMinimumHeight(48);
    m_field->setFont(AppTextStyles::input().font());
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                                          " padding: 0 12px; } QLineEdit:focus { border-color: %5; }")
                               .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::ink()),
                                    AppColors::css(AppColors::neutralLineStrong()))
                               .arg(int(AppDimensions::borderRadiusSmAll()))
                               .arg(AppColors::css(AppColors::primary())));
    connect(m_field, &QLineEdit::returnPressed, this, [this] { save(); });
    col->addWidget(m_field);
    CustomButton::Flags flags;
    flags.isFullWidth = true;
    auto *apply = new CustomButton(t(QStringLiteral("pos.apply_discount")), [this] { save(); }, ButtonVariant::primary,
                                   ButtonSize::large, {}, flags, this);
    apply->setObjectName(QStringLiteral("discountReasonApply"));
    col->addWidget(apply);
    paintOverCard(this); // a key in the field, its caret repaint this sheet alone
}

void ReasonForm::save()
{
    const QString reason = m_field->text().trimmed();
    // A blank or whitespace-only reason keeps the sheet open.
    if (!reason.isEmpty())
        AdaptiveSheet::close(this, reason);
}

void ReasonForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Posted with the field as context, so it is dropped if the field is gone before it runs.
    QTimer::singleShot(0, m_field, [f = m_field] { f->setFocus(Qt::OtherFocusReason); });
}

// ---- the manager's approval ----

ManagerForm::ManagerForm(SaleDiscount rule, QList<RememberedStaff> approvers, QWidget *parent)
    : QWidget(parent)
    , m_rule(std::move(rule))
    , m_approvers(std::move(approvers))
{
    setObjectName(QStringLiteral("discountManagerSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // A PIN typed on the keyboard: a scanned code must spend nobody's attempts.
    KeyBurstGuard::install(this);
    // A single approver is chosen up front, so the sheet opens on the PIN page and builds no back
    // button.
    if (m_approvers.size() == 1)
        m_chosen = 0;

    auto *col = sheetColumn(this);
    col->addWidget(_title(discountLabel(m_rule), QString(), this, &m_subtitle));

    // Page 0 lists the approvers and page 1 takes the PIN; refresh() picks the page from m_chosen.
    m_pages = new QStackedWidget(this);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (int i = 0; i < m_approvers.size(); ++i) {
        auto *row = new SheetRow(list);
        row->setCheckable(false);
        row->setObjectName(QStringLiteral("approverRow%1").arg(i));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(12);
        h->addWidget(new InitialsAvatar(m_approvers[i].initials(), row));
        h->addWidget(plain(m_approvers[i].name, AppTextStyles::label().withColor(AppColors::ink()), row, "approverName"), 1);
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        rows->addWidget(row);
    }
    rows->addStretch();
    m_pages->addWidget(list);

    auto *pinPage = new QWidget;
    auto *pinCol = new QVBoxLayout(pinPage);
    pinCol->setContentsMargins(0, 0, 0, 0);
    pinCol->setSpacing(10);
    m_dots = new PinDots(0, pinPage);
    m_dots->setObjectName(QStringLiteral("approverPinDots"));
    pinCol->addWidget(m_dots, 0, Qt::AlignHCenter);
    auto *status = new QWidget(pinPage);
    // A fixed height, so switching between the spinner and the message does not move the pad.
    status->setFixedHeight(24);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new BusySpinner(18, AppColors::primary(), status);
    m_messageLabel = plain(QString(), AppTextStyles::hint().withColor(AppColors::error()), status, "approverMessage");
    m_messageLabel->setAlignment(Qt::AlignCenter);
    statusRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    statusRow->addWidget(m_messageLabel, 1);
    pinCol->addWidget(status);
    auto *pad = new PinPad([this](const QString &d) { typeDigit(d); }, [this] { removeDigit(); }, pinPage);
    pad->setObjectName(QStringLiteral("approverPinPad"));
    pad->setMaximumWidth(kPadMaxWidth);
    pinCol->addWidget(pad, 0, Qt::AlignHCenter);
    if (m_approvers.size() > 1) {
        auto *back = new CustomButton(t(QStringLiteral("auth.back_to_list")), [this] { backToList(); }, ButtonVariant::text,
                                      ButtonSize::medium, QStringLiteral("arrow_back"), {}, pinPage);
        back->setObjectName(QStringLiteral("approverBack"));
        pinCol->addWidget(back, 0, Qt::AlignHCenter);
        m_back = back;
    }
    m_pages->addWidget(pinPage);
    col->addWidget(m_pages, 1);
    refresh();
    paintOverCard(this); // a PIN digit, the spinner, a hovered row repaint this sheet alone
}

void ManagerForm::choose(int index)
{
    // An out-of-range index is ignored. A valid choice starts a fresh PIN with no message.
    if (index < 0 || index >= m_approvers.size())
        return;
    m_chosen = index;
    m_pin.clear();
    m_message.clear();
    refresh();
}

void ManagerForm::backToList()
{
    // Going back is refused while a check runs, so the PIN in flight stays tied to its approver.
    if (m_busy)
        return;
    m_chosen.reset();
    m_pin.clear();
    m_message.clear();
    refresh();
}

void ManagerForm::typeDigit(const QString &digit)
{
    // A digit is taken only on the PIN page, while idle and under PinDots::kDots digits.
    if (!m_chosen || m_busy || m_pin.size() >= PinDots::kDots || digit.size() != 1 || !digit[0].isDigit())
        return;
    m_pin += digit;
    m_message.clear();
    refresh();
    // The last digit submits at once, without an Enter.
    if (m_pin.size() == PinDots::kDots)
        submit();
}

void ManagerForm::removeDigit()
{
    if (m_busy || m_pin.isEmpty())
        return;
    m_pin.chop(1);
    refresh();
}

QCoro::Task<void> ManagerForm::submit()
{
    if (!m_chosen)
        co_return;
    // Busy blocks typing, removing and going back until the answer arrives.
    m_busy = true;
    refresh();
    QPointer<ManagerForm> self(this);
    QCoro::Task<DiscountApproval> asking = requestDiscountApproval(m_approvers[*m_chosen], m_pin, m_rule.id);
    const DiscountApproval answer = co_await std::move(asking);
    // The sheet may have been dismissed while the backend answered.
    if (!self || sheetClosed(this))
        co_return;
    // An approval closes the sheet with it, and that text becomes GivenDiscount's approval.
    if (answer.approval) {
        AdaptiveSheet::close(this, *answer.approval);
        co_return;
    }
    // A refused PIN is cleared, so the next try starts from an empty row of dots, with the
    // backend's message shown.
    m_busy = false;
    m_pin.clear();
    m_message = answer.message;
    refresh();
}

void ManagerForm::refresh()
{
    // The subtitle follows the state. With no approvers it shows the no-manager text and the pages
    // are hidden; with none chosen it asks for a pick; otherwise it asks the named approver for a
    // PIN.
    const QString name = m_chosen ? m_approvers[*m_chosen].name : QString();
    QString key = QStringLiteral("pos.sale_discount_manager_pin");
    if (m_approvers.isEmpty())
        key = QStringLiteral("pos.sale_discount_no_manager");
    else if (!m_chosen)
        key = QStringLiteral("pos.sale_discount_pick_manager");
    m_subtitle->setText(t(key, {{QStringLiteral("name"), name}}));
    m_subtitle->show();
    m_pages->setCurrentIndex(m_chosen ? 1 : 0);
    m_pages->setVisible(!m_approvers.isEmpty());
    m_dots->setCount(int(m_pin.size()));
    m_spinner->setVisible(m_busy);
    // The spinner and the message share the status row, and only one shows at a time.
    m_messageLabel->setVisible(!m_busy);
    m_messageLabel->setText(m_message);
}

void ManagerForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void ManagerForm::keyPressEvent(QKeyEvent *event)
{
    // Digits and Backspace count only on the PIN page.
    if (m_chosen) {
        const QString text = event->text();
        if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 0x80) {
            typeDigit(text);
            return;
        }
        if (event->key() == Qt::Key_Backspace) {
            removeDigit();
            return;
        }
    }
    QWidget::keyPressEvent(event); // Esc goes on to the sheet; other keys do nothing
}

// ---- the steps ----

namespace sale_discount_sheets {

// Every call to an awaited operation stands apart from its await, with named arguments:
// temporaries that live across a suspension are destroyed twice by this compiler.
QCoro::Task<std::optional<DiscountChoice>> pickDiscount(QWidget *context, std::optional<int> current,
                                                        DiscountBlockedFn blocked, std::vector<SaleDiscount> rules)
{
    // Without a context, nothing is shown and the result is the same as a dismissal.
    if (!context)
        co_return std::nullopt;
    // The builder captures copies, so each sheet it builds gets its own rules.
    const std::function<QWidget *()> builder = [rules, current, blocked]() -> QWidget * {
        return new DiscountPickerSheet(rules, current, blocked);
    };
    QCoro::Task<std::optional<int>> showing = adaptive_sheet::showAdaptiveSheetFor<int>(context, builder, sheetOptions());
    const std::optional<int> index = co_await std::move(showing);
    // A dismissed picker gives nullopt, which is kept apart from the removal choice.
    if (!index)
        co_return std::nullopt;
    // kRemove becomes a removal choice without an index; any other value is a row index into
    // rules.
    if (*index == DiscountPickerSheet::kRemove)
        co_return DiscountChoice{true, std::nullopt};
    co_return DiscountChoice{false, *index};
}

QCoro::Task<std::optional<GivenDiscount>> giveDiscount(QWidget *context, SaleDiscount rule, std::optional<std::int64_t> staffId)
{
    QPointer<QWidget> till(context);
    if (!till)
        co_return std::nullopt;
    const SheetOptions options = sheetOptions();
    std::optional<double> typed;
    // The value is asked only when the rule has none of its own; otherwise typed stays empty.
    if (!rule.value) {
        const std::function<QWidget *()> builder = [rule]() -> QWidget * { return new DiscountValueSheet(rule); };
        QCoro::Task<std::optional<double>> asking = adaptive_sheet::showAdaptiveSheetFor<double>(till, builder, options);
        typed = co_await std::move(asking);
        // Both a dismissed sheet and a till destroyed meanwhile end the whole step with nullopt.
        if (!typed || !till)
            co_return std::nullopt;
    }
    QString reason;
    // Reason stays an empty string when the rule needs none.
    if (rule.reason_required) {
        const std::function<QWidget *()> builder = [rule]() -> QWidget * { return new ReasonForm(rule); };
        QCoro::Task<std::optional<QString>> asking = adaptive_sheet::showAdaptiveSheetFor<QString>(till, builder, options);
        const std::optional<QString> given = co_await std::move(asking);
        if (!given || !till)
            co_return std::nullopt;
        reason = *given;
    }
    QString approval;
    if (rule.manager_approval) {
        QCoro::Task<QList<RememberedStaff>> reading = QuickLoginService::remembered();
        const QList<RememberedStaff> remembered = co_await std::move(reading);
        // Filters the remembered staff to the approvers this rule may use, passing staffId.
        const QList<RememberedStaff> approvers = discountApprovers(remembered, staffId);
        // The till is re-checked after reading the remembered staff, before the approval sheet is
        // shown over it.
        if (!till)
            co_return std::nullopt;
        const std::function<QWidget *()> builder = [rule, approvers]() -> QWidget * {
            return new ManagerForm(rule, approvers);
        };
        QCoro::Task<std::optional<QString>> asking = adaptive_sheet::showAdaptiveSheetFor<QString>(till, builder, options);
        const std::optional<QString> given = co_await std::move(asking);
        if (!given)
            co_return std::nullopt;
        approval = *given;
    }
    // Collects what the steps gave; the parts a rule did not need stay empty.
    GivenDiscount result{std::move(rule), typed, reason, approval};
    co_return result;
}

} // namespace sale_discount_sheets

} // namespace mirevo
