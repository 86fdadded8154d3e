/*
 * Enrols a customer at the till by mobile number. Edits to the number reach _onPhoneChanged, which
 * restarts the debounce timer. The timer runs _checkPhone, and its answer becomes _state. layout()
 * sorts _state into one of four faces, and refresh() shows and enables the widgets for that face.
 * _submit validates the number, asks first when no answer is held, then sends a
 * CustomerRegistration and hands the returned record to onRegistered. After a registration with an
 * unknown outcome, _lookUpAfterUnknown looks the customer up instead of registering again. m_busy,
 * m_error, m_registered and m_lookUpFirst are shared by these coroutines, and each coroutine
 * checks a QPointer guard and isOpen() after every await before touching the sheet.
 */
#include "features/pos/sheets/register_customer_sheet.h"

#include "core/providers/notification_provider.h"
#include "core/services/unknown_outcome.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/phone_utils.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/drop_down.h"
#include "shared/widgets/field_scan_guard.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "moc_register_customer_sheet.cpp"

namespace mirevo {

namespace {

// Height of every line edit and of the language drop-down, so all inputs line up.
constexpr int kFieldHeight = 48;
// Part of the height sum in heightForWidth, standing for the header row above the scroll area.
constexpr int kHeaderHeight = 44; // the close button and the gap under it
// The rounding of the card that holds the sheet when shown as a dialog.
constexpr int kCornerClearance = AdaptiveSheet::kRadius;

// Plain text, so a translation or typed value holding "<" or "&" is shown literally and never read
// as rich text.
QLabel *plain(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false)
{
    QLabel *l = wt::textLabel(text, style, parent, wrap);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Works on QChars, so each replacement keeps the string's length. Only whitespace starts a new
// word. For example, "anna o'neil 3rd" becomes "Anna O'neil 3rd": the apostrophe and the digit do
// not restart a word, so the letters after them stay as typed.
QString RegisterCustomerSheet::capitaliseWords(const QString &text)
{
    QString out = text;
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart && c.isLetter())
            c = c.toUpper();
        wordStart = false;
    }
    return out;
}

RegisterCustomerSheet::RegisterCustomerSheet(Args args, QWidget *parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("registerCustomerSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Starts empty when no phone is given; the field then takes autofocus (see
    // phoneOptions.autofocus).
    _phoneController = new PhoneNumberController(m_args.phone.value_or(QString()), this);
    // A state passed in counts as already asked for the given number. _onPhoneChanged starts no
    // lookup while the controller's e164 equals _checkedPhone.
    _state = m_args.state;
    if (m_args.phone && m_args.state)
        _checkedPhone = *m_args.phone;

    // Single-shot and restarted on each change, so only the last edit in a burst leads to one
    // _checkPhone.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    m_debounce.setObjectName(QStringLiteral("registerPhoneDebounce"));
    connect(&m_debounce, &QTimer::timeout, this, [this] { _checkPhone(); });

    auto *outer = new QVBoxLayout(this);
    // The form scrolls above the card's rounded bottom corners, which would cut its scroll
    // bar and its edge when shown as a dialog.
    outer->setContentsMargins(0, 28, 0, kCornerClearance);
    outer->setSpacing(0);

    // Header: icon, title, close.
    QLabel *title = plain(t(QStringLiteral("registerCustomer.title")), AppTextStyles::dialogTitle(), this);
    title->setObjectName(QStringLiteral("registerTitle"));
    QHBoxLayout *header = sheetHeader(this, QStringLiteral("person_add"), title, QStringLiteral("registerClose"));
    // Uneven side margins: 20 on the icon side and 12 on the close-button side.
    header->setContentsMargins(20, 0, 12, 8);
    outer->addLayout(header);

    // The scrolling content; every field below is laid out in its column.
    m_form = new QWidget;
    m_scroll = sheetScrollArea(m_form, QStringLiteral("registerScroll"), this);
    outer->addWidget(m_scroll, 1);

    auto *col = new QVBoxLayout(m_form);
    // The bottom margin is 20 minus the outer margin's kCornerClearance, so the space under the
    // last field still totals 20.
    col->setContentsMargins(20, 4, 20, 20 - kCornerClearance);
    col->setSpacing(AppDimensions::spacingLg());

    PhoneFieldOptions phoneOptions;
    PhoneFieldDecoration phoneLook;
    phoneLook.hasSuffix = true; // no paste button here
    phoneOptions.decoration = phoneLook;
    // Focus goes to the phone only when no number came with the args; a prefilled number leaves
    // focus alone.
    phoneOptions.autofocus = !m_args.phone;
    phoneOptions.systemKeyboard = true;
    // Enter in the phone field acts like the submit button, except while a request is running.
    phoneOptions.onSubmitted = [this] {
        if (!m_busy)
            _submit();
    };
    m_phoneField = new PhoneNumberField(_phoneController, phoneOptions, m_form);
    m_phoneField->setObjectName(QStringLiteral("registerPhoneField"));
    // The till reads no code while this sheet is open; a code scanned into the phone field is
    // taken back out of it, and the person is told why. Typing is never held back.
    FieldScanGuard::install(m_phoneField->lineEdit(), [](const QString &) {
        NotificationProvider::instance().showError(t(QStringLiteral("registerCustomer.scanNotPhone")));
    });
    col->addWidget(m_phoneField);

    // Shown only for Layout::customer, in place of the new-customer fields.
    m_customerHint = _buildHint(QStringLiteral("check_circle"), t(QStringLiteral("registerCustomer.alreadyCustomer")), m_form);
    m_customerHint->setObjectName(QStringLiteral("registerAlreadyCustomer"));
    col->addWidget(m_customerHint);

    // The new-customer fields: names (or the account hint), e-mail, consents.
    m_newFields = new QWidget(m_form);
    m_newFields->setObjectName(QStringLiteral("registerNewFields"));
    auto *fields = new QVBoxLayout(m_newFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(AppDimensions::spacingLg());
    m_names = new QWidget(m_newFields);
    auto *names = new QHBoxLayout(m_names);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(AppDimensions::spacingMd());
    QWidget *firstBox = nullptr;
    QWidget *lastBox = nullptr;
    // The box out-parameter receives the label-and-edit wrapper, which the names row lays out; the
    // edit itself is returned.
    m_firstName = _buildName(t(QStringLiteral("registerCustomer.firstName")), m_names, firstBox);
    m_firstName->setObjectName(QStringLiteral("registerFirstName"));
    m_lastName = _buildName(t(QStringLiteral("registerCustomer.lastName")), m_names, lastBox);
    m_lastName->setObjectName(QStringLiteral("registerLastName"));
    names->addWidget(firstBox, 1);
    names->addWidget(lastBox, 1);
    // The keyboard's action moves on to the next field.
    connect(m_firstName, &QLineEdit::returnPressed, this, [this] { m_lastName->setFocus(Qt::TabFocusReason); });
    connect(m_lastName, &QLineEdit::returnPressed, this, [this] {
        // isVisibleTo(this) checks visibility against the sheet rather than the screen, so it
        // gives the right answer even while the e-mail box is hidden for a known e-mail.
        if (m_email->isVisibleTo(this))
            m_email->setFocus(Qt::TabFocusReason);
        else
            m_card->setFocus(Qt::TabFocusReason);
    });
    fields->addWidget(m_names);
    // Takes the place of the name fields for Layout::other; the e-mail and consents stay.
    m_otherHint = _buildHint(QStringLiteral("person"), t(QStringLiteral("registerCustomer.hasAccount")), m_newFields);
    m_otherHint->setObjectName(QStringLiteral("registerHasAccount"));
    fields->addWidget(m_otherHint);

    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("registerEmail"));
    // Asks the on-screen keyboard for an e-mail layout.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_emailBox = _decoration(m_email, t(QStringLiteral("registerCustomer.email")), QString(), QStringLiteral("mail"),
                             m_newFields);
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_card->setFocus(Qt::TabFocusReason); });
    fields->addWidget(m_emailBox);

    // A wrapping note above the two consent tick boxes; _buildConsent assigns m_smsConsent and
    // m_emailConsent through its reference parameter.
    fields->addWidget(plain(t(QStringLiteral("registerCustomer.consents")), AppTextStyles::hint(), m_newFields, true));
    fields->addWidget(_buildConsent(m_smsConsent, t(QStringLiteral("registerCustomer.smsConsent")), QString(), m_newFields));
    m_smsConsent->setObjectName(QStringLiteral("registerSmsConsent"));
    fields->addWidget(_buildConsent(m_emailConsent, t(QStringLiteral("registerCustomer.emailConsent")),
                                    t(QStringLiteral("registerCustomer.emailConsentHint")), m_newFields));
    m_emailConsent->setObjectName(QStringLiteral("registerEmailConsent"));
    col->addWidget(m_newFields);

    // The card handed out with the registration; free text.
    m_card = new QLineEdit(m_args.cardNumber.value_or(QString()));
    m_card->setObjectName(QStringLiteral("registerCardNumber"));
    col->addWidget(_decoration(m_card, t(QStringLiteral("registerCustomer.cardNumber")),
                               t(QStringLiteral("registerCustomer.cardNumberHint")), QStringLiteral("credit_card"),
                               m_form));

    m_languageBox = new QWidget(m_form);
    auto *lang = new QVBoxLayout(m_languageBox);
    lang->setContentsMargins(0, 0, 0, 0);
    lang->setSpacing(6);
    lang->addWidget(plain(t(QStringLiteral("registerCustomer.smsLanguage")),
                          AppTextStyles::label().withColor(AppColors::textBody()), m_languageBox));
    m_language = new DropDown(m_languageBox);
    m_language->setObjectName(QStringLiteral("registerSmsLanguage"));
    m_language->setFixedHeight(kFieldHeight);
    // The item data is the language code that m_smsLanguage holds and the registration sends.
    m_language->addItem(t(QStringLiteral("scan.lithuanian")), QStringLiteral("lt"));
    m_language->addItem(t(QStringLiteral("scan.english")), QStringLiteral("en"));
    // Selects the item matching m_smsLanguage. findData gives -1 for an unknown code, so std::max
    // falls back to the first item.
    m_language->setCurrentIndex(std::max(0, m_language->findData(m_smsLanguage)));
    // An index of -1 or an item without data falls back to "lt", so m_smsLanguage is never empty.
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString code = index >= 0 ? m_language->itemData(index).toString() : QString();
        m_smsLanguage = code.isEmpty() ? QStringLiteral("lt") : code;
    });
    lang->addWidget(m_language);
    lang->addWidget(plain(t(QStringLiteral("registerCustomer.smsNote")), AppTextStyles::hint(), m_languageBox, true));
    col->addWidget(m_languageBox);

    // A registration that went through while the till could not take the record over: the
    // customer exists, so the sheet says so and offers no second registration.
    m_doneHint = _buildHint(QStringLiteral("check_circle"), t(QStringLiteral("registerCustomer.success")), m_form);
    m_doneHint->setObjectName(QStringLiteral("registerDone"));
    col->addWidget(m_doneHint);

    // Empty and hidden until refresh() finds m_error set.
    m_errorLabel = plain(QString(), AppTextStyles::body3().withColor(AppColors::error()), m_form, true);
    m_errorLabel->setObjectName(QStringLiteral("registerError"));
    col->addWidget(m_errorLabel);

    CustomButton::Flags flags;
    flags.isFullWidth = true;
    // Created without text; refresh() sets the label, which depends on the layout.
    m_submit = new CustomButton(QString(), [this] { _submit(); }, ButtonVariant::primary, ButtonSize::large, QString(),
                                flags, m_form);
    m_submit->setObjectName(QStringLiteral("registerSubmit"));
    m_submit->setFixedHeight(48);
    col->addWidget(m_submit);
    col->addStretch(1);

    // Seeded before the connection, so the first change signal is compared against the number the
    // sheet opened with.
    m_seenPhone = _phoneController->e164();
    connect(_phoneController, &PhoneNumberController::changed, this, &RegisterCustomerSheet::_onPhoneChanged);
    // Applies the first layout, which follows the state passed in the args (noState when none).
    refresh();
    // A key in a field, its caret, a hovered consent or button repaint this sheet alone, not
    // the till beneath it.
    paintOverCard(this);
}

