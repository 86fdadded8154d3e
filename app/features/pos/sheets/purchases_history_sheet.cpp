/*
 * Shows a card's transaction history in a sheet and lets staff refund purchases from it.
 * PurchasesHistorySheet loads the transactions, then rebuilds its content as one of four faces:
 * loading, error, empty or a list of rows. A purchase's refund button opens RefundDialog, which
 * asks for either one amount or amounts per line and closes with a RefundChoice. The sheet then
 * sends the refund, emits refunded() and reloads the list. m_refundingId is shared by every row:
 * while it is set, every refund button is disabled and the one that was pressed spins.
 */
#include "features/pos/sheets/purchases_history_sheet.h"

#include "core/services/mirevo_card_api.h"
#include "core/services/unknown_outcome.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "moc_purchases_history_sheet.cpp"

namespace mirevo {

namespace {

// Plain text, so names and descriptions from the backend are never read as rich-text markup.
QLabel *plain(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false)
{
    QLabel *l = wt::textLabel(text, style, parent, wrap);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One transaction: a rounded card with a thin border.
class HistoryRow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::cardBorder(), 1));
        p.setBrush(AppColors::surface());
        // The half-pixel inset puts the one-pixel pen on pixel centres, so the border is drawn
        // sharp inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

QString textOr(const Json &value, const QString &fallback)
{
    // Only a JSON string counts: a number or null gives the fallback, while an empty string stays
    // empty.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

QString currencyOf(const Json &transaction)
{
    return textOr(jsonAt(transaction, "currency"), QStringLiteral("EUR"));
}

QString withCurrency(double amount, const QString &currency)
{
    // The grouped amount, a space, then the currency code as the transaction gives it.
    return money::grouped(amount) + u' ' + currency;
}

// The row's date in local time, or none when it is missing or unreadable.
std::optional<QString> dateText(const Json &transaction)
{
    // transaction_date is preferred; created_at is used only when it is null.
    Json value = jsonAt(transaction, "transaction_date");
    if (value.is_null())
        value = jsonAt(transaction, "created_at");
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    // The form with milliseconds is tried first, then plain ISO; a text neither accepts gives no
    // date.
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return std::nullopt;
    // Shown in the till's local time, to the minute.
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A red outlined button with an undo icon; while its refund runs a small red spinner
// takes the icon's place.
class RefundRowButton : public QAbstractButton
{
public:
    explicit RefundRowButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(t(QStringLiteral("pos.refund")));
        setCursor(Qt::PointingHandCursor);
        // A tick every 16 ms turns the arc 8 degrees, so one full turn takes 45 ticks, about 0.72
        // s.
        m_spin.setInterval(16);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 8) % 360;
            update();
        });
    }
    void setRunning(bool running)
    {
        m_running = running;
        running ? m_spin.start() : m_spin.stop();
        update();
    }
    bool isRunning() const { return m_running; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::buttonSmall().font());
        // Left pad 12, icon 18, gap 6, the text, right pad 12; the text rectangle in paintEvent
        // starts at 36 to match.
        return {12 + 18 + 6 + fm.horizontalAdvance(text()) + 12, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor red = AppColors::error();
        // The running button is disabled too (every button is while a refund runs) but stays full
        // red; only idle disabled buttons fade.
        if (!isEnabled() && !m_running)
            red = AppColors::withAlpha(red, 0.45);
        p.setPen(QPen(red, 1));
        // The hover tint shows only when a click would act.
        p.setBrush(underMouse() && isEnabled() ? AppColors::withAlpha(red, 0.08) : QColor(Qt::transparent));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QRectF icon(12, (height() - 18) / 2.0, 18, 18);
        if (m_running) {
            p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt angles are in sixteenths of a degree. A 270-degree arc leaves a gap, and moving
            // its start with m_angle makes it turn.
            p.drawArc(icon.adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
        } else {
            // The undo icon is drawn only when idle; while running the spinner arc takes its place
            // in the same 18-pixel square.
            wt::drawIcon(p, icon, QStringLiteral("undo"), red, 18);
        }
        p.setFont(AppTextStyles::buttonSmall().font());
        p.setPen(red);
        p.drawText(QRectF(36, 0, width() - 36 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QTimer m_spin;
    int m_angle = 0;
    bool m_running = false;
};

} // namespace

// The dialog's red action: it takes money back, so it is not the green of the other actions.
class RefundConfirmButton : public QAbstractButton
{
public:
    explicit RefundConfirmButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // The button never takes keyboard focus; Return in an amount field confirms through
        // returnPressed instead.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::button().font());
        // Left pad 16, icon 18, gap 8, the text, right pad 18; the text starts at 42 to match.
        return {16 + 18 + 8 + fm.horizontalAdvance(text()) + 18, 42};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? AppColors::error() : AppColors::withAlpha(AppColors::error(), 0.4));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        wt::drawIcon(p, QRectF(16, (height() - 18) / 2.0, 18, 18), QStringLiteral("undo"), AppColors::white(), 18);
        p.setFont(AppTextStyles::button().font());
        p.setPen(AppColors::white());
        p.drawText(QRectF(42, 0, width() - 42 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// ---------------------------------------------------------------------------------------
// Refund dialog

RefundDialog::RefundDialog(double remaining, QString currency, QList<Json> lines, QString language, QWidget *parent)
    : QWidget(parent)
    , m_remaining(remaining)
    , m_currency(std::move(currency))
    , m_lines(std::move(lines))
    , m_language(std::move(language))
{
    // With no lines, one amount field is prefilled with the whole remaining sum. Otherwise each
    // line gets a ticked box and a field prefilled with that line's remaining amount.
    setObjectName(QStringLiteral("refundDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new DialogCard(t(QStringLiteral("pos.refund_confirm_title")), this);
    card->titleLabel()->setObjectName(QStringLiteral("refundDialogTitle"));
    outer->addWidget(card);

    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    scroll->setWidget(body);
    m_scroll = scroll;
    m_body = body;
    // Both the viewport and the body are filled, so no other colour shows around or under the
    // fields.
    wt::fillBackground(scroll->viewport(), AppColors::surface()); // the sheet's surface, not the page colour
    wt::fillBackground(body, AppColors::surface());
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(AppDimensions::spacingMd());
    QLabel *hint = plain(t(QStringLiteral("pos.refund_partial_hint")), AppTextStyles::hint(), body, true);
    hint->setObjectName(QStringLiteral("refundHint"));
    col->addWidget(hint);

    if (m_lines.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(plain(t(QStringLiteral("pos.refund_amount")), AppTextStyles::label(), body), 1);
        m_amount = _amountField(QString::number(m_remaining, 'f', 2), 130, body);
        m_amount->setObjectName(QStringLiteral("refundAmountField"));
        row->addWidget(m_amount);
        col->addLayout(row);
        // The focus is set once the event loop runs, after the dialog is shown. The QPointer skips
        // it if the field is already gone.
        QTimer::singleShot(0, m_amount, [field = QPointer<QLineEdit>(m_amount)] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    } else {
        for (int i = 0; i < m_lines.size(); ++i) {
            const Json &line = m_lines[i];
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            auto *box = new QCheckBox(body);
            box->setObjectName(QStringLiteral("refundLineCheck%1").arg(i));
            box->setChecked(true);
            QPalette pal = box->palette();
            // The ticked box takes the dialog's red rather than the usual highlight.
            pal.setColor(QPalette::Highlight, AppColors::error());
            box->setPalette(pal);
            row->addWidget(box);
            row->addWidget(plain(_name(line), AppTextStyles::body2().withColor(AppColors::ink()), body, true), 1);
            QLineEdit *field = _amountField(QString::number(PurchasesHistorySheet::_number(jsonAt(line, "remaining")), 'f', 2),
                                            120, body);
            field->setObjectName(QStringLiteral("refundLineAmount%1").arg(i));
            row->addWidget(field);
            // Ticking or unticking a line re-enables or disables its field and recomputes the
            // total and the refusal.
            connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
            m_checked << box;
            m_lineAmounts << field;
            col->addLayout(row);
        }
    }
    col->addStretch(1);
    card->addContent(scroll, 1);
    // A refused amount says why (letters, under a cent, more than remains), not only by a
    // button that stays off; under the scrolling part, so it is always in sight.
    m_refusal = plain(QString(), AppTextStyles::hint().withColor(AppColors::error()), card, true);
    m_refusal->setObjectName(QStringLiteral("refundRefusal"));
    card->addContent(m_refusal);

    auto *cancel = card->addTextAction(t(QStringLiteral("common.cancel")), AppColors::grayText());
    cancel->setObjectName(QStringLiteral("refundCancel"));
    m_button = new RefundConfirmButton(card);
    m_button->setObjectName(QStringLiteral("refundConfirm"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { _confirm(); });
    card->addAction(m_button);
    // Run once here so the button's total and any refusal match the prefilled amounts from the
    // start.
    refresh();
}

QAbstractButton *RefundDialog::refundButton() const
{
    return m_button;
}

QSize RefundDialog::sizeHint() const
{
    // The single-amount form counts as one row, each 52 pixels high.
    const int rows = m_lines.isEmpty() ? 1 : int(m_lines.size());
    return {380, 24 + 32 + 40 + rows * 52 + 72};
}

int RefundDialog::heightForWidth(int w) const
{
    // A scroll area only guesses at its content's height: the content's own height at the
    // card's width counts instead, so the hint and every field are in sight until the card
    // meets the window's limit (then the fields scroll).
    const auto &pad = AppDimensions::dialogPadding;
    // The body's width is the card's width less the dialog's left and right padding.
    const int inner = std::max(0, w - pad[0] - pad[2]);
    const int body = m_body->hasHeightForWidth() ? m_body->heightForWidth(inner) : m_body->sizeHint().height();
    // The scroll area's own size hint is taken out of the layout's height and the body's real
    // height is put in its place.
    return layout()->totalHeightForWidth(w) - m_scroll->sizeHint().height() + body;
}

QLineEdit *RefundDialog::_amountField(const QString &text, int width, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setFixedWidth(width);
    field->setFixedHeight(40);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Asks input methods for a numeric keyboard; any text can still be typed, and refusal()
    // explains what cannot be read.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The currency as a suffix inside the field.
    auto *suffix = plain(m_currency, AppTextStyles::hint(), field);
    suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int suffixWidth = suffix->sizeHint().width();
    // The right margin keeps typed digits clear of the suffix, which sits 10 pixels from the
    // field's right edge.
    field->setTextMargins(0, 0, suffixWidth + 14, 0);
    suffix->setGeometry(width - suffixWidth - 10, 0, suffixWidth, 40);
    suffix->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    // Every edit recomputes the button and the refusal; Return confirms just like the button does.
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field, &QLineEdit::returnPressed, this, [this] { _confirm(); });
    return field;
}

std::optional<double> RefundDialog::readAmount(const QString &text)
{
    QString s = text.trimmed();
    // A comma is read as the decimal point: "14,50" gives 14.5. Empty or letters fail, and so do
    // infinity and NaN.
    s.replace(u',', u'.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double RefundDialog::_parse(const QString &text)
{
    // Unreadable text counts as 0, which the checks then refuse as too small.
    return readAmount(text).value_or(0);
}

QString RefundDialog::_name(const Json &line) const
{
    const Json &name = jsonAt(line, "name");
    Json found;
    if (name.is_object()) {
        const std::string lang = m_language.toStdString();
        // An object name is read in the dialog's language, else under "lt", else from its first
        // entry. Any other value is used as it stands, and a null name falls back to the line's
        // code.
        if (name.contains(lang) && !name[lang].is_null())
            found = name[lang];
        else if (name.contains("lt") && !name["lt"].is_null())
            found = name["lt"];
        else if (!name.empty())
            found = name.begin().value();
    } else {
        found = name;
    }
    if (found.is_null())
        found = jsonAt(line, "code");
    return found.is_null() ? QString() : jsonText(found);
}

std::optional<Json> RefundDialog::_lines() const
{
    Json out = Json::array();
    for (int i = 0; i < m_lines.size(); ++i) {
        // Unticked lines are skipped; with none ticked the array comes back empty, not as a
        // refusal.
        if (!m_checked[i]->isChecked())
            continue;
        // Cents, like every amount the till sends: a typed 14.504 refunds 14.50.
        const double amount = money::round(_parse(m_lineAmounts[i]->text()));
        const double remaining = PurchasesHistorySheet::_number(jsonAt(m_lines[i], "remaining"));
        // One bad ticked line refuses the whole set. For example, with 10.00 remaining, 10.004
        // rounds to 10.00 and passes, while 0 or a sum more than kTolerance above 10.00 is
        // refused.
        if (amount <= 0 || amount > remaining + kTolerance)
            return std::nullopt;
        // The backend's own line index goes back with each amount, so lines are matched by it, not
        // by their position in the dialog.
        out.push_back(Json{{"index", jsonAt(m_lines[i], "index")}, {"amount", money::toJson(amount)}});
    }
    return out;
}

double RefundDialog::_total() const
{
    // Cents, as the lines are: what is sent is never an amount that rounds to nothing.
    if (!linesForm())
        return money::round(_parse(m_amount->text()));
    const std::optional<Json> lines = _lines();
    // Refused lines total 0, so the button reads a zero amount while it is disabled.
    if (!lines)
        return 0;
    double sum = 0;
    for (const Json &l : *lines)
        sum += l["amount"].get<double>();
    return sum;
}

bool RefundDialog::_valid() const
{
    if (!linesForm()) {
        const double total = _total();
        return total > 0 && total <= m_remaining + kTolerance;
    }
    const std::optional<Json> lines = _lines();
    // The lines form needs at least one ticked line, and every ticked line must be in range.
    return lines && !lines->empty();
}

void RefundDialog::_confirm()
{
    if (!_valid())
        return;
    const double total = _total();
    RefundChoice choice;
    // What is left, typed back or added up to within half a cent, is a full refund.
    if (std::abs(m_remaining - total) >= kTolerance) {
        if (linesForm())
            choice.lines = _lines();
        else
            choice.amount = total;
    }
    // The choice becomes the sheet's result, which RefundDialog::show hands back to its caller.
    AdaptiveSheet::close(this, QVariant::fromValue(choice));
}

QString RefundDialog::refusalText() const
{
    // Empty while the refusal label is hidden, so a caller sees text only when staff see it.
    return m_refusal && !m_refusal->isHidden() ? m_refusal->text() : QString();
}

QString RefundDialog::refusal() const
{
    // Why one amount is refused: none when it may be refunded. Empty reads as nothing typed.
    auto why = [this](const QString &text, double remaining, const QString &name) -> QString {
        // Text that cannot be read is refused for that reason; empty text goes on and is refused
        // as too small.
        if (!text.trimmed().isEmpty() && !readAmount(text))
            return t(QStringLiteral("pos.refund_amount_unreadable"));
        const double amount = money::round(_parse(text));
        // In the lines form each reason names its line, so staff can tell which field is wrong.
        const QString prefix = name.isEmpty() ? QString() : name + QStringLiteral(": ");
        if (amount <= 0)
            return prefix + t(QStringLiteral("pos.refund_amount_too_small"), {{QStringLiteral("amount"), withCurrency(0.01, m_currency)}});
        if (amount > remaining + kTolerance)
            return prefix + t(QStringLiteral("pos.refund_amount_too_large"), {{QStringLiteral("amount"), withCurrency(remaining, m_currency)}});
        return {};
    };
    if (!linesForm())
        return why(m_amount->text(), m_remaining, QString());
    bool anyTicked = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (!m_checked[i]->isChecked())
            continue;
        anyTicked = true;
        const QString reason = why(m_lineAmounts[i]->text(), PurchasesHistorySheet::_number(jsonAt(m_lines[i], "remaining")),
                                   _name(m_lines[i]));
        if (!reason.isEmpty())
            return reason;
    }
    // The first failing ticked line's reason is shown; with nothing ticked the dialog asks for a
    // line.
    return anyTicked ? QString() : t(QStringLiteral("pos.refund_no_lines"));
}

void RefundDialog::refresh()
{
    for (int i = 0; i < m_lineAmounts.size(); ++i)
        m_lineAmounts[i]->setEnabled(m_checked[i]->isChecked());
    const QString reason = refusal();
    m_refusal->setText(reason);
    m_refusal->setVisible(!reason.isEmpty()); // the card grows or shrinks with it
    m_button->setText(t(QStringLiteral("pos.refund_button"), {{QStringLiteral("amount"), withCurrency(_total(), m_currency)}}));
    m_button->setEnabled(_valid());
    // The button's size hint depends on its text, so the layout is told that the text changed.
    m_button->updateGeometry();
}

QCoro::Task<std::optional<RefundChoice>> RefundDialog::show(QWidget *context, double remaining, QString currency,
                                                           QList<Json> lines, QString language)
{
    // Captured by value: the dialog is built later, by the sheet, after this call's arguments are
    // gone.
    std::function<QWidget *()> build = [=]() -> QWidget * { return new RefundDialog(remaining, currency, lines, language); };
    // A plain dialog at every width, over the history sheet; its content scrolls.
    SheetOptions options;
    options.form = SheetForm::dialog;
    options.dialogWidth = 380;
    // An empty result is treated by the caller as no refund.
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<RefundChoice>(context, std::move(build), options);
}

// ---------------------------------------------------------------------------------------
// History sheet

PurchasesHistorySheet::PurchasesHistorySheet(qint64 cardId, QString customerName, QWidget *parent)
    : QWidget(parent)
    , m_cardId(cardId)
    , m_name(std::move(customerName))
{
    setObjectName(QStringLiteral("purchasesHistorySheet"));
    // The sheet paints its own rounded surface in paintEvent; the rest stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 20, 0, 0);
    col->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 12, 12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = plain(t(QStringLiteral("pos.purchases")), AppTextStyles::dialogTitle(), this);
    title->setObjectName(QStringLiteral("historyTitle"));
    titles->addWidget(title);
    QLabel *name = plain(m_name, AppTextStyles::hint(), this);
    name->setObjectName(QStringLiteral("historyCustomer"));
    titles->addWidget(name);
    header->addLayout(titles, 1);
    header->addWidget(sheetCloseButton(this, QStringLiteral("historyClose")), 0, Qt::AlignTop);
    col->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_content, 1);
    // A hovered row or button, the list scrolled, rows coming in repaint this sheet alone.
    paintOverCard(this);

    // The first face is built before the read starts; the loading face then replaces it at once.
    refresh();
    _loadTransactionHistory();
}

QSize PurchasesHistorySheet::sizeHint() const
{
    const QWidget *win = window();
    // 80% of the window's height while the sheet is inside a window; 600 when it is its own
    // window.
    const int height = win && win != this ? int(win->height() * 0.8) : 600;
    return {560, height};
}

bool PurchasesHistorySheet::isOpen() const
{
    // The nearest AdaptiveSheet above decides; a sheet not inside one counts as open.
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w))
            return !sheet->isClosed();
    return true;
}

double PurchasesHistorySheet::_number(const Json &value)
{
    // Numbers are used as they are and numeric strings are trimmed and read. Null, unreadable or
    // infinite values give 0: "12.5" gives 12.5, "abc" gives 0.
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const double v = jsonText(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

double PurchasesHistorySheet::_refundedAmount(const Json &transaction)
{
    const Json &refund = jsonAt(transaction, "refund");
    // Without a refund object nothing counts as refunded yet.
    return refund.is_object() ? _number(jsonAt(refund, "refunded_amount")) : 0;
}

QString PurchasesHistorySheet::amountText(const Json &transaction)
{
    QString text;
    const Json &amount = jsonAt(transaction, "amount");
    // A transaction with no amount shows its points with their unit instead. Missing points or a
    // points value of "0" show "N/A".
    if (amount.is_null()) {
        const Json &pointsValue = jsonAt(transaction, "points");
        const QString points = pointsValue.is_null() ? QStringLiteral("0") : jsonText(pointsValue);
        text = points == u"0" ? QStringLiteral("N/A") : points + QStringLiteral(" taškų");
    } else {
        text = withCurrency(_number(amount), currencyOf(transaction));
    }
    // Refund entries get a leading minus, whichever branch gave the text.
    if (jsonAt(transaction, "type") == "refund")
        text.prepend(u'-');
    return text;
}

QWidget *PurchasesHistorySheet::_buildTransactionItem(const Json &tx, QWidget *parent)
{
    auto *item = new HistoryRow(parent);
    const bool isRefund = jsonAt(tx, "type") == "refund";
    const bool isPurchase = jsonAt(tx, "type") == "purchase";
    // A fully refunded purchase is recognised by its status, not by comparing amounts.
    const bool refunded = jsonAt(tx, "status") == "refunded";
    const std::optional<std::int64_t> id = jsonInt(jsonAt(tx, "id"));

    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *col = new QVBoxLayout;
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    QLabel *amount = plain(amountText(tx),
                           AppTextStyles::labelStrong().withColor(isRefund ? AppColors::error() : AppColors::successText()),
                           item);
    amount->setObjectName(QStringLiteral("historyAmount"));
    top->addWidget(amount, 1);
    if (const std::optional<QString> date = dateText(tx)) {
        QLabel *when = plain(*date, AppTextStyles::hint(), item);
        when->setObjectName(QStringLiteral("historyDate"));
        top->addWidget(when);
    }
    col->addLayout(top);
    // The fallback applies only when the field is not a string; an empty description stays empty
    // and is not shown.
    const QString shop = textOr(jsonAt(jsonAt(tx, "shop"), "name"), QStringLiteral("Nežinoma parduotuvė"));
    col->addWidget(plain(shop, AppTextStyles::body2().withColor(AppColors::textBody()), item));
    const QString description = textOr(jsonAt(tx, "description"), QStringLiteral("Pirkimas"));
    if (!description.isEmpty()) {
        QLabel *d = plain(description, AppTextStyles::hint(), item, true);
        // The label is capped at two lines of its font; longer text is cut off.
        d->setMaximumHeight(int(2 * d->fontMetrics().lineSpacing()) + 2); // two lines at most
        col->addWidget(d);
    }
    // The partial-refund note shows only on purchases not yet fully refunded that have a refunded
    // amount above zero.
    if (isPurchase && !refunded && _refundedAmount(tx) > 0) {
        QLabel *partly = plain(t(QStringLiteral("pos.refund_partly"),
                                 {{QStringLiteral("refunded"), withCurrency(_refundedAmount(tx), currencyOf(tx))},
                                  {QStringLiteral("amount"), amountText(tx)}}),
                               AppTextStyles::hint().withColor(AppColors::error()), item, true);
        partly->setObjectName(QStringLiteral("historyPartly"));
        col->addWidget(partly);
    }
    row->addLayout(col, 1);

    // A refund action needs an integer id: a refunded purchase shows a label, any other purchase
    // shows the button.
    if (isPurchase && id) {
        if (refunded) {
            QLabel *label = plain(t(QStringLiteral("pos.refunded")), AppTextStyles::labelStrong().withColor(AppColors::error()), item);
            label->setObjectName(QStringLiteral("historyRefunded"));
            row->addWidget(label, 0, Qt::AlignVCenter);
        } else {
            auto *button = new RefundRowButton(item);
            button->setObjectName(QStringLiteral("refundButton%1").arg(*id));
            // Only the row being refunded spins; every refund button is disabled while any refund
            // runs.
            button->setRunning(m_refundingId == *id);
            button->setEnabled(!m_refundingId);
            // The transaction is captured by value, since the rows are rebuilt. The check repeats
            // so a click queued before the disable starts no second refund.
            connect(button, &QAbstractButton::clicked, this, [this, tx] {
                if (!m_refundingId)
                    _refund(tx);
            });
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
    return item;
}

QWidget *PurchasesHistorySheet::refundButtonFor(qint64 id) const
{
    // Buttons are found by the object name _buildTransactionItem gives them.
    return findChild<QWidget *>(QStringLiteral("refundButton%1").arg(id));
}

void PurchasesHistorySheet::refresh()
{
    // The rows coming in, or the spinner or the error going, repaint this sheet alone, not
    // the till beneath it.
    changeOnCard(m_content, [this] { buildFace(); });
}

void PurchasesHistorySheet::buildFace()
{
    // The content is small; building it again keeps every state's face in one place.
    // The keyboard may be on a part of the old face (the refund button just pressed): it
    // stays on the sheet, so Esc still closes it, rather than moving on to the page beneath.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_content->isAncestorOf(focus)) {
        // Focus moves to the sheet before the old face goes, so it does not fall to the page
        // beneath.
        if (AdaptiveSheet *sheet = AdaptiveSheet::of(this))
            sheet->setFocus(Qt::OtherFocusReason);
    }
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Later, not now: the press that got here may come from a button inside it.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // The old retry button is going away, so the pointer is cleared before a new face may set it
    // again.
    m_retry = nullptr;

    // Puts a widget in the middle of the content, between two equal stretches, and gives the box
    // all the content's room.
    auto centred = [this](QWidget *inner) {
        auto *box = new QWidget(m_content);
        auto *v = new QVBoxLayout(box);
        v->addStretch(1);
        inner->setParent(box);
        v->addWidget(inner, 0, Qt::AlignHCenter);
        v->addStretch(1);
        m_contentLayout->addWidget(box, 1);
        return box;
    };

    // The faces are checked in order: loading, then error, then empty, then the list.
    if (m_loading) {
        auto *spinner = new BusySpinner(36, AppColors::primaryFixed());
        spinner->setObjectName(QStringLiteral("historyLoading"));
        centred(spinner);
        return;
    }
    if (m_error) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("historyError"));
        auto *v = new QVBoxLayout(box);
        v->setSpacing(12);
        v->addWidget(wt::iconLabel(QStringLiteral("error_outline"), 48, AppColors::error(), box), 0, Qt::AlignHCenter);
        QLabel *text = plain(QStringLiteral("Klaida kraunant duomenis"), AppTextStyles::body1().withColor(AppColors::error()), box);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        // Retry runs the same load, which first brings back the loading face.
        auto *retry = new CustomButton(QStringLiteral("Bandyti dar kartą"), [this] { _loadTransactionHistory(); },
                                       ButtonVariant::outline, ButtonSize::medium, QStringLiteral("refresh"), {}, box);
        retry->setObjectName(QStringLiteral("historyRetry"));
        v->addWidget(retry, 0, Qt::AlignHCenter);
        m_retry = retry;
        centred(box);
        return;
    }
    if (m_transactions.isEmpty()) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("historyEmpty"));
        auto *v = new QVBoxLayout(box);
        v->setSpacing(12);
        v->addWidget(wt::iconLabel(QStringLiteral("shopping_basket"), 48, AppColors::inactive(), box), 0, Qt::AlignHCenter);
        QLabel *text = plain(QStringLiteral("Nėra ankstesnių pirkimų"), AppTextStyles::body1().withColor(AppColors::grayText()), box);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        centred(box);
        return;
    }
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    keepScrollOnCard(scroll);
    auto *list = new QWidget;
    wt::fillBackground(scroll->viewport(), AppColors::surface());
    wt::fillBackground(list, AppColors::surface());
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(16, 12, 16, 16);
    v->setSpacing(AppDimensions::spacingSm());
    // One row per transaction, in the order the backend lists them.
    for (const Json &tx : m_transactions)
        v->addWidget(_buildTransactionItem(tx, list));
    v->addStretch(1);
    scroll->setWidget(list);
    m_contentLayout->addWidget(scroll, 1);
}

QCoro::Task<void> PurchasesHistorySheet::_loadTransactionHistory()
{
    // The sheet may be deleted during the request; the guard is checked before any member is
    // touched.
    QPointer<PurchasesHistorySheet> guard(this);
    // The error is cleared and the spinner shown before the request starts, including on retry.
    m_loading = true;
    m_error.reset();
    refresh();
    std::optional<QString> error;
    QList<Json> list;
    try {
        const std::optional<Json> answer = co_await MirevoCardApi::getTransactionHistory(m_cardId);
        // A failed request is not an empty history: staff must not read it as "no purchases".
        if (!answer)
            error = QStringLiteral("failed");
        else if (const Json &txs = jsonAt(*answer, "transactions"); txs.is_array())
            for (const Json &tx : txs)
                list << tx;
    } catch (...) {
        error = QStringLiteral("failed");
    }
    // A sheet closed during the request keeps its old state; the answer is dropped.
    if (!guard || !isOpen())
        co_return;
    m_transactions = list;
    m_error = error;
    m_loading = false;
    refresh();
}

QCoro::Task<void> PurchasesHistorySheet::_refund(Json transaction)
{
    QPointer<PurchasesHistorySheet> guard(this);
    const std::optional<std::int64_t> id = jsonInt(jsonAt(transaction, "id"));
    // No id or a refund already running starts nothing.
    if (!id || m_refundingId)
        co_return;
    const Json &refund = jsonAt(transaction, "refund");
    // The remaining sum comes from the refund object when there is one, else from the
    // transaction's whole amount.
    const double remaining = refund.is_object() ? _number(jsonAt(refund, "remaining")) : _number(jsonAt(transaction, "amount"));
    QList<Json> refundable;
    if (refund.is_object() && jsonAt(refund, "lines").is_array())
        for (const Json &line : refund["lines"])
            if (line.is_object() && _number(jsonAt(line, "remaining")) > 0)
                refundable << line;
    // For example, three lines with one fully refunded leave two, so the dialog asks per line; one
    // line left gives the single-amount form.
    if (refundable.size() < 2)
        refundable.clear(); // one line or none: the dialog asks for an amount

    const std::optional<RefundChoice> choice = co_await RefundDialog::show(
        this, remaining, currencyOf(transaction), refundable, Localization::instance().language());
    // Cancelled, or the sheet was closed or deleted while the dialog was open.
    if (!choice || !guard || !isOpen())
        co_return;

    // refresh() rebuilds the rows: the chosen one spins and every refund button is disabled.
    m_refundingId = *id;
    refresh();
    std::optional<QString> failure;
    Json data;
    try {
        // Neither amount nor lines set asks for the full refund, as RefundDialog::_confirm
        // decides.
        data = co_await MirevoCardApi::refundTransaction(*id, choice->amount, choice->lines);
    } catch (const ApiFailure &e) {
        // When the outcome is unknown the text says so; otherwise the backend's message is shown,
        // or a generic one when it has none.
        if (e.unknownCause)
            failure = unknownOutcomeText(*e.unknownCause, e.statusCode, QStringLiteral("pos.refund_outcome_unknown"));
        else
            failure = t(QStringLiteral("pos.refund_failed_check"),
                        {{QStringLiteral("message"), e.message && !e.message->isEmpty() ? *e.message : t(QStringLiteral("pos.refund_failed"))}});
    } catch (...) {
        failure = t(QStringLiteral("pos.refund_failed_check"), {{QStringLiteral("message"), t(QStringLiteral("pos.refund_failed"))}});
    }
    // Checked again after emitting, since a handler of refunded() may close or delete the sheet.
    if (!guard || !isOpen())
        co_return;
    // The customer's balance may have moved: whoever shows it reads it again.
    emit refunded();
    if (!guard || !isOpen())
        co_return;
    if (failure) {
        // The refund may have gone through before the answer was lost: staff look first, at
        // the list as the backend has it now. The row stays disabled until that reload shows
        // what remains, so a retry cannot refund the same purchase twice.
        TopNotification::error(this, *failure);
        co_await _loadTransactionHistory();
    } else {
        auto pointsText = [&](const char *key) {
            const Json &v = jsonAt(data, key);
            // A missing points count shows as 0.
            return v.is_null() ? QStringLiteral("0") : jsonText(v);
        };
        TopNotification::success(this, t(QStringLiteral("pos.refund_done"), {{QStringLiteral("reversed"), pointsText("points_reversed")},
                                                                             {QStringLiteral("returned"), pointsText("points_returned")}}));
        // The list is reloaded so the row shows what the backend now has: refunded or partly
        // refunded.
        co_await _loadTransactionHistory();
    }
    if (guard && isOpen()) {
        // The buttons come back only after the reload, and only if the sheet is still open.
        m_refundingId.reset();
        refresh();
    }
}

void PurchasesHistorySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::surface());
    // The rectangle runs 20 pixels past the bottom, so only the top corners are rounded.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
}

QCoro::Task<void> PurchasesHistorySheet::show(QWidget *context, qint64 cardId, QString customerName,
                                              std::function<void()> onRefunded)
{
    SheetOptions options;
    options.isScrollControlled = true;
    options.shapeRadius = 20;
    std::function<QWidget *()> build = [cardId, customerName, onRefunded] {
        auto *sheet = new PurchasesHistorySheet(cardId, customerName);
        if (onRefunded)
            connect(sheet, &PurchasesHistorySheet::refunded, sheet, onRefunded);
        return sheet;
    };
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(build), options);
}

} // namespace mirevo
