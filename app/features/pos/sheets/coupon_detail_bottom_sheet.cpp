/*
 * Shows one coupon as a sheet. The constructor builds the code with its status chip, the title,
 * the reward, an optional description and free-product card, the validity row, the customer box
 * and the buttons; only an active coupon gets a redeem button. Redeeming runs through
 * _handleRedeemCoupon. When the coupon needs a product and none is chosen yet, it hands off to
 * _showProductSelection, which asks the till's chooseProduct callback, keeps the choice and calls
 * the redeem again after a short pause. m_busy stops a second redeem while one runs, and m_closed
 * with stillOpen keeps late results off a sheet that has already closed.
 */
#include "features/pos/sheets/coupon_detail_bottom_sheet.h"

#include "core/services/unknown_outcome.h"
#include "core/services/coupon_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "features/pos/sale/coupon_rules.h"
#include "features/pos/sale/sale_ids.h"
#include "features/pos/sheets/product_selection_bottom_sheet.h"
#include "features/pos/state/till_pause.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "moc_coupon_detail_bottom_sheet.cpp"

namespace mirevo {

namespace {

// A JSON null gives an empty string without going to the localization helper; any other value is
// turned into text by that helper.
QString shown(const Json &value) { return value.is_null() ? QString() : LocalizationHelper::getLocalizedText(value); }

// Only strings and numbers are rendered; objects, arrays, booleans and null give an empty string,
// which the customer box tests to leave out an email or phone row.
QString plain(const Json &value) { return value.is_string() || value.is_number() ? jsonText(value) : QString(); }

// The same label wt::textLabel builds, with its last flag set; used for the title, reward,
// description, validity and product texts.
QLabel *wrapped(const QString &text, const TextStyle &style, QWidget *parent)
{
    QLabel *label = wt::textLabel(text, style, parent, true);
    return label;
}

// The status in white on its colour, in a pill.
class StatusChip : public QLabel
{
public:
    // Plain text so a status string is never read as markup; the side margins leave room for the
    // rounded ends of the pill painted behind the text.
    StatusChip(const QString &text, QColor color, QWidget *parent)
        : QLabel(text, parent)
        , m_color(color)
    {
        setTextFormat(Qt::PlainText);
        AppTextStyles::hint().withColor(AppColors::white()).withWeight(600).applyTo(this);
        setContentsMargins(10, 3, 10, 3);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        // A corner radius of half the height makes both ends fully round: a 24-pixel-tall chip
        // gets 12-pixel radii. The pill is painted and this painter ended first, so the label's
        // own paint then draws the text over it.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_color;
};

} // namespace

// Everything is built once here from m_args; only the redeem button's label and loading state
// change afterwards, through refreshRedeemButton.
CouponDetailBottomSheet::CouponDetailBottomSheet(Args args, QWidget *parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("couponDetailBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    const Json &coupon = m_args.coupon;
    // Read once: the status decides whether a redeem button exists, the icon and text of the
    // validity row, and the early refusal in _handleRedeemCoupon for a pending coupon.
    m_status = coupons::status(coupon);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 32, 24, 24);
    col->setSpacing(12);

    // Code and status chip.
    auto *header = new QHBoxLayout;
    QLabel *code = wt::textLabel(plain(jsonAt(coupon, "code")), AppTextStyles::dialogTitle(), this);
    code->setObjectName(QStringLiteral("couponDetailCode"));
    header->addWidget(code, 1);
    m_statusChip = new StatusChip(coupons::statusText(m_status), coupons::statusColor(m_status), this);
    m_statusChip->setObjectName(QStringLiteral("couponDetailStatus"));
    header->addWidget(m_statusChip, 0, Qt::AlignVCenter);
    col->addLayout(header);

    QLabel *title = wrapped(coupons::title(coupon), AppTextStyles::sectionTitle(), this);
    title->setObjectName(QStringLiteral("couponDetailTitle"));
    col->addWidget(title);
    QLabel *reward = wrapped(coupons::formatReward(coupon), AppTextStyles::labelStrong().withColor(AppColors::primaryFixed()), this);
    reward->setObjectName(QStringLiteral("couponDetailReward"));
    col->addWidget(reward);
    if (const std::optional<QString> description = coupons::description(coupon)) {
        QLabel *d = wrapped(*description, AppTextStyles::dialogText().withColor(AppColors::grayText()), this);
        d->setObjectName(QStringLiteral("couponDetailDescription"));
        col->addWidget(d);
    }

    // Only an object under "product" gets a card; a missing or null product adds nothing.
    if (const Json &product = jsonAt(coupon, "product"); product.is_object())
        col->addWidget(buildProductCard(product));

    // Validity.
    auto *validity = new posui::Card(this, 12);
    validity->setColors([] { return AppColors::neutralFillSoft(); }, [] { return AppColors::neutralLine(); });
    auto *validityRow = new QHBoxLayout(validity);
    validityRow->setContentsMargins(12, 10, 12, 10);
    // A used coupon shows a check icon and, when the backend sent redeemed_at, the date it was
    // redeemed; any other status, or a used coupon without that field, shows the coupon's validity
    // text.
    const bool used = m_status == u"used";
    validityRow->addWidget(wt::iconLabel(used ? QStringLiteral("check_circle") : QStringLiteral("schedule"), 20,
                                         used ? AppColors::inactive() : AppColors::grayText(), validity));
    const Json &redeemedAt = jsonAt(coupon, "redeemed_at");
    const QString validityText = used && !redeemedAt.is_null()
                                     ? t(QStringLiteral("pos.coupon_redeemed_at")) + QStringLiteral(": ")
                                           + coupons::formatDate(plain(redeemedAt))
                                     : coupons::validityText(coupon);
    m_validity = wrapped(validityText, AppTextStyles::label(), validity);
    m_validity->setObjectName(QStringLiteral("couponDetailValidity"));
    validityRow->addWidget(m_validity, 1);
    col->addWidget(validity);

    col->addWidget(buildCustomerBox());

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *close = new CustomButton(t(QStringLiteral("pos.close")), [this] { closeSheet(); }, ButtonVariant::outline);
    close->setObjectName(QStringLiteral("couponDetailClose"));
    buttons->addWidget(close, 1);
    // m_redeem stays null for every other status, so refreshRedeemButton and the warm-up below
    // then do nothing.
    if (m_status == u"active") {
        m_redeem = new CustomButton(QString(), [this] { _handleRedeemCoupon(); }, ButtonVariant::primary);
        m_redeem->setObjectName(QStringLiteral("couponDetailRedeem"));
        buttons->addWidget(m_redeem, 1);
        // Sets the first label: "select and redeem" while a product still has to be chosen, plain
        // "redeem" otherwise.
        refreshRedeemButton();
    }
    col->addLayout(buttons);
    // A hovered button, the redeem button's spinner or the countdown repaint this sheet
    // alone, not the till beneath it.
    paintOverCard(this);
    // Redeeming opens the product choice: its fonts are loaded while this sheet is read.
    if (m_redeem && coupons::requiresProductSelection(coupon))
        QTimer::singleShot(0, this, &ProductSelectionBottomSheet::warmUp);
}

// A missing or null name shows "Unknown Product"; the description and price rows appear only when
// present. The price is shown as plain text behind a euro sign, with no formatting of its own.
QWidget *CouponDetailBottomSheet::buildProductCard(const Json &product)
{
    auto *card = new posui::Card(this, 12);
    card->setObjectName(QStringLiteral("couponDetailProduct"));
    card->setColors([] { return AppColors::successTile(); }, [] { return AppColors::successBorderSoft(); });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new NetworkImage(plain(jsonAt(product, "image_url")), 60, 10, QStringLiteral("local_offer"), card), 0,
                   Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(wt::textLabel(t(QStringLiteral("pos.free_product")), AppTextStyles::hint().withColor(AppColors::successText()), card));
    const QString name = shown(jsonAt(product, "name"));
    QLabel *nameLabel = wrapped(name.isEmpty() ? QStringLiteral("Unknown Product") : name, AppTextStyles::labelStrong(), card);
    nameLabel->setObjectName(QStringLiteral("couponDetailProductName"));
    text->addWidget(nameLabel);
    if (const QString d = shown(jsonAt(product, "description")); !d.isEmpty())
        text->addWidget(wrapped(d, AppTextStyles::hint(), card));
    if (const Json &price = jsonAt(product, "price"); !price.is_null()) {
        // The backend's own value, as it sent it.
        QLabel *value = wt::textLabel(
            t(QStringLiteral("pos.product_value"), {{QStringLiteral("value"), QStringLiteral("€") + plain(price)}}),
            AppTextStyles::hint(), card);
        value->setObjectName(QStringLiteral("couponDetailProductValue"));
        text->addWidget(value);
    }
    row->addLayout(text, 1);
    return card;
}

// The name row is always added, empty when the customer has no name; the email and phone rows
// follow, in that order, only when non-empty.
QWidget *CouponDetailBottomSheet::buildCustomerBox()
{
    auto *box = new posui::Card(this, 12);
    box->setObjectName(QStringLiteral("couponDetailCustomer"));
    box->setColors([] { return AppColors::neutralFillSoft(); }, [] { return AppColors::neutralLine(); });
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(2);
    col->addWidget(wt::textLabel(t(QStringLiteral("pos.customer_info")), AppTextStyles::hint(), box));
    const Json &customer = m_args.customer;
    col->addWidget(wt::textLabel(plain(jsonAt(customer, "name")), AppTextStyles::labelStrong(), box));
    for (const char *key : {"email", "phone"})
        if (const QString value = plain(jsonAt(customer, key)); !value.isEmpty())
            col->addWidget(wt::textLabel(value, AppTextStyles::hint(), box));
    return box;
}

QString CouponDetailBottomSheet::statusChipText() const { return m_statusChip->text(); }
QString CouponDetailBottomSheet::validityText() const { return m_validity->text(); }

QSize CouponDetailBottomSheet::sizeHint() const { return {520, QWidget::sizeHint().height()}; }

// Mirrors m_busy into the button's loading state and picks its label from whether a product must
// still be chosen. Called after every change to m_busy or m_chosenProduct.
void CouponDetailBottomSheet::refreshRedeemButton()
{
    if (!m_redeem)
        return;
    m_redeem->setLoading(m_busy);
    const bool choose = coupons::requiresProductSelection(m_args.coupon) && !m_chosenProduct;
    m_redeem->setText(t(choose ? QStringLiteral("pos.select_and_redeem") : QStringLiteral("pos.redeem_coupon")));
}

// False once this sheet has closed itself; otherwise the nearest AdaptiveSheet ancestor decides,
// so a sheet dismissed from outside also counts as gone. With no such ancestor, as when the widget
// is built bare, it counts as open.
bool CouponDetailBottomSheet::stillOpen() const
{
    if (m_closed)
        return false;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<AdaptiveSheet *>(w))
            return !sheet->isClosed();
    return true;
}

// Closes at most once: m_closed is set before the sheet is asked to close, and stillOpen reads it.
void CouponDetailBottomSheet::closeSheet()
{
    if (m_closed)
        return;
    m_closed = true;
    AdaptiveSheet::close(this);
}

// The QPointer is taken first because each co_await can outlive the sheet; after every resume both
// the sheet's existence and its being open are checked before anything is touched.
QCoro::Task<void> CouponDetailBottomSheet::_showProductSelection()
{
    QPointer<CouponDetailBottomSheet> self(this);
    const std::optional<std::int64_t> couponId = couponIdOf(jsonAt(m_args.coupon, "id"));
    if (!couponId) {
        // Without a readable coupon id the backend cannot be asked for the products, nor
        // reserve one: nothing this sheet offers can work.
        TopNotification::error(this, t(QStringLiteral("pos.coupon_product_error")));
        closeSheet();
        co_return;
    }
    // With no chooser callback nothing happens and the button stays as it was.
    if (!m_args.chooseProduct)
        co_return;
    auto choose = m_args.chooseProduct;
    const std::optional<Json> chosen = co_await choose(*couponId);
    if (!self || !chosen || !stillOpen())
        co_return;
    // The choice is stored before the redeem so _handleRedeemCoupon skips the product step; the
    // label switches to plain redeem during the kChoiceToRedeemMs pause of 100 ms.
    m_chosenProductId = productIdOf(jsonAt(*chosen, "id"));
    m_chosenProduct = *chosen;
    refreshRedeemButton();
    co_await tillPause(kChoiceToRedeemMs);
    if (!self || !stillOpen())
        co_return;
    co_await _handleRedeemCoupon();
}

// m_busy keeps a second tap from starting another reservation while one is in flight; it is reset
// at the end only if the sheet still exists.
QCoro::Task<void> CouponDetailBottomSheet::_handleRedeemCoupon()
{
    if (m_busy)
        co_return;
    QPointer<CouponDetailBottomSheet> self(this);
    const Json coupon = m_args.coupon;
    // A coupon reserved already is in a sale somewhere: reserving it again would take it twice.
    if (m_status == u"pending" || jsonAt(coupon, "is_pending") == Json(true)) {
        TopNotification::warning(this, t(QStringLiteral("coupon_already_pending")));
        closeSheet();
        co_return;
    }
    // The first tap on a coupon that needs a product opens the choice instead; the redeem resumes
    // from _showProductSelection once a product comes back.
    if (coupons::requiresProductSelection(coupon) && !m_chosenProduct) {
        _showProductSelection();
        co_return;
    }

    m_busy = true;
    refreshRedeemButton();
    // The callbacks belong to the till and stay valid when this sheet goes.
    const Args args = m_args;
    try {
        // A product chosen on this sheet wins; otherwise the coupon's own product when it needs no
        // choice. With neither, nothing is reserved and the button just leaves its busy state.
        const std::optional<Json> product = m_chosenProduct ? m_chosenProduct : coupons::productWithoutChoice(coupon);
        if (product) {
            const std::int64_t couponId = coupons::couponId(coupon);
            const std::optional<std::int64_t> productId = coupons::productId(*product);
            const ApiResponse answer = co_await CouponService::setPending(couponId, productId, args.shopId);
            if (answer.outcomeUnknown()) {
                // It may be reserved now with no sale to take it: released at once, and the
                // till's coupon list reloaded to show where it stands.
                auto releasing = CouponService::cancelPending(couponId, args.shopId);
                // The release is awaited before the notice, so the notice can say whether the
                // reservation was given back or will lapse on its own.
                const ApiResponse released = co_await std::move(releasing);
                // The callbacks are the copies in args taken before the first co_await, so they
                // run even when the sheet is gone; only the notice and the close need the sheet
                // still open.
                if (args.onCouponChanged)
                    args.onCouponChanged();
                if (self && self->stillOpen()) {
                    TopNotification::error(this, unknownOutcomeText(answer, released.success
                                                                               ? QStringLiteral("pos.coupon_pending_unknown_released")
                                                                               : QStringLiteral("pos.coupon_pending_unknown_lapses")));
                    closeSheet();
                }
            } else if (!answer.success) {
                if (self && self->stillOpen()) {
                    TopNotification::error(this, answer.messageOr(t(QStringLiteral("pos.coupon_pending_error"))));
                    closeSheet();
                }
            } else {
                if (args.onCouponChanged)
                    args.onCouponChanged();
                const Json line = coupons::couponLine(coupon, *product);
                // A missing onProductAdded counts as not taken, and then only the close follows. A
                // taken line gets one wording for a free-product coupon and another for every
                // other kind.
                const bool taken = args.onProductAdded && args.onProductAdded(line);
                if (self && self->stillOpen()) {
                    // A line the till turned down was released; the till's banner says why.
                    if (taken)
                        TopNotification::warning(
                            this,
                            t(coupons::couponOffer(coupon).kind != coupons::CouponOffer::Kind::freeProduct
                                  ? QStringLiteral("pos.coupon_line_added_pending")
                                  : QStringLiteral("pos.coupon_product_added_pending")));
                    closeSheet();
                }
            }
        }
    } catch (...) {
        // Any exception from the service or the callbacks ends like a failed reservation: a
        // generic error, and the sheet closes.
        if (self && self->stillOpen()) {
            TopNotification::error(this, t(QStringLiteral("pos.coupon_product_error")));
            closeSheet();
        }
    }
    // The sheet may have been destroyed while awaiting; only a surviving sheet clears its busy
    // state.
    if (!self)
        co_return;
    m_busy = false;
    refreshRedeemButton();
}

void CouponDetailBottomSheet::paintEvent(QPaintEvent *)
{
    paintSheetCard(this);
}

// A null context opens nothing and completes at once. Each build copies args into a new sheet.
QCoro::Task<void> CouponDetailBottomSheet::show(QWidget *context, Args args, SheetForm form)
{
    if (!context)
        co_return;
    SheetOptions options;
    options.form = form;
    // Also the plain bottom form may grow to the window's height: the sheet does not scroll,
    // and its redeem button must never fall below the window.
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    std::function<QWidget *()> builder = [args] { return new CouponDetailBottomSheet(args); };
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(builder), options);
}

} // namespace mirevo