RegisterCustomerSheet::~RegisterCustomerSheet()
{
    // Stopped first so no _checkPhone starts while the sheet is being torn down.
    m_debounce.stop();
    if (_phoneController) {
        // Disconnected before dispose, so a change signal raised by dispose cannot reach
        // _onPhoneChanged on a sheet that is being destroyed.
        disconnect(_phoneController, nullptr, this, nullptr);
        _phoneController->dispose();
    }
}

// The icon is aligned to the top, so it stays beside the first line when the text wraps onto
// several.
QWidget *RegisterCustomerSheet::_buildHint(const QString &icon, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(wt::iconLabel(icon, 20, AppColors::primaryFixed(), row), 0, Qt::AlignTop);
    QLabel *label = plain(text, AppTextStyles::body2().withColor(AppColors::textBody()), row, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(label, 1);
    return row;
}

QWidget *RegisterCustomerSheet::_buildConsent(QCheckBox *&box, const QString &title, const QString &hint, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    // Written through the reference, so the caller's member points at the new box once this
    // returns.
    box = new QCheckBox(row);
    h->addWidget(box, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *titleLabel = plain(title, AppTextStyles::body2().withColor(AppColors::ink()), row, true);
    texts->addWidget(titleLabel);
    // The second, smaller line appears only when a hint is given; the SMS consent has none.
    if (!hint.isEmpty())
        texts->addWidget(plain(hint, AppTextStyles::hint(), row, true));
    h->addLayout(texts, 1);
    // The title toggles the box too, as a person expects of a labelled tick box.
    titleLabel->setBuddy(box);
    // eventFilter reads the label's buddy to find which box to toggle.
    titleLabel->installEventFilter(this);
    return row;
}

QLineEdit *RegisterCustomerSheet::_buildName(const QString &label, QWidget *parent, QWidget *&box)
{
    auto *edit = new QLineEdit;
    // Caps typed and pasted text at kNameMaxLength characters.
    edit->setMaxLength(kNameMaxLength);
    // textEdited fires only for user edits, not for setText, so the setText below does not call
    // this handler again.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString fixed = capitaliseWords(text);
        if (fixed != text) {
            // setText moves the caret to the end. The caret is put back, which stays valid because
            // capitaliseWords keeps the length, so typing in the middle of a name does not jump.
            const int cursor = edit->cursorPosition();
            edit->setText(fixed);
            edit->setCursorPosition(cursor);
        }
    });
    box = _decoration(edit, label, QString(), QString(), parent);
    return edit;
}

