#include "features/pos/sheets/payment_modal.h"

#include "core/services/coupon_service.h"
#include "core/services/http_client.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "features/pos/sale/cart_line.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/state/coupon_redemption.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

#include "moc_payment_modal.cpp"

namespace mirevo {

namespace {

// A refusal before anything left the till: nothing was reserved for the sale in vain.
bool nothingWasSent(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PaymentNotSent &) {
        return true;
    } catch (...) {
    }
    return false;
}

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

// A coupon is named by its product line, else by its id.
QString couponName(const Json &line)
{
    const Json &name = jsonAt(line, "name");
    if (name.is_string() && !name.get<std::string>().empty())
        return QString::fromStdString(name.get<std::string>());
    return QStringLiteral("#") + jsonText(jsonAt(line, "coupon_id"));
}

// The sheet's close button, also reached with Tab: it shows a ring then and Enter presses it.
class CloseButton : public IconButton
{
public:
    CloseButton()
        : IconButton(QStringLiteral("close"), 24)
    {
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        IconButton::paintEvent(event);
        if (wt::showsFocusRing(this)) {
            QPainter p(this);
            wt::drawFocusRing(p, rect(), width() / 2.0);
        }
    }
    void focusInEvent(QFocusEvent *event) override
    {
        wt::noteFocusIn(this, event);
        IconButton::focusInEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!wt::clickOnReturn(this, event))
            IconButton::keyPressEvent(event);
    }
};

} // namespace

PayButton::PayButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, with the focus mark; a click leaves the keyboard with the sheet.
    wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll(), Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinTimer.setInterval(16);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 12) % 360;
        update();
    });
}

void PayButton::setBusy(bool busy)
{
    m_busy = busy;
    busy ? m_spinTimer.start() : m_spinTimer.stop();
    update();
}

QSize PayButton::sizeHint() const { return {240, 56}; }

void PayButton::setEnterPresses(bool presses)
{
    if (presses == m_enterPresses)
        return;
    m_enterPresses = presses;
    update();
}

void PayButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = AppDimensions::effectiveRadius(AppDimensions::borderRadiusMdAll(), r.width(), r.height());
    QColor fill = isEnabled() || m_busy ? AppColors::primary() : AppColors::buttonBackgroundDisable();
    if (isDown())
        fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);

    if (m_enterPresses && isEnabled())
        wt::drawFocusRing(p, r, radius);

    const TextStyle style = AppTextStyles::button().withColor(AppColors::white());
    p.setFont(style.font());
    p.setPen(style.color);
    if (!m_busy) {
        p.drawText(r, Qt::AlignCenter, text());
        return;
    }
    const QString label = t(QStringLiteral("pos.processing"));
    const int spinner = 18;
    const int gap = 10;
    const int textW = QFontMetrics(p.font()).horizontalAdvance(label);
    const qreal x = r.center().x() - (spinner + gap + textW) / 2.0;
    p.setPen(QPen(AppColors::white(), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(x, r.center().y() - spinner / 2.0, spinner, spinner), -m_spin * 16, 270 * 16);
    p.setPen(style.color);
    p.drawText(QRectF(x + spinner + gap, r.top(), textW + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

void PayButton::focusInEvent(QFocusEvent *event)
{
    wt::noteFocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

PaymentMethodButton::PaymentMethodButton(const QString &value, const QString &labelKey, const QString &icon,
                                         const QString &keyCap, QWidget *parent)
    : QAbstractButton(parent)
    , m_value(value)
    , m_icon(icon)
    , m_keyCap(keyCap)
{
    setObjectName(QStringLiteral("paymentMethod_") + value);
    setText(t(labelKey));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(56);
}

void PaymentMethodButton::focusInEvent(QFocusEvent *event)
{
    wt::noteFocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

void PaymentMethodButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void PaymentMethodButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = AppDimensions::borderRadiusMdAll();
    const QColor fg = m_selected ? AppColors::white() : AppColors::ink();
    p.setPen(m_selected ? Qt::NoPen : QPen(AppColors::lineStrong(), 1));
    p.setBrush(m_selected ? AppColors::primaryFixed() : (isDown() ? AppColors::surfaceMuted() : AppColors::surface()));
    p.drawRoundedRect(r, radius, radius);
    if (wt::showsFocusRing(this))
        wt::drawFocusRing(p, r, radius);
    if (!m_keyCap.isEmpty()) {
        // The key that chooses this method, as a small key cap at the start.
        const QRectF cap(r.left() + 14, r.center().y() - 12, 24, 24);
        p.setPen(QPen(fg, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cap, 5, 5);
        p.setFont(AppTextStyles::label().font());
        p.drawText(cap, Qt::AlignCenter, m_keyCap);
    }

    const TextStyle style = AppTextStyles::button().withColor(fg);
    p.setFont(style.font());
    const int iconPx = 24;
    const int gap = 10;
    const int textW = QFontMetrics(p.font()).horizontalAdvance(text());
    const qreal x = r.center().x() - (iconPx + gap + textW) / 2.0;
    MaterialIcon::paint(&p, QRectF(x, r.center().y() - iconPx / 2.0, iconPx, iconPx), m_icon, fg);
    p.setPen(fg);
    p.drawText(QRectF(x + iconPx + gap, r.top(), textW + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

PaymentModal::PaymentModal(PaymentModalConfig config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    // The empty method a sheet closed unpaid leaves behind chooses nothing.
    if (m_config.paymentMethod && !m_config.paymentMethod->isEmpty())
        _selectedMethod = m_config.paymentMethod;
    setObjectName(QStringLiteral("paymentModal"));
    // 1 and 2 choose the method and Enter pays: a coupon code such as K10PROC-504 must not.
    KeyBurstGuard::install(this);
    // The sheet gives its content the keyboard when it opens.
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    const QString amountText = money::grouped(m_config.amount);
    auto *header = new QHBoxLayout;
    auto *title = new posui::ThemedLabel(t(QStringLiteral("pos.payment_modal_title"), {{QStringLiteral("0"), amountText}}),
                                         [] { return AppTextStyles::heading5(); });
    title->setObjectName(QStringLiteral("paymentTitle"));
    m_title = title;
    auto *close = new CloseButton;
    close->setObjectName(QStringLiteral("paymentClose"));
    m_close = close;
    QSizePolicy keep = close->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    close->setSizePolicy(keep);
    connect(close, &QAbstractButton::clicked, this, [this] {
        // A sale being sent is seen through: its answer decides how the sheet closes.
        if (_processing)
            return;
        if (m_config.onClose)
            m_config.onClose();
    });
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);

    auto *box = new posui::Card(nullptr, AppDimensions::borderRadiusLgAll());
    box->setColors([] { return AppColors::lightPrimary(); }, [] { return AppColors::lightPrimary(); });
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(20, 16, 20, 16);
    boxColumn->setSpacing(4);
    auto *caption = new posui::ThemedLabel(t(QStringLiteral("pos.payment_amount")),
                                           [] { return AppTextStyles::body2().withColor(AppColors::grayText()); });
    auto *amount = new posui::ThemedLabel(QStringLiteral("€") + amountText,
                                          [] { return AppTextStyles::figure().withColor(AppColors::secondary()); });
    amount->setObjectName(QStringLiteral("paymentAmount"));
    m_amount = amount;
    caption->setAlignment(Qt::AlignCenter);
    amount->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(caption);
    boxColumn->addWidget(amount);
    column->addWidget(box);

    // What the customer chose in their app, said in the warning colour.
    const auto appNote = [column](const QString &key, const QString &name) {
        auto *note =
            new posui::ThemedLabel(t(key), [] { return AppTextStyles::body2().withColor(AppColors::warningNote()); });
        note->setObjectName(name);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note);
        return note;
    };
    // The customer's own choice in the app: the sheet offers only cash and card, so it says so.
    m_appChoice = appNote(QString::fromLatin1(L10nKey("pos.customer_chose_app")), QStringLiteral("paymentAppChoice"));

    if (m_config.askPaymentMethod) {
        auto *heading = new posui::ThemedLabel(t(QStringLiteral("pos.select_payment_method")),
                                               [] { return AppTextStyles::heading6(); });
        column->addWidget(heading);
        struct Choice { const char *value; const char *key; const char *icon; const char *cap; };
        for (const Choice &c : {Choice{"cash", L10nKey("pos.cash"), "payments", "1"},
                                Choice{"card", L10nKey("pos.card"), "credit_card", "2"}}) {
            auto *b = new PaymentMethodButton(QString::fromLatin1(c.value), QString::fromLatin1(c.key),
                                              QString::fromLatin1(c.icon), QString::fromLatin1(c.cap));
            connect(b, &QAbstractButton::clicked, this, [this, b] { selectMethod(b->value()); });
            m_methods.append(b);
            column->addWidget(b);
        }
        // The customer's own choice in the app, when it came after staff chose here: staff's
        // method stands, and this takes the customer's with one press (or key 3).
        m_appOffer =
            appNote(QString::fromLatin1(L10nKey("pos.customer_offers_app")), QStringLiteral("paymentAppOffer"));
        m_takeApp =
            new PaymentMethodButton(QStringLiteral("app_payment"), QString::fromLatin1(L10nKey("pos.take_app_payment")),
                                    QStringLiteral("smartphone"), QStringLiteral("3"));
        connect(m_takeApp, &QAbstractButton::clicked, this, [this] { selectMethod(m_takeApp->value()); });
        column->addWidget(m_takeApp);
    }

    m_pay = new PayButton;
    m_pay->setObjectName(QStringLiteral("paymentPay"));
    m_pay->setText(t(QStringLiteral("pos.pay")));
    m_pay->setFixedHeight(56);
    connect(m_pay, &QAbstractButton::clicked, this, [this] { _processPayment(); });
    // Pay wears the mark while Enter would press it, and hands it on with the keys.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { refreshEnterMark(); });
    column->addSpacing(4);
    column->addWidget(m_pay);
    // While the sale is sent: what is awaited, and what follows when no answer comes (the
    // request's time-out, then the sale marked as possibly recorded, to be checked).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(HttpTimeouts{}.receive).count();
    m_processingNote = new posui::ThemedLabel(t(QStringLiteral("pos.processing_note"), {{QStringLiteral("seconds"), QString::number(seconds)}}),
                                              [] { return AppTextStyles::body2().withColor(AppColors::grayText()); });
    m_processingNote->setObjectName(QStringLiteral("paymentProcessingNote"));
    m_processingNote->setWordWrap(true);
    m_processingNote->setAlignment(Qt::AlignCenter);
    column->addWidget(m_processingNote);
    refresh();
    // A hovered method or the pay button's spinner repaint this sheet alone, not the till.
    // The sheet's own paint is the card's surface (its corners lie outside its margins).
    paintOverCard(this, true);
}

void PaymentModal::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();
        return;
    }
    if (key == Qt::Key_3 && m_takeApp && m_takeApp->isVisible()) {
        selectMethod(m_takeApp->value());
        event->accept();
        return;
    }
    const QString method = key == Qt::Key_1 ? QStringLiteral("cash") : key == Qt::Key_2 ? QStringLiteral("card") : QString();
    if (!method.isEmpty() && !m_methods.isEmpty()) {
        selectMethod(method);
        event->accept();
        return;
    }
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    if ((back || key == Qt::Key_Right || key == Qt::Key_Down) && !m_methods.isEmpty()) {
        // Moves the choice; with none yet, the first one in the key's direction.
        int at = -1;
        for (int i = 0; i < m_methods.size(); ++i)
            if (_selectedMethod && m_methods[i]->value() == *_selectedMethod)
                at = i;
        const int next = at < 0 ? (back ? int(m_methods.size()) - 1 : 0)
                                : std::clamp(at + (back ? -1 : 1), 0, int(m_methods.size()) - 1);
        selectMethod(m_methods[next]->value());
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A button reached with Tab is pressed by Enter; otherwise Enter is Pay.
        if (enterPressesOther()) {
            if (!event->isAutoRepeat())
                qobject_cast<QAbstractButton *>(QApplication::focusWidget())->click();
        } else if (!event->isAutoRepeat() && m_pay->isEnabled()) {
            _processPayment();
        }
        event->accept();
        return;
    }
    // Esc and the rest go on to the sheet.
    event->ignore();
}

void PaymentModal::showAmount(double amount)
{
    m_config.amount = amount;
    const QString text = money::grouped(amount);
    m_title->setText(t(QStringLiteral("pos.payment_modal_title"), {{QStringLiteral("0"), text}}));
    m_amount->setText(QStringLiteral("€") + text);
}

void PaymentModal::selectMethod(const QString &value)
{
    if (_processing)
        return;
    _selectedMethod = value;
    refresh();
    if (m_config.onPaymentMethodChanged)
        m_config.onPaymentMethodChanged(value);
}

bool PaymentModal::enterPressesOther() const
{
    auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    return focused && focused != m_pay && isAncestorOf(focused) && wt::showsFocusRing(focused);
}

void PaymentModal::refreshEnterMark()
{
    m_pay->setEnterPresses(!enterPressesOther());
}

void PaymentModal::refresh()
{
    for (PaymentMethodButton *b : m_methods)
        b->setSelected(_selectedMethod && *_selectedMethod == b->value());
    m_pay->setBusy(_processing);
    m_processingNote->setVisible(_processing);
    const bool chosen = _selectedMethod && !_selectedMethod->isEmpty();
    m_pay->setEnabled(!_processing && (!m_config.askPaymentMethod || chosen));
    refreshEnterMark();
    m_appChoice->setVisible(_selectedMethod == QStringLiteral("app_payment"));
    if (m_takeApp) {
        const bool offered = m_offeredMethod && _selectedMethod != m_offeredMethod;
        m_appOffer->setVisible(offered);
        m_takeApp->setVisible(offered);
        m_takeApp->setEnabled(!_processing);
    }
    if (m_close) {
        // Hidden, not only disabled, so that nobody reaches for it while the sale is sent.
        m_close->setEnabled(!_processing);
        m_close->setVisible(!_processing);
    }
    // Esc and a press outside do not take the sheet away from a payment that runs.
    if (AdaptiveSheet *sheet = AdaptiveSheet::of(this))
        sheet->setDismissable(!_processing);
}

QCoro::Task<void> PaymentModal::_processPayment()
{
    if (_processing)
        co_return;
    QPointer<PaymentModal> self(this);
    _processing = true;
    refresh();
    // The coupons this payment redeems, or releases when it is refused: the sale's reserved
    // lines as they are now, whatever the sheet was opened with.
    if (m_config.reservedCouponLines) {
        const QList<Json> reserved = m_config.reservedCouponLines();
        m_config.pendingCouponLines = reserved.isEmpty() ? std::nullopt : std::optional<QList<Json>>(reserved);
    }
    // The callbacks may outlive the sheet; keep what the steps after an await need.
    const PaymentModalConfig config = m_config;
    const std::shared_ptr<bool> completed = _completed;
    const QPointer<QWidget> window(this->window());

    std::exception_ptr failure;
    std::optional<TransactionOutcome> outcome;
    try {
        if (config.onValidate)
            config.onValidate();
        outcome = config.onProcessTransaction ? co_await config.onProcessTransaction() : TransactionOutcome::nothingToSend;
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure && (outcome == TransactionOutcome::accepted || outcome == TransactionOutcome::leftToCustomerApp)) {
        // Paid, at the till or in the customer's app: the sheet counts as completed from
        // here, so nothing that takes it away while the coupons are redeemed reports it
        // unpaid. Then it closes by itself.
        *completed = true;
        co_await _redeemPendingCoupons(config, window);
        if (config.onClose)
            config.onClose();
        if (config.onSuccess)
            config.onSuccess();
        co_return;
    }
    if (!failure && outcome == TransactionOutcome::unknown) {
        // The backend may have recorded the sale: its coupons are neither redeemed nor
        // released, and the sheet closes so the till can show what staff must check. The
        // sale is not closed unpaid either.
        *completed = true;
        if (config.onClose)
            config.onClose();
        co_return;
    }
    if (failure) {
        // A sale the backend refused gives its coupons back; one that never left the till
        // keeps them reserved for the next try.
        if (!nothingWasSent(failure)) {
            co_await _cancelPendingCoupons(config);
            // Released now: a second try neither redeems these coupons nor sells their products free.
            const QList<Json> released = config.pendingCouponLines.value_or(QList<Json>());
            if (self)
                self->m_config.pendingCouponLines.reset();
            if (!released.isEmpty() && config.onReservationsReleased)
                config.onReservationsReleased(released);
        }
        if (self)
            TopNotification::error(self, t(QStringLiteral("pos.payment_processing_error")) + QStringLiteral(": ") + failureText(failure));
    }
    // Nothing to send: the sheet stays open with its reservations and method; the till has
    // said why.
    if (self) {
        self->_processing = false;
        self->refresh();
    }
}

QCoro::Task<void> PaymentModal::_redeemPendingCoupons(PaymentModalConfig config, QPointer<QWidget> window)
{
    auto redeeming = redeemReservedCoupons(config.pendingCouponLines.value_or(QList<Json>()), config.shopId);
    const QList<Json> failed = co_await std::move(redeeming);
    // The sale is recorded already; a coupon left unredeemed must not go unnoticed.
    for (const Json &line : failed)
        if (window)
            TopNotification::warning(window, t(QStringLiteral("pos.coupon_redeem_failed"), {{QStringLiteral("0"), couponName(line)}}));
}

QCoro::Task<void> PaymentModal::_cancelPendingCoupons(PaymentModalConfig config)
{
    for (const Json &line : config.pendingCouponLines.value_or(QList<Json>())) {
        const std::optional<CouponReservation> reservation = couponReservation(line);
        if (reservation && reservation->couponId)
            co_await CouponService::cancelPending(*reservation->couponId, config.shopId); // failures change nothing here
    }
}

QCoro::Task<void> PaymentModal::show(QWidget *context, PaymentModalConfig config)
{
    std::shared_ptr<bool> completed;
    const std::function<void()> onCancel = config.onCancel;
    SheetOptions options;
    options.isScrollControlled = true;
    options.backgroundColor = QColor(Qt::transparent);
    auto *modal = new PaymentModal(std::move(config));
    completed = modal->_completed;
    QPointer<PaymentModal> guard(modal);
    modal->m_config.onClose = [guard] {
        if (guard)
            AdaptiveSheet::close(guard);
    };
    // The till closes the sheet as its close button does (a way out of the till), and shows
    // a method chosen in the customer's app; nothing else of the sheet is the till's to do.
    const std::function<void(PaymentSheetHandle)> bind = modal->m_config.bindSheet;
    if (bind) {
        PaymentSheetHandle handle;
        handle.close = [guard] {
            if (guard && !guard->_processing && guard->m_config.onClose)
                guard->m_config.onClose();
        };
        handle.showMethod = [guard](const QString &method) {
            if (guard && !guard->_processing) {
                guard->_selectedMethod = method;
                guard->refresh();
            }
        };
        handle.offerMethod = [guard](const QString &method) {
            if (guard && guard->m_takeApp && method == guard->m_takeApp->value()) {
                guard->m_offeredMethod = method;
                guard->refresh();
            }
        };
        handle.showAmount = [guard](double amount) {
            if (guard)
                guard->showAmount(amount);
        };
        bind(std::move(handle));
    }
    auto builder = [modal] { return modal; };
    co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
    if (bind)
        bind({});
    if (!*completed && onCancel) {
        // Told once, after the frame that closed the sheet.
        QTimer::singleShot(0, [onCancel] { onCancel(); });
    }
}

void PaymentModal::paintEvent(QPaintEvent *)
{
    // The dialog form paints its own card with every corner rounded; the bottom form leaves
    // the panel to this sheet.
    const AdaptiveSheet *sheet = AdaptiveSheet::of(this);
    if (sheet && sheet->form() == AdaptiveSheet::Form::dialog)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::surface());
    // The bottom corners fall outside: the panel meets the window's edge square.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
}

} // namespace mirevo
