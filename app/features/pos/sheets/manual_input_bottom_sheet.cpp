/*
 * Lets the person enter a customer by hand, either as a nine-digit card number in boxes or as a
 * phone number, switched by a two-segment control. The digits live in m_digits, which DigitBoxes
 * reads by pointer to paint and _updateController writes out to the till's card field; the ninth
 * digit submits on the next turn of the event loop. Phone mode passes digits to the phone
 * controller and looks the number up with MirevoCardApi::scanCard, handing a found customer to
 * onResult and an unregistered one to onRegister. One CompactKeypad serves both modes:
 * refreshKeypad rebuilds its config whenever the mode or the sending state changes.
 */
#include "features/pos/sheets/manual_input_bottom_sheet.h"

#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/utils/log.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "core/utils/phone_utils.h"
#include "features/pos/widgets/till_key_routing.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/compact_keypad.h"
#include "shared/widgets/field_scan_guard.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "moc_manual_input_bottom_sheet.cpp"

namespace mirevo {

namespace manual_input {

// Nine boxes in three groups of three, separated by dashes. Filled boxes always run from
// the first; the box after them is the current one and shows a blinking cursor.
class DigitBoxes : public QWidget
{
public:
    static constexpr int kHeight = 48;
    static constexpr int kDashCell = 28;