// Wraps an edit under a label. The edit is reparented into the box, made kFieldHeight tall, and
// given the hint as placeholder and the icon as a leading action, each only when non-empty.
QWidget *RegisterCustomerSheet::_decoration(QLineEdit *edit, const QString &label, const QString &hint,
                                            const QString &icon, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    QLabel *l = plain(label, AppTextStyles::label().withColor(AppColors::textBody()), box);
    l->setBuddy(edit);
    v->addWidget(l);
    edit->setParent(box);
    edit->setFixedHeight(kFieldHeight);
    if (!hint.isEmpty())
        edit->setPlaceholderText(hint);
    if (!icon.isEmpty())
        edit->addAction(MaterialIcon::icon(icon, AppColors::grayText(), AppColors::inactive()), QLineEdit::LeadingPosition);
    v->addWidget(edit);
    return box;
}

// Only a mouse release on a label whose buddy is a QCheckBox is handled. A disabled box (busy or
// registered) is not toggled, and the event then passes on as usual. A toggled box consumes the
// release.
bool RegisterCustomerSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto *label = qobject_cast<QLabel *>(watched))
            if (auto *box = qobject_cast<QCheckBox *>(label->buddy()); box && box->isEnabled()) {
                box->toggle();
                return true;
            }
    return QWidget::eventFilter(watched, event);
}

