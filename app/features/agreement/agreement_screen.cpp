/*
 * Builds the partner-agreement page and the reminder banner that sits above the shell's pages.
 * AgreementScreen creates six pages once in its constructor (loading, load error, document,
 * identity, signature, done) and stacks them. AgreementScreenState holds all data and emits
 * changed; refresh then re-reads the whole state and sets the current page, texts, visibility and
 * every button's action again. User input either calls a state setter directly or starts one of
 * the state's coroutine operations through run, and the first show starts the load.
 * AgreementReminderBanner and its InfoStrip follow AgreementService's status and the current
 * language on their own.
 */
#include "features/agreement/agreement_screen.h"

#include "core/navigation/app_router.h"
#include "core/services/agreement_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/agreement/signature_pad.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/responsive_number_keyboard.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// Fixed height of every button made by primaryButton.
constexpr int kPrimaryHeight = 52;
// Caps the text column in scrollColumn and the read and continue buttons, so lines stay readable
// on a wide window.
constexpr int kMaxContentWidth = 720;

// Formats the grace date as four-digit year, month and day joined by dashes, whatever the
// language. The banner and the document's grace strip both use it, so the two show the same date
// text.
QString graceDateText(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Enables a button by giving it its action, or disables it by taking the action away.
void setAction(CustomButton *button, bool enabled, std::function<void()> action)
{
    // The action is moved in only when enabled; otherwise it is dropped and an empty function is
    // set. refresh calls this on every state change, so each button's action is rebuilt each time.
    button->setOnPressed(enabled ? std::move(action) : std::function<void()>());
}

// The text is translated once, at creation. The button grows across its row but keeps
// kPrimaryHeight.
CustomButton *primaryButton(const QString &key, const char *name)
{
    auto *button = new CustomButton(t(key), {}, ButtonVariant::primary, ButtonSize::large);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(kPrimaryHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// A scroll area over a centred column at most kMaxContentWidth wide.
QScrollArea *scrollColumn(QWidget *content)
{
    // widgetResizable makes the holder follow the viewport's width, so with the horizontal bar off
    // only vertical scrolling is left.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    wt::themedBackground(holder, &AppColors::screenBg);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // The limit goes on the content itself, not the holder, so the holder can still fill the
    // viewport's width.
    content->setMaximumWidth(kMaxContentWidth);
    row->addWidget(content, 1);
    scroll->setWidget(holder);
    // The viewport is painted as well, so the area below a short column matches the screen
    // background.
    wt::themedBackground(scroll->viewport(), &AppColors::screenBg);
    return scroll;
}

// Returns the page and hands its layout back through the out-parameter, so the caller can fill the
// column. The margins are XL on all sides and the spacing is Md.
QWidget *pageColumn(QVBoxLayout **column)
{
    auto *page = new QWidget;
    *column = new QVBoxLayout(page);
    (*column)->setContentsMargins(AppDimensions::spacingXl(), AppDimensions::spacingXl(), AppDimensions::spacingXl(),
                                  AppDimensions::spacingXl());
    (*column)->setSpacing(AppDimensions::spacingMd());
    return page;
}

// One delivery channel: a round choice mark, its title and where the code would go.
class ChannelRow : public QAbstractButton
{
public:
    // Checkable but never toggled by its own click (see nextCheckState): the check mark only shows
    // what refresh copies in from the state.
    ChannelRow(const QString &title, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_title(title)
    {
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        // A click leaves the keyboard with the code keypad; Tab still reaches the row.
        setFocusPolicy(Qt::TabFocus);
        // Sixty pixels fit the title band (y 8 to 32) and the subtitle band (y 30 to 50) that
        // paintEvent draws.
        setFixedHeight(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setSubtitle(const QString &subtitle)
    {
        m_subtitle = subtitle;
        update();
    }
    QString subtitle() const { return m_subtitle; }

protected:
    // Draws the whole row by hand, with no style involved.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres, so antialiasing keeps it
        // sharp.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A disabled row never gets the highlight fill or the primary border, even while checked;
        // its mark and title turn to the inactive colour instead.
        const bool on = isEnabled();
        p.setPen(QPen(isChecked() && on ? AppColors::primary() : AppColors::cardBorder(), 1));
        p.setBrush(isChecked() && on ? AppColors::highlightRow() : AppColors::surface());
        p.drawRoundedRect(r, AppDimensions::borderRadiusMdAll(), AppDimensions::borderRadiusMdAll());
        const QColor mark = on ? AppColors::primary() : AppColors::inactive();
        // A 20-pixel ring 16 pixels from the left, centred vertically: with a height of 60 its top
        // is at 20.
        const QRectF ring(16, height() / 2.0 - 10, 20, 20);
        p.setPen(QPen(mark, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            // Insetting the ring by 5 on each side leaves a 10-pixel dot in its centre.
            p.drawEllipse(ring.adjusted(5, 5, -5, -5));
        }
        const TextStyle title = AppTextStyles::label().withColor(on ? AppColors::ink() : AppColors::inactive());
        const TextStyle sub = AppTextStyles::caption().withColor(AppColors::grayText());
        p.setFont(title.font());
        p.setPen(title.color);
        // Text starts at x 52, right of the ring, and is width - 64 wide, so it stops 12 pixels
        // short of the right edge.
        p.drawText(QRectF(52, 8, width() - 64, 24), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setFont(sub.font());
        p.setPen(sub.color);
        p.drawText(QRectF(52, 30, width() - 64, 20), Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
    }
    // Left empty so a click only emits clicked. The click calls setChannel, the state emits
    // changed, and refresh sets the checked row, so the mark never disagrees with the state.
    void nextCheckState() override {}

private:
    QString m_title;
    QString m_subtitle;
};

} // namespace

// ---------------------------------------------------------------------------------------

InfoStrip::InfoStrip(const QString &message, QAbstractButton *action, QWidget *parent)
    : QWidget(parent)
{
    // The message label takes all spare width (stretch 1). An action, if given, is placed in the
    // row after it.
    setObjectName(QStringLiteral("infoStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(AppDimensions::spacingLg(), AppDimensions::spacingSm(), AppDimensions::spacingLg(),
                            AppDimensions::spacingSm());
    row->setSpacing(AppDimensions::spacingMd());
    row->addWidget(wt::themedIconLabel(QStringLiteral("privacy_tip"), 20, &AppColors::warningText));
    m_text = wt::themedTextLabel(
        message, [] { return AppTextStyles::body2().withColor(AppColors::warningText()); }, this, true);
    m_text->setObjectName(QStringLiteral("infoStripText"));
    row->addWidget(m_text, 1);
    if (action)
        row->addWidget(action);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InfoStrip::setMessage(const QString &message) { m_text->setText(message); }
QString InfoStrip::message() const { return m_text->text(); }

void InfoStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole rect with the warning tile colour; the icon and the label draw on top of it.
    p.fillRect(rect(), AppColors::warningTile());
}

// ---------------------------------------------------------------------------------------

AgreementReminderBanner::AgreementReminderBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("agreementReminderBanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The button goes into the strip as its action, so it sits at the strip's right end.
    auto *action = new TextActionButton(t(QStringLiteral("agreement.signNow")), AppColors::warningText());
    action->setObjectName(QStringLiteral("agreementSignNow"));
    m_signNow = action;
    // The static openAgreement hook wins when set. Otherwise the page is pushed on the current
    // router, and nothing happens if there is none.
    connect(action, &QAbstractButton::clicked, this, [] {
        if (openAgreement) {
            openAgreement();
        } else if (auto *router = AppRouter::current()) {
            router->push(QStringLiteral("/agreement"));
        }
    });
    // Starts with no message; the refresh at the end of the constructor fills it in.
    m_strip = new InfoStrip(QString(), action, this);
    column->addWidget(m_strip);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both the status and the language change the text, and the status also decides visibility, so
    // either signal reruns refresh.
    connect(&AgreementService::status(), &StatusNotifier::changed, this, &AgreementReminderBanner::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &AgreementReminderBanner::refresh);
    refresh();
}

QString AgreementReminderBanner::messageText()
{
    // Gives an empty string when no reminder is due. Otherwise the message is the dated one when a
    // grace date exists, or the undated one when it does not.
    if (!AgreementService::needsReminder())
        return QString();
    if (const auto grace = AgreementService::graceUntil())
        return t(QStringLiteral("agreement.reminder"), {{QStringLiteral("date"), graceDateText(*grace)}});
    return t(QStringLiteral("agreement.reminderNoDate"));
}

void AgreementReminderBanner::refresh()
{
    // A hidden banner takes no room in wrap's column, so the pages get the full height.
    const bool shown = AgreementService::needsReminder();
    m_strip->setMessage(messageText());
    // Translated again here because the language may have changed since construction.
    m_signNow->setText(t(QStringLiteral("agreement.signNow")));
    setVisible(shown);
}

// The banner keeps its own height and the page stack, reparented into the new column, takes the
// rest with stretch 1.
QWidget *AgreementReminderBanner::wrap(QWidget *pageStack, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(QStringLiteral("agreementReminderColumn"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AgreementReminderBanner(column));
    layout->addWidget(pageStack, 1);
    return column;
}

// ---------------------------------------------------------------------------------------

AgreementScreen::AgreementScreen(AgreementScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("agreementScreen"));
    // Strong focus lets the screen get key events, so Escape reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The hooks are called from the state's operations, which can finish after the screen is gone.
    // With the QPointer they then do nothing instead of using a deleted widget.
    QPointer<AgreementScreen> self(this);
    AgreementScreenHooks hooks;
    hooks.leave = [self] {
        if (self)
            self->_leave();
    };
    hooks.showError = [self](const QString &text) {
        if (self)
            TopNotification::error(self, text);
    };
    // The state is a child of the screen, so it is destroyed with it.
    m_state = new AgreementScreenState(std::move(hooks), this);

    wt::themedBackground(this, &AppColors::screenBg);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_bar = new UnifiedAppBar(t(QStringLiteral("agreement.title")));
    auto *logout = new TextActionButton(t(QStringLiteral("common.logout")), AppColors::error());
    logout->setObjectName(QStringLiteral("agreementLogout"));
    // Logout is only passed on; nothing happens when the option is unset.
    connect(logout, &QAbstractButton::clicked, this, [this] {
        if (m_options.logout)
            m_options.logout();
    });
    m_logout = logout;
    m_bar->setTrailing(logout);
    // The app bar's back goes through requestBack, the same check that Escape uses.
    connect(m_bar, &UnifiedAppBar::backRequested, this, [this] { requestBack(); });
    root->addWidget(m_bar);

    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("agreementPages"));
    root->addWidget(m_pages, 1);

    m_loadingPage = new QWidget;
    {
        auto *l = new QVBoxLayout(m_loadingPage);
        auto *spinner = new CustomButton(QString(), {}, ButtonVariant::text, ButtonSize::medium, {}, {true});
        spinner->setObjectName(QStringLiteral("agreementLoading"));
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }
    m_errorPage = new QWidget;
    {
        auto *l = new QVBoxLayout(m_errorPage);
        l->addStretch();
        m_errorText = wt::themedTextLabel(
            QString(), [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, nullptr, true);
        m_errorText->setObjectName(QStringLiteral("agreementLoadError"));
        m_errorText->setAlignment(Qt::AlignCenter);
        l->addWidget(m_errorText);
        // Retry runs the whole load again through run, so any failure is reported the same way as
        // the first attempt.
        auto *retry = new CustomButton(t(QStringLiteral("common.retry")), [this] { run(&AgreementScreenState::_load); });
        retry->setObjectName(QStringLiteral("agreementRetry"));
        l->addWidget(retry, 0, Qt::AlignCenter);
        l->addStretch();
    }
    m_documentPage = buildDocument();
    m_identityPage = buildIdentity();
    m_signaturePage = buildSignature();
    m_donePage = buildDone();
    // The stack's order carries no meaning: refresh picks pages by pointer with setCurrentWidget.
    for (QWidget *page : {m_loadingPage, m_errorPage, m_documentPage, m_identityPage, m_signaturePage, m_donePage})
        m_pages->addWidget(page);

    // The state's own changes and the service status both redraw the page. The first refresh runs
    // before anything is loaded, so the initial page follows whatever the state reports at that
    // point.
    connect(m_state, &AgreementScreenState::changed, this, &AgreementScreen::refresh);
    connect(&AgreementService::status(), &StatusNotifier::changed, this, &AgreementScreen::refresh);
    refresh();
}

void AgreementScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load starts on the first show, not at construction, and never again on later shows;
    // m_started keeps it that way.
    if (m_started)
        return;
    m_started = true;
    run(&AgreementScreenState::_load);
}

// Starts an operation of the state and does not wait for it; the returned task is dropped.
void AgreementScreen::run(QCoro::Task<void> (AgreementScreenState::*op)())
{
    // Each operation checks its own guard after every wait; a failure that escapes it is a
    // fault, shown rather than lost.
    [](QPointer<AgreementScreen> self, AgreementScreenState *state,
       QCoro::Task<void> (AgreementScreenState::*op)()) -> QCoro::Task<void> {
        try {
            // Only std::exception types are caught here; an error notification is shown only while
            // the screen still exists.
            co_await (state->*op)();
        } catch (const std::exception &e) {
            if (self)
                TopNotification::error(self, QString::fromUtf8(e.what()));
        }
    }(this, m_state, op);
}

// The grace strip sits above the scroll area and the read button below it, so both stay in view
// while the text scrolls.
QWidget *AgreementScreen::buildDocument()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_graceStrip = new InfoStrip(QString());
    m_graceStrip->setObjectName(QStringLiteral("agreementGraceStrip"));
    column->addWidget(m_graceStrip);

    QVBoxLayout *text = nullptr;
    QWidget *content = pageColumn(&text);
    auto *intro = wt::themedTextLabel(
        t(QStringLiteral("agreement.intro")), [] { return AppTextStyles::caption().withColor(AppColors::grayText()); },
        nullptr, true);
    text->addWidget(intro);
    // A line height of 1.45 for the long text; the text can be selected with the mouse but not
    // edited.
    m_bodyText = wt::themedTextLabel(
        QString(), [] { return AppTextStyles::dialogText().withColor(AppColors::ink()).withHeight(1.45); }, nullptr,
        true);
    m_bodyText->setObjectName(QStringLiteral("agreementBody"));
    m_bodyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(m_bodyText);
    text->addStretch();
    column->addWidget(scrollColumn(content), 1);

    auto *bottom = new QWidget;
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(AppDimensions::spacingXl(), AppDimensions::spacingMd(), AppDimensions::spacingXl(),
                           AppDimensions::spacingXl());
    m_readButton = primaryButton(QStringLiteral("agreement.readAndContinue"), "agreementReadAndContinue");
    m_readButton->setMaximumWidth(kMaxContentWidth);
    bl->addWidget(m_readButton);
    column->addWidget(bottom);
    return page;
}

// Returns a ChannelRow typed as QWidget; the callers cast it back. Any channel other than "sms"
// gets the email object name.
QWidget *AgreementScreen::buildChannelRow(const QString &channel, const QString &titleKey)
{
    auto *row = new ChannelRow(t(titleKey));
    row->setObjectName(channel == u"sms" ? QStringLiteral("agreementChannelSms") : QStringLiteral("agreementChannelEmail"));
    // The channel is passed by value into the lambda, so each row sets its own channel.
    connect(row, &QAbstractButton::clicked, this, [this, channel] { m_state->setChannel(channel); });
    return row;
}

// The code section stays hidden until the state has a masked target, meaning a code was sent;
// refresh controls that.
QWidget *AgreementScreen::buildIdentity()
{
    QVBoxLayout *column = nullptr;
    QWidget *content = pageColumn(&column);
    column->addWidget(wt::themedTextLabel(
        t(QStringLiteral("agreement.identityHint")),
        [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, nullptr, true));
    m_smsRow = static_cast<QAbstractButton *>(buildChannelRow(QStringLiteral("sms"), QStringLiteral("agreement.channelSms")));
    m_emailRow = static_cast<QAbstractButton *>(buildChannelRow(QStringLiteral("email"), QStringLiteral("agreement.channelEmail")));
    column->addWidget(m_smsRow);
    column->addWidget(m_emailRow);
    m_sendButton = new CustomButton(t(QStringLiteral("agreement.sendCode")), {}, ButtonVariant::secondary);
    m_sendButton->setObjectName(QStringLiteral("agreementSendCode"));
    // Resend by mouse keeps the keypad's keys; the new code is typed at once.
    m_sendButton->setFocusPolicy(Qt::TabFocus);
    column->addWidget(m_sendButton, 0, Qt::AlignLeft);

    m_codeSection = new QWidget;
    m_codeSection->setObjectName(QStringLiteral("agreementCodeSection"));
    auto *code = new QVBoxLayout(m_codeSection);
    code->setContentsMargins(0, AppDimensions::spacingSm(), 0, 0);
    code->setSpacing(AppDimensions::spacingSm());
    m_sentTo = wt::themedTextLabel(
        QString(), [] { return AppTextStyles::regular().withColor(AppColors::textBody()); }, nullptr, true);
    m_sentTo->setObjectName(QStringLiteral("agreementCodeSentTo"));
    code->addWidget(m_sentTo);
    m_codeDisplay =
        wt::themedTextLabel(QString(), [] { return AppTextStyles::codeDisplay().withColor(AppColors::ink()); });
    m_codeDisplay->setObjectName(QStringLiteral("agreementCodeDisplay"));
    m_codeDisplay->setAlignment(Qt::AlignCenter);
    {
        QFont f = m_codeDisplay->font();
        // Four absolute pixels between characters spread the typed digits apart.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
        m_codeDisplay->setFont(f);
    }
    code->addWidget(m_codeDisplay);
    ResponsiveNumberKeyboard::Config keys;
    keys.onNumber = [this](const QString &d) { m_state->appendDigit(d); };
    keys.onBackspace = [this] { m_state->backspace(); };
    keys.onClear = [this] { m_state->clearCode(); };
    // The keypad's action checks canConfirm itself, because the keypad has no disabled state tied
    // to the next button.
    keys.onAction = [this] {
        if (m_state->canConfirm())
            run(&AgreementScreenState::_confirmCode);
    };
    keys.actionLabel = t(QStringLiteral("common.next"));
    m_keypad = new ResponsiveNumberKeyboard(keys);
    m_keypad->setObjectName(QStringLiteral("agreementKeypad"));
    m_keypad->setMaximumWidth(360);
    code->addWidget(m_keypad, 0, Qt::AlignHCenter);
    code->addWidget(wt::themedTextLabel(t(QStringLiteral("agreement.nameLabel")),
                                        [] { return AppTextStyles::caption().withColor(AppColors::grayText()); }));
    m_signerName =
        wt::themedTextLabel(QString(), [] { return AppTextStyles::sectionTitle().withColor(AppColors::ink()); });
    m_signerName->setObjectName(QStringLiteral("agreementSignerName"));
    code->addWidget(m_signerName);
    code->addWidget(wt::themedTextLabel(
        t(QStringLiteral("agreement.nameHint")),
        [] { return AppTextStyles::caption().withColor(AppColors::grayText()); }, nullptr, true));
    m_accept = new QCheckBox(t(QStringLiteral("agreement.acceptLabel")));
    m_accept->setObjectName(QStringLiteral("agreementAccept"));
    // Ticking it with the mouse must not take the digits away from the keypad.
    m_accept->setFocusPolicy(Qt::TabFocus);
    AppTextStyles::regular().withColor(AppColors::ink()).applyTo(m_accept);
    wt::followTheme(m_accept,
                    [accept = m_accept] { AppTextStyles::regular().withColor(AppColors::ink()).applyTo(accept); });
    // When refresh writes the state's value back, the toggled signal fires again and passes
    // setAccepted the value it already holds.
    connect(m_accept, &QCheckBox::toggled, this, [this](bool on) { m_state->setAccepted(on); });
    code->addWidget(m_accept);
    m_nextButton = primaryButton(QStringLiteral("common.next"), "agreementNext");
    code->addWidget(m_nextButton);
    column->addWidget(m_codeSection);

    auto *back = new TextActionButton(t(QStringLiteral("agreement.backToText")), AppColors::grayText());
    wt::followTheme(back, [back] { back->setColor(AppColors::grayText()); });
    back->setObjectName(QStringLiteral("agreementBackToText"));
    // Going back to the text is a local step change; no request is made.
    connect(back, &QAbstractButton::clicked, this, [this] { m_state->setStep(AgreementStep::document); });
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addStretch();

    // The scroll area is what goes into the stack, so m_identityPage is the scroll area, and
    // refresh compares the current page with it.
    return scrollColumn(content);
}

QWidget *AgreementScreen::buildSignature()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(AppDimensions::spacingXl(), AppDimensions::spacingXl(), AppDimensions::spacingXl(),
                               AppDimensions::spacingXl());
    column->setSpacing(AppDimensions::spacingMd());
    column->addWidget(wt::themedTextLabel(
        t(QStringLiteral("agreement.signHint")),
        [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, nullptr, true));
    // The pad works on the state's signature object, so drawing goes straight into the state and
    // the clear button clears that same object.
    m_pad = new SignaturePad(m_state->signature());
    // The pad takes all the height left over by the hint, the button row and the sign button.
    column->addWidget(m_pad, 1);
    auto *row = new QHBoxLayout;
    auto *clear = new CustomButton(t(QStringLiteral("agreement.clearSignature")), {}, ButtonVariant::text, ButtonSize::medium,
                                   QStringLiteral("refresh"));
    clear->setObjectName(QStringLiteral("agreementClearSignature"));
    m_clearButton = clear;
    row->addWidget(clear);
    row->addStretch();
    auto *back = new CustomButton(t(QStringLiteral("common.back")), {}, ButtonVariant::text);
    back->setObjectName(QStringLiteral("agreementSignatureBack"));
    m_backButton = back;
    row->addWidget(back);
    column->addLayout(row);
    m_signButton = primaryButton(QStringLiteral("agreement.sign"), "agreementSign");
    column->addWidget(m_signButton);
    return page;
}

// The stretches above and below centre the content vertically.
QWidget *AgreementScreen::buildDone()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = pageColumn(&column);
    column->addStretch();
    column->addWidget(wt::themedIconLabel(QStringLiteral("verified"), 72, &AppColors::primary), 0, Qt::AlignHCenter);
    auto *title = wt::themedTextLabel(t(QStringLiteral("agreement.doneTitle")),
                                      [] { return AppTextStyles::dialogTitle().withColor(AppColors::ink()); });
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text = wt::themedTextLabel(
        t(QStringLiteral("agreement.doneText")),
        [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, nullptr, true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    m_reference =
        wt::themedTextLabel(QString(), [] { return AppTextStyles::labelStrong().withColor(AppColors::ink()); });
    m_reference->setObjectName(QStringLiteral("agreementReference"));
    m_reference->setAlignment(Qt::AlignCenter);
    column->addWidget(m_reference);
    m_continueButton = primaryButton(QStringLiteral("common.continue"), "agreementContinue");
    m_continueButton->setMaximumWidth(kMaxContentWidth);
    column->addWidget(m_continueButton, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// Sets every part of every page from the state on each call, so any order of state changes ends up
// in the same picture.
void AgreementScreen::refresh()
{
    AgreementScreenState &s = *m_state;
    const bool held = s.held();
    // Logout shows only while the page is held. Back needs the page not held, a canGoBack option,
    // and that option returning true.
    m_logout->setVisible(held);
    m_bar->setCanGoBack(!held && m_options.canGoBack && m_options.canGoBack());

    QWidget *page = m_documentPage;
    // Loading beats a load error, and both beat the step. Any step other than identity, signature
    // or done shows the document.
    if (s.loading())
        page = m_loadingPage;
    else if (s.loadError())
        page = m_errorPage;
    else if (s.step() == AgreementStep::identity)
        page = m_identityPage;
    else if (s.step() == AgreementStep::signature)
        page = m_signaturePage;
    else if (s.step() == AgreementStep::done)
        page = m_donePage;
    m_pages->setCurrentWidget(page);
    // Cleared when there is no error, so an old message does not come back on a later failure
    // page.
    m_errorText->setText(s.loadError().value_or(QString()));

    // Document.
    const auto grace = AgreementService::graceUntil();
    // The strip needs a grace date and an unblocked status; its message is only rewritten while a
    // date exists.
    m_graceStrip->setVisible(grace && !AgreementService::isBlocked());
    if (grace)
        m_graceStrip->setMessage(t(QStringLiteral("agreement.reminder"), {{QStringLiteral("date"), graceDateText(*grace)}}));
    m_bodyText->setText(s.bodyText());
    m_readButton->setLoading(s.busy());
    // Reading on only changes the local step; the button shows loading while busy but keeps its
    // action.
    setAction(m_readButton, true, [this] { m_state->setStep(AgreementStep::identity); });

    // Identity.
    const bool busy = s.busy();
    for (auto [row, channel] : {std::pair{m_smsRow, QStringLiteral("sms")}, std::pair{m_emailRow, QStringLiteral("email")}}) {
        auto *r = static_cast<ChannelRow *>(row);
        // A row is enabled only for an offered channel while not busy. Its subtitle is the
        // channel's target, or the "missing" text when it has none.
        r->setEnabled(s.channelOffered(channel) && !busy);
        r->setChecked(s.channel() == channel);
        r->setSubtitle(s.channelTarget(channel).value_or(t(QStringLiteral("agreement.channelMissing"))));
    }
    // A masked target means a code was sent. That switches the button to resend and shows the code
    // section.
    const bool sent = s.maskedTarget().has_value();
    m_sendButton->setText(t(sent ? QStringLiteral("agreement.resendCode") : QStringLiteral("agreement.sendCode")));
    setAction(m_sendButton, !busy && s.channelOffered(s.channel()), [this] { run(&AgreementScreenState::_sendCode); });
    m_codeSection->setVisible(sent);
    if (sent) {
        m_sentTo->setText(t(QStringLiteral("agreement.codeSentTo"), {{QStringLiteral("target"), *s.maskedTarget()}}));
        m_codeDisplay->setText(s.codeDisplay());
        m_signerName->setText(s.signerName());
        // Checked against the box first, so the box is only set when it differs from the state.
        if (m_accept->isChecked() != s.accepted())
            m_accept->setChecked(s.accepted());
        m_nextButton->setLoading(busy);
        setAction(m_nextButton, !busy && s.canConfirm(), [this] { run(&AgreementScreenState::_confirmCode); });
    }
    // The keypad takes the keys as soon as the code can be typed.
    if (sent && !m_codeShown && page == m_identityPage && isVisible())
        m_keypad->keys()->setFocus(Qt::OtherFocusReason);
    m_codeShown = sent && page == m_identityPage;

    // Signature.
    setAction(static_cast<CustomButton *>(m_clearButton), !busy, [this] { m_state->signature()->clear(); });
    setAction(static_cast<CustomButton *>(m_backButton), !busy, [this] { m_state->setStep(AgreementStep::identity); });
    m_signButton->setLoading(busy);
    setAction(m_signButton, !busy, [this] { run(&AgreementScreenState::_sign); });

    // Done.
    m_reference->setVisible(s.reference().has_value());
    if (s.reference())
        m_reference->setText(t(QStringLiteral("agreement.reference"), {{QStringLiteral("id"), *s.reference()}}));
    // Continue leaves the same way the state's leave hook does.
    setAction(m_continueButton, true, [this] { _leave(); });
}

void AgreementScreen::_leave()
{
    // Always on to the main screen in place of the pages, through the way out that puts the
    // person's own open sale aside first. Opened over their own main screen, that screen is
    // in front again for it, so the till parks the sale where it is seen and says so (or
    // keeps it there when it cannot). Pages kept for someone else are no page to go back to:
    // from over them this goes on at once.
    if (m_options.canGoBack && m_options.canGoBack() && m_options.goBack)
        m_options.goBack();
    if (m_options.navigate)
        m_options.navigate(QStringLiteral("/dashboard"));
}

bool AgreementScreen::requestBack()
{
    // Gives false when held, when there is no canGoBack, or when it returns false. Gives true even
    // without a goBack option, in which case nothing moves.
    if (m_state->held() || !m_options.canGoBack || !m_options.canGoBack())
        return false;
    if (m_options.goBack)
        m_options.goBack();
    return true;
}

void AgreementScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape is accepted even when back is refused, so it never reaches the parent widget. Other
    // keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace mirevo