    // The list is the sheet's m_digits, read by pointer at paint time; the boxes show whatever it
    // holds whenever they repaint.
    explicit DigitBoxes(const QStringList *digits, QWidget *parent)
        : QWidget(parent)
        , m_digits(digits)
    {
        setObjectName(QStringLiteral("digitBoxes"));
        setFixedHeight(kHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_blink.setStartValue(0.0);
        m_blink.setKeyValueAt(0.5, 1.0);
        m_blink.setEndValue(0.0);
        m_blink.setDuration(1200); // 600 ms up, 600 ms down
        // A loop count of -1 repeats forever; each frame repaints, so the cursor bar's alpha
        // follows the animated value.
        m_blink.setLoopCount(-1);
        connect(&m_blink, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_blink.start();
    }
    // Preferred width: nine 48-pixel cells plus the two dash cells, 9·48 + 2·28 = 488; the minimum
    // shrinks each cell to 30, giving 326.
    QSize sizeHint() const override { return {9 * 48 + 2 * kDashCell, kHeight}; }
    QSize minimumSizeHint() const override { return {9 * 30 + 2 * kDashCell, kHeight}; }

    // The box rectangles, left to right.
    QList<QRectF> boxRects() const
    {
        const int w = ManualInputBottomSheet::boxWidth(width());
        const double total = 9 * (w + 4) + 2 * kDashCell;
        double x = (width() - total) / 2;
        QList<QRectF> out;
        for (int i = 0; i < 9; ++i) {
            if (i == 3 || i == 6)
                x += kDashCell;
            out << QRectF(x + 2, 0, w, kHeight);
            x += w + 4;
        }
        return out;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QRectF> boxes = boxRects();
        // Counts the leading filled boxes; the first empty one is the current box. value() gives
        // an empty string for any index past the list, which reads as an empty box.
        int filled = 0;
        while (filled < 9 && !m_digits->value(filled).isEmpty())
            ++filled;
        const QColor green = AppColors::primaryFixed();
        for (int i = 0; i < 9; ++i) {
            const QRectF r = boxes[i].adjusted(1, 1, -1, -1);
            const QString digit = m_digits->value(i);
            if (!digit.isEmpty()) {
                QColor border = green;
                border.setAlphaF(0.45f);
                p.setPen(QPen(border, 1));
                p.setBrush(AppColors::lightPrimary());
                p.drawRoundedRect(r, 8, 8);
                p.setFont(AppTextStyles::heading4().withWeight(700).font());
                p.setPen(green);
                p.drawText(r, Qt::AlignCenter, digit);
            } else if (i == filled) {
                p.setPen(QPen(green, 2));
                p.setBrush(AppColors::surface());
                p.drawRoundedRect(r, 8, 8);
                QColor bar = green;
                bar.setAlphaF(float(m_blink.currentValue().toDouble()));
                p.fillRect(QRectF(r.center().x() - 1, r.center().y() - 12, 2, 24), bar);
            } else {
                p.setPen(QPen(AppColors::cardBorder(), 1));
                p.setBrush(AppColors::surface());
                p.drawRoundedRect(r, 8, 8);
            }
        }
        p.setFont(AppTextStyles::heading4().font());
        p.setPen(AppColors::grayText());
        for (int group : {3, 6}) {
            // Each dash is centred in the gap right after the third and the sixth box.
            const QRectF dash(boxes[group - 1].right() + 2, 0, kDashCell, kHeight);
            p.drawText(dash, Qt::AlignCenter, QStringLiteral("–"));
        }
    }

private:
    const QStringList *m_digits;
    QVariantAnimation m_blink;
};

// Two segments: card and phone; the current one is green with white text.
class ModeSwitch : public QWidget
{
public:
    // onChoose receives true for the phone segment and false for the card segment. The sheet then
    // sets both segments through setPhone, so a click on the segment already on does not leave
    // both off.
    explicit ModeSwitch(std::function<void(bool)> onChoose, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("modeSwitch"));
        setMinimumWidth(320);
        setFixedHeight(44);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(3, 3, 3, 3);
        row->setSpacing(0);
        for (bool phone : {false, true}) {
            auto *b = new Segment(phone ? QStringLiteral("phone") : QStringLiteral("credit_card"),
                                  t(phone ? QStringLiteral("scan.modePhone") : QStringLiteral("scan.modeCard")), this);
            b->setObjectName(phone ? QStringLiteral("modePhone") : QStringLiteral("modeCard"));
            connect(b, &QAbstractButton::clicked, this, [onChoose, phone] { onChoose(phone); });
            row->addWidget(b, 1);
            // Index 0 is the card segment and 1 the phone segment; segment() and setPhone use the
            // same mapping.
            m_segments[phone ? 1 : 0] = b;
        }
    }
    void setPhone(bool phone)
    {
        m_segments[0]->setChecked(!phone);
        m_segments[1]->setChecked(phone);
    }
    QAbstractButton *segment(bool phone) const { return m_segments[phone ? 1 : 0]; }
    QSize sizeHint() const override { return {340, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::cardBorder(), 1));
        p.setBrush(AppColors::surfaceMuted());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    class Segment : public QAbstractButton
    {
    public:
        Segment(const QString &icon, const QString &label, QWidget *parent)
            : QAbstractButton(parent)
            , m_icon(icon)
        {
            setText(label);
            setCheckable(true);
            // NoFocus keeps the keyboard focus on the keypad or the phone field when a segment is
            // clicked.
            setFocusPolicy(Qt::NoFocus);
            setCursor(Qt::PointingHandCursor);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        }
        QSize sizeHint() const override { return {160, 38}; }

    protected:
        // The 20-pixel icon and the text, 8 pixels apart, are centred as one group: a 100-pixel
        // label in a 160-pixel segment makes a 128-pixel group starting at x = 16. A checked
        // segment is filled green, or with the disabled colour when disabled.
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const bool on = isChecked();
            if (on) {
                p.setPen(Qt::NoPen);
                p.setBrush(isEnabled() ? AppColors::primaryFixed() : AppColors::buttonBackgroundDisable());
                p.drawRoundedRect(QRectF(rect()), 10, 10);
            }
            QColor ink = on ? AppColors::white() : (isEnabled() ? AppColors::textBody() : AppColors::grayText());
            const QFont font = AppTextStyles::buttonSmall().font();
            const int textW = QFontMetrics(font).horizontalAdvance(text());
            const double total = 20 + 8 + textW;
            double x = (width() - total) / 2;
            wt::drawIcon(p, QRectF(x, (height() - 20) / 2.0, 20, 20), m_icon, ink, 20);
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(x + 28, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        }

    private:
        QString m_icon;
    };
    QAbstractButton *m_segments[2] = {nullptr, nullptr};
};

} // namespace manual_input

using manual_input::DigitBoxes;
using manual_input::ModeSwitch;

namespace {

// Plain text so a translated string is never read as markup.
QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

// Keeps the ASCII digits only: "123-456-789" gives "123456789".
QString digitsOnly(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

} // namespace

// Takes the 56 pixels of the two dash cells off, splits the rest over nine cells, removes 4 pixels
// of spacing and keeps the result between 26 and 44: 400 pixels gives 344/9 = 38, minus 4, so 34.
int ManualInputBottomSheet::boxWidth(int available)
{
    return std::clamp((available - 56) / 9 - 4, 26, 44);
}

// _showSmsMode starts from the caller's phoneMode. The digits are read from the till's card field
// before any widget exists, so the boxes open on what the till already holds.
ManualInputBottomSheet::ManualInputBottomSheet(Args args, QWidget *parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , _showSmsMode(m_args.phoneMode)
{
    setObjectName(QStringLiteral("manualInputBottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    // m_digits always holds exactly kDigits entries; empty strings mark empty boxes, and the code
    // only fills them from the front.
    for (int i = 0; i < kDigits; ++i)
        m_digits << QString();
    _phoneController = new PhoneNumberController(m_args.phone.value_or(QString()), this);
    _syncFromController();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 28, 20, 20);
    column->setSpacing(16);

    auto *title = styledLabel(t(QStringLiteral("scan.manualInput")), AppTextStyles::heading5(), this);
    title->setObjectName(QStringLiteral("manualInputTitle"));
    column->addLayout(sheetHeader(this, QStringLiteral("keyboard"), title, QStringLiteral("manualInputClose")));

    m_modeSwitch = new ModeSwitch([this](bool phone) { _setPhoneMode(phone); }, this);
    // While the caller reports busy, the mode can't be switched and the phone field is disabled.
    m_modeSwitch->setEnabled(!m_args.busy);
    column->addWidget(m_modeSwitch, 0, Qt::AlignHCenter);

    m_cardInput = new QWidget(this);
    auto *cardCol = new QVBoxLayout(m_cardInput);
    cardCol->setContentsMargins(0, 4, 0, 4);
    m_boxes = new DigitBoxes(&m_digits, m_cardInput);
    cardCol->addWidget(m_boxes);
    column->addWidget(m_cardInput);

    m_phoneInput = new QWidget(this);
    auto *phoneCol = new QVBoxLayout(m_phoneInput);
    phoneCol->setContentsMargins(0, 0, 0, 0);
    phoneCol->setSpacing(8);
    PhoneFieldOptions phoneOptions;
    phoneOptions.enabled = !m_args.busy;
    phoneOptions.autofocus = m_args.phoneMode;
    phoneOptions.systemKeyboard = false;
    // Submitting from the phone field does nothing while a lookup is in flight.
    phoneOptions.onSubmitted = [this] {
        if (!m_sending)
            _sendSms();
    };
    m_phoneField = new PhoneNumberField(_phoneController, phoneOptions, m_phoneInput);
    m_phoneField->setObjectName(QStringLiteral("manualPhoneField"));
    // A card scanned while the phone field has the keys is a card, not a wrong number: it
    // is taken back out of the field and read by the till.
    FieldScanGuard::install(m_phoneField->lineEdit(), [onScanned = m_args.onScanned](const QString &code) {
        if (onScanned)
            onScanned(code);
    });
    phoneCol->addWidget(m_phoneField);
    auto *hint = styledLabel(t(QStringLiteral("scan.phoneModeAskHint")),
                             AppTextStyles::body3().withColor(AppColors::grayText()), m_phoneInput);
    hint->setObjectName(QStringLiteral("phoneModeHint"));
    hint->setWordWrap(true);
    phoneCol->addWidget(hint);
    column->addWidget(m_phoneInput);

    // Built with a default config; refreshInput below gives it the real callbacks for the current
    // mode.
    CompactKeypad::Config keypad;
    m_keypad = new CompactKeypad(keypad, this);
    column->addWidget(m_keypad);

    // The blinking box, a typed digit or a hovered key repaint this sheet alone, not the
    // till beneath it.
    paintOverCard(this);

    refreshInput();
    // Created once the widgets it reaches through onKey exist.
    m_keyHandler = std::make_unique<AppKeyHandler>([this](QKeyEvent *e) { return onKey(e); });
    if (_showSmsMode)
        _focusPhone();
    else
        _focusKeypad();
}

// The key handler goes first, so no key reaches onKey while the sheet is being torn down; then the
// phone controller is disposed.
ManualInputBottomSheet::~ManualInputBottomSheet()
{
    m_keyHandler.reset();
    if (_phoneController)
        _phoneController->dispose();
}

QWidget *ManualInputBottomSheet::modeButton(bool phone) const
{
    return m_modeSwitch->segment(phone);
}

// Counts from the first box up to the first empty one.
int ManualInputBottomSheet::_digitCount() const
{
    int n = 0;
    while (n < kDigits && !m_digits[n].isEmpty())
        ++n;
    return n;
}

// Walks up from the sheet itself to the nearest AdaptiveSheet; with none found, the sheet counts
// as open.
bool ManualInputBottomSheet::isOpen() const
{
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w))
            return !sheet->isClosed();
    return true;
}

// Shows the card boxes or the phone field for the mode and refreshes the keypad; needed after
// every change of _showSmsMode.
void ManualInputBottomSheet::refreshInput()
{
    m_modeSwitch->setPhone(_showSmsMode);
    m_cardInput->setVisible(!_showSmsMode);
    m_phoneInput->setVisible(_showSmsMode);
    refreshKeypad();
    m_boxes->update();
}

void ManualInputBottomSheet::refreshKeypad()
{
    CompactKeypad::Config c;
    c.onDigit = [this](const QString &d) { onNum(d); };
    c.onBackspace = [this] { onBack(); };
    c.onClear = [this] { onClear(); };
    // In phone mode submit starts the lookup and the keypad shows busy while m_sending; in card
    // mode it submits the card and shows the caller's busy flag.
    if (_showSmsMode) {
        c.onSubmit = [this] { _sendSms(); };
        c.submitLabel = t(QStringLiteral("scan.findOrRegister"));
        c.busy = m_sending;
    } else {
        c.onSubmit = [this] { submitCard(); };
        c.submitLabel = t(QStringLiteral("common.submit"));
        c.busy = m_args.busy;
    }
    // Typed digits belong to the phone field in phone mode.
    c.keysActive = !_showSmsMode;
    m_keypad->setConfig(c);
}

// The till's field gets the digits joined, with dashes only once all nine are there: "12345" stays
// "12345", while "123456789" becomes "123-456-789".
void ManualInputBottomSheet::_updateController()
{
    const QString joined = m_digits.join(QString());
    QString text = joined;
    if (joined.size() == kDigits)
        text = joined.mid(0, 3) + u'-' + joined.mid(3, 3) + u'-' + joined.mid(6, 3);
    if (m_args.cardController.setText)
        m_args.cardController.setText(text);
    m_boxes->update();
}

void ManualInputBottomSheet::_syncFromController()
{
    // Non-digits are dropped and anything past nine digits is ignored; with no text getter the
    // boxes start empty.
    const QString digits = digitsOnly(m_args.cardController.text ? m_args.cardController.text() : QString());
    for (int i = 0; i < kDigits; ++i)
        m_digits[i] = i < digits.size() ? QString(digits[i]) : QString();
}

void ManualInputBottomSheet::submitCard()
{
    // The till empties its field when it looks a card up; after a lookup that found nothing
    // the boxes still show the digits, so they are written again before every submit.
    _updateController();
    if (m_args.onSubmitCard)
        m_args.onSubmitCard();
}

void ManualInputBottomSheet::submitCardAfterFrame()
{
    // The till reads the field once the ninth digit has been drawn.
    QPointer<ManualInputBottomSheet> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->submitCard();
    });
}

// In card mode the digit goes into the first empty box, and a tenth digit is ignored. The ninth
// digit submits after the frame, so the full number is drawn first.
void ManualInputBottomSheet::onNum(const QString &digit)
{
    if (_showSmsMode) {
        _phoneController->typeKey(digit);
        return;
    }
    const int n = _digitCount();
    if (n >= kDigits)
        return;
    m_digits[n] = digit;
    _updateController();
    if (n + 1 == kDigits)
        submitCardAfterFrame();
}

void ManualInputBottomSheet::onBack()
{
    if (_showSmsMode) {
        _phoneController->backspace();
        return;
    }
    const int n = _digitCount();
    if (n == 0)
        return;
    // Clears the last filled box, so boxes stay filled from the front.
    m_digits[n - 1].clear();
    _updateController();
}

void ManualInputBottomSheet::onClear()
{
    if (_showSmsMode) {
        _phoneController->clear();
        return;
    }
    for (QString &d : m_digits)
        d.clear();
    _updateController();
}

// The switch takes effect and the focus moves even when saving the preference fails.
void ManualInputBottomSheet::_setPhoneMode(bool phone)
{
    _showSmsMode = phone;
    refreshInput();
    try {
        DevicePreferences::setCustomerByPhone(phone);
    } catch (const PreferencesWriteError &) {
        // The sheet still switches; only the next opening will not remember the mode.
        logCaught(lcStorage, "the phone lookup choice could not be saved");
    }
    if (phone)
        _focusPhone();
    else
        _focusKeypad();
}

// Deferred to the next turn of the event loop, and dropped if by then the sheet is gone or closed,
// the mode has changed again or the field is disabled.
void ManualInputBottomSheet::_focusPhone()
{
    QPointer<ManualInputBottomSheet> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isOpen() && guard->_showSmsMode && guard->m_phoneField->lineEdit()->isEnabled())
            guard->m_phoneField->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

void ManualInputBottomSheet::_focusKeypad()
{
    // The sheet takes the focus when it opens; the digits belong to the keypad in card mode.
    QPointer<ManualInputBottomSheet> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isOpen() && !guard->_showSmsMode && guard->m_keypad->keys())
            guard->m_keypad->keys()->setFocus(Qt::OtherFocusReason);
    });
}