RegisterCustomerSheet::Layout RegisterCustomerSheet::layout() const
{
    // Without an answer for the number, only the phone, card and language show.
    if (!_state)
        return Layout::noState;
    // Checked before isNew, so a state that reports both is treated as a known customer.
    if (_state->isCustomer())
        return Layout::customer;
    if (_state->isNew())
        return Layout::newCustomer;
    return Layout::other;
}

QString RegisterCustomerSheet::submitLabel() const
{
    // A known customer gets the "continue" label, because submit then registers only the phone,
    // card and language.
    return t(layout() == Layout::customer ? QStringLiteral("registerCustomer.continue")
                                          : QStringLiteral("registerCustomer.submit"));
}

// The only place where _state, m_busy, m_error and m_registered are turned into visibility,
// enablement and text. Each change of those members is followed by a call here.
void RegisterCustomerSheet::refresh()
{
    const Layout l = layout();
    m_customerHint->setVisible(l == Layout::customer);
    // Names show for a new customer, the account hint for Layout::other; the e-mail and consents
    // show for both.
    const bool fields = l == Layout::newCustomer || l == Layout::other;
    m_newFields->setVisible(fields);
    m_names->setVisible(l == Layout::newCustomer);
    m_otherHint->setVisible(l == Layout::other);
    // The e-mail is hidden when the backend already holds one for this number.
    m_emailBox->setVisible(fields && !(_state && _state->hasEmail));
    // Language is offered before any answer and for a new customer; it is hidden for known
    // customers and for Layout::other.
    m_languageBox->setVisible(l == Layout::noState || l == Layout::newCustomer);

    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_doneHint->setVisible(m_registered);

    // All inputs lock while a request runs and for good once the sheet is registered without a
    // handover.
    for (QWidget *w : std::initializer_list<QWidget *>{m_phoneField, m_firstName, m_lastName, m_email, m_card, m_smsConsent,
                                                       m_emailConsent, m_language})
        w->setEnabled(!m_busy && !m_registered);
    m_submit->setText(submitLabel());
    m_submit->setLoading(m_busy);
    // Disabled only once registered; while busy it shows its loading state instead.
    m_submit->setEnabled(!m_registered);

    // The sheet's card follows the form by itself as fields come and go.
    m_form->adjustSize();
    updateGeometry();
}