// Handles only presses of V with Control or Meta held; returning false leaves every other key to
// the normal path.
bool ManualInputBottomSheet::onKey(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_V)
        return false;
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    // In phone mode the phone field pastes by itself; under another sheet the key is not ours.
    if (_showSmsMode || !till_keys::isTopSheet(this))
        return false;
    _pasteAny();
    return true;
}

// Phone-like text switches to phone mode and fills the field. Any other text that has exactly nine
// digits, once everything else is dropped, fills every box and submits; any other digit count
// leaves the boxes as they were.
QCoro::Task<> ManualInputBottomSheet::_pasteAny()
{
    QPointer<ManualInputBottomSheet> guard(this);
    const QString text = QApplication::clipboard() ? QApplication::clipboard()->text() : QString();
    if (!guard || !isOpen())
        co_return;
    if (looksLikePhone(text)) {
        _setPhoneMode(true);
        _phoneController->setText(text);
        co_return;
    }
    const QString digits = digitsOnly(text);
    if (digits.size() != kDigits)
        co_return;
    for (int i = 0; i < kDigits; ++i)
        m_digits[i] = QString(digits[i]);
    submitCard();
}

// m_sending guards against a second lookup. It is set only after validation, so an invalid number
// shows its message and leaves the keypad as it was.
QCoro::Task<> ManualInputBottomSheet::_sendSms()
{
    QPointer<ManualInputBottomSheet> guard(this);
    if (m_sending)
        co_return;
    const std::optional<QString> invalid = co_await _phoneController->validate();
    if (!guard || !isOpen())
        co_return;
    if (invalid) {
        SnackBar::error(this, *invalid);
        co_return;
    }
    // The controller's e164 text is the number the lookup sends.
    const QString phone = _phoneController->e164();
    m_sending = true;
    refreshKeypad();

    // Copied out: the sheet may be gone by the time the callbacks return.
    const ResultFn onResult = m_args.onResult;
    const RegisterFn onRegister = m_args.onRegister;
    std::optional<QString> failure;
    std::optional<Json> found;
    std::optional<CustomerNotRegistered> newCustomer;
    try {
        ScanOptions options;
        options.askNew = true;
        options.language = QStringLiteral("lt");
        options.source = QStringLiteral("phone");
        if (m_args.onAsking)
            m_args.onAsking();
        found = co_await MirevoCardApi::scanCard(phone, m_args.shopId, options);
        // An empty answer without an exception counts as a failure.
        if (!found)
            failure = t(QStringLiteral("scan.smsError"));
    } catch (const CustomerNotRegistered &e) {
        // An unregistered number is not a failure: it leads to the registration sheet below.
        newCustomer = e;
    } catch (...) {
        failure = t(QStringLiteral("scan.smsError"));
    }
    if (found) {
        // A found customer flagged new_user was registered just now and gets the "registered, SMS
        // sent" message; any other gets "found". A throwing onResult turns into the generic error.
        const bool created = jsonAt(*found, "new_user") == true;
        const QString message =
            t(created ? QStringLiteral("scan.customerRegisteredSmsSent") : QStringLiteral("scan.customerFound"));
        try {
            if (onResult)
                co_await onResult(*found, message);
        } catch (...) {
            failure = t(QStringLiteral("scan.smsError"));
        }
    } else if (newCustomer) {
        // The registration sheet takes the place of this one.
        if (guard && isOpen()) {
            // This sheet is closed before onRegister is awaited, so the registration sheet opens
            // in its place.
            AdaptiveSheet::close(this);
            try {
                if (onRegister)
                    co_await onRegister(newCustomer->phone, newCustomer->data);
            } catch (...) {
                // The registration sheet reports its own failures.
            }
        }
    }
    if (failure && guard && isOpen())
        SnackBar::error(this, *failure);
    // The busy state is cleared only on a sheet still open; after the hand-off to registration the
    // sheet is already closed.
    if (guard && isOpen()) {
        m_sending = false;
        refreshKeypad();
    }
}

void ManualInputBottomSheet::paintEvent(QPaintEvent *)
{
    paintSheetCard(this);
}

QCoro::Task<> ManualInputBottomSheet::show(QWidget *context, Args args)
{
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    // A named builder: GCC destroys a temporary made inside a co_await expression twice.
    const std::function<QWidget *()> builder = [args] { return new ManualInputBottomSheet(args); };
    co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
}

} // namespace mirevo