QSize RegisterCustomerSheet::sizeHint() const
{
    // A fixed width of 520. The height is capped at 90% of the enclosing window, e.g. 720 in an
    // 800-high window, so the form scrolls rather than running off screen.
    int h = heightForWidth(520);
    if (const QWidget *win = window(); win && win != this)
        h = std::min(h, int(win->height() * 0.9));
    return {520, h};
}

int RegisterCustomerSheet::heightForWidth(int width) const
{
    // At the width it is given: wrapped hints and consents take fewer lines on a wide card
    // than at the size hint's width, and the card would keep the difference as a blank.
    const QLayout *form = m_form->layout();
    // Falls back to the plain size hint when the form layout has no height-for-width.
    const int formHeight = form->hasHeightForWidth() ? form->totalHeightForWidth(width) : form->totalSizeHint().height();
    const QMargins margins = QWidget::layout()->contentsMargins();
    // The sum of the outer top margin (28), the header allowance, the form and the bottom corner
    // clearance; for a 600-high form that is 28 + 44 + 600 + kRadius.
    return margins.top() + kHeaderHeight + formHeight + margins.bottom();
}

bool RegisterCustomerSheet::isOpen() const
{
    // The nearest AdaptiveSheet up the parent chain decides. With none above it, the sheet counts
    // as open.
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<const AdaptiveSheet *>(w))
            return !sheet->isClosed();
    return true;
}

void RegisterCustomerSheet::_onPhoneChanged()
{
    // Only a change of the number counts: re-formatting and cursor moves ask nothing.
    const QString number = _phoneController->e164();
    if (number == m_seenPhone)
        return;
    m_seenPhone = number;
    // Each real change cancels any pending lookup, so an answer never arrives for a number already
    // typed over.
    m_debounce.stop();
    // Typing back the number last answered starts no new lookup.
    if (_phoneController->e164() == _checkedPhone)
        return;
    // The old number's answer is dropped, so its fields vanish until the new number is answered.
    if (_state) {
        _state.reset();
        refresh();
    }
    m_debounce.start();
}

QCoro::Task<void> RegisterCustomerSheet::_checkPhone()
{
    // Both pointers are re-checked after each await, since the sheet or its controller may be gone
    // by then.
    QPointer<RegisterCustomerSheet> guard(this);
    QPointer<PhoneNumberController> phone = _phoneController;
    const std::optional<QString> invalid = co_await phone->validate();
    // An invalid number asks the backend nothing; a closed or destroyed sheet stops here.
    if (!guard || !isOpen() || invalid)
        co_return;
    const QString number = _phoneController->e164();
    const std::optional<CustomerState> answer = co_await MirevoCardApi::customerState(m_args.shopId, number);
    // An answer for a number no longer in the field is dropped. For example, a lookup sent for A
    // is ignored once the field reads B.
    if (!guard || !isOpen() || !_phoneController || _phoneController->e164() != number)
        co_return;
    _checkedPhone = number;
    // No answer: treat the number as new, so staff can still register the customer.
    _state = answer.value_or(kUnknownCustomerState);
    refresh();
}

QCoro::Task<void> RegisterCustomerSheet::_submit()
{
    QPointer<RegisterCustomerSheet> guard(this);
    // Ignores a second press while one is running and any press after a registration.
    if (m_busy || m_registered)
        co_return;
    const std::optional<QString> invalid = co_await _phoneController->validate();
    if (!guard || !isOpen())
        co_return;
    // An invalid number is shown as the error, and nothing is sent.
    if (invalid) {
        m_error = *invalid;
        refresh();
        co_return;
    }
    const QString phone = _phoneController->e164();

    // After an unknown outcome, the press only looks the customer up; registering is not offered
    // until that lookup clears m_lookUpFirst.
    if (m_lookUpFirst) {
        m_busy = true;
        refresh();
        co_await _lookUpAfterUnknown(phone);
        if (!guard || !isOpen())
            co_return;
        m_busy = false;
        refresh();
        co_return;
    }

    if (!_state) {
        // Stops the timer so the same number is not asked twice, once here and once by the
        // debounce.
        m_debounce.stop();
        m_busy = true;
        refresh();
        co_await _checkPhone();
        if (!guard || !isOpen())
            co_return;
        m_busy = false;
        refresh();
        // The form now shows what this number needs; the next press registers.
        if (_state && !_state->isCustomer())
            co_return;
    }

    const CustomerState state = _state.value_or(kUnknownCustomerState);
    const bool customer = state.isCustomer();
    // E-mail consent needs an e-mail, either typed or already held by the backend.
    if (!customer && m_emailConsent->isChecked() && m_email->text().trimmed().isEmpty() && !state.hasEmail) {
        m_error = t(QStringLiteral("registerCustomer.emailNeeded"));
        refresh();
        co_return;
    }

    m_busy = true;
    m_error.reset();
    refresh();

    CustomerRegistration r;
    r.shopId = m_args.shopId;
    r.phone = phone;
    r.cardNumber = m_card->text().trimmed();
    // For a known customer, only the shop, phone, card and language are sent, and their consents
    // are left untouched.
    if (!customer) {
        r.email = m_email->text().trimmed();
        // Consents are set only when ticked and are otherwise left unset in the request.
        if (m_emailConsent->isChecked())
            r.emailMarketingConsent = true;
        if (m_smsConsent->isChecked())
            r.smsMarketingConsent = true;
    }
    // Names are sent only when the backend reported the number as new, not for Layout::other.
    if (state.isNew()) {
        r.firstName = m_firstName->text().trimmed();
        r.lastName = m_lastName->text().trimmed();
    }
    r.language = m_smsLanguage;

    // Copied out: the till's callback may close this sheet before it returns.
    const RegisteredFn onRegistered = m_args.onRegistered;
    std::optional<QString> failure;
    std::optional<Json> record;
    // Called before the request is sent, not after it succeeds.
    if (m_args.onAsking)
        m_args.onAsking();
    try {
        record = co_await MirevoCardApi::registerCustomer(std::move(r));
    } catch (const ApiFailure &e) {
        // The request may have created the customer even though no answer came back.
        if (e.unknownCause) {
            // The customer may exist now: never offer to register again before looking.
            m_lookUpFirst = true;
            failure = unknownOutcomeText(*e.unknownCause, e.statusCode, QStringLiteral("registerCustomer.outcome_unknown"));
        } else {
            // The failure's own message is used when it has one; otherwise a generic text.
            failure = e.message && !e.message->isEmpty() ? *e.message : t(QStringLiteral("registerCustomer.failed"));
        }
    } catch (...) {
        failure = t(QStringLiteral("registerCustomer.failed"));
    }
    bool handedOver = false;
    if (record && onRegistered) {
        // What fails in the till after this is the till's to tell: the customer is registered,
        // and a "failed" here would invite registering them twice.
        try {
            co_await onRegistered(std::move(*record));
            handedOver = true;
        } catch (...) {
            // The handover failure is logged only; the sheet shows the customer as registered
            // through m_registered below.
            logCaught(lcPos, "taking a registered customer over failed");
        }
    }
    // Checked only after both awaits, so an onRegistered that closes the sheet leaves it
    // untouched.
    if (!guard || !isOpen())
        co_return;
    if (failure)
        m_error = failure;
    // Set only for a record the till did not take; a handed-over record leaves the form as it is.
    m_registered = record && !handedOver;
    refresh();
    if (m_lookUpFirst) {
        // The lookup follows at once within the same press, with m_busy still set.
        co_await _lookUpAfterUnknown(phone);
        if (!guard || !isOpen())
            co_return;
    }
    m_busy = false;
    refresh();
}

QCoro::Task<bool> RegisterCustomerSheet::_lookUpAfterUnknown(QString phone)
{
    QPointer<RegisterCustomerSheet> guard(this);
    // The card number is looked up when typed; otherwise the phone, with the source option set to
    // "phone".
    const QString card = m_card->text().trimmed();
    ScanOptions options;
    if (card.isEmpty())
        options.source = QStringLiteral("phone");
    // Copied out before the awaits, like onRegistered in _submit.
    const RegisteredFn onRegistered = m_args.onRegistered;
    std::optional<Json> record;
    bool answered = true;
    try {
        record = co_await MirevoCardApi::scanCard(card.isEmpty() ? phone : card, m_args.shopId, options);
    } catch (const CardNotRegistered &) {
    } catch (const CustomerNotRegistered &) {
    } catch (...) {
        // Any other failure leaves m_lookUpFirst set, so the next press looks the customer up
        // again.
        answered = false;
    }
    if (!guard || !isOpen())
        co_return true;
    if (!answered) {
        m_error = t(QStringLiteral("registerCustomer.check_failed"));
        refresh();
        co_return false;
    }
    m_lookUpFirst = false;
    // A record of type "coupon" does not count as a registered customer.
    if (record && jsonAt(*record, "type") != "coupon") {
        // The registration went through: the till takes the customer as registered; when it
        // cannot, the sheet shows the customer as registered with nothing left to submit.
        bool handedOver = false;
        if (onRegistered) {
            try {
                co_await onRegistered(std::move(*record));
                handedOver = true;
            } catch (...) {
                logCaught(lcPos, "taking a registered customer over failed");
            }
        }
        // The sheet is re-checked after the handover await and is changed only when the till did
        // not take the record.
        if (guard && isOpen() && !handedOver) {
            m_registered = true;
            m_error.reset();
            refresh();
        }
        co_return true;
    }
    m_error = t(QStringLiteral("registerCustomer.not_registered_retry"));
    refresh();
    co_return false;
}

void RegisterCustomerSheet::paintEvent(QPaintEvent *)
{
    // The card is painted by the shared sheet helper; the widget has a translucent background.
    paintSheetCard(this);
}

QCoro::Task<void> RegisterCustomerSheet::show(QWidget *context, Args args)
{
    SheetOptions options;
    // Transparent, because paintEvent draws the sheet's own card.
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    // Built before the await: the builder's captures then live in this frame, not in a
    // temporary of the awaited expression.
    std::function<QWidget *()> build = [args = std::move(args)] { return new RegisterCustomerSheet(args); };
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(build), options);
}

} // namespace mirevo
