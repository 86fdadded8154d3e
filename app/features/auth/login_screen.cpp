/*
 * Builds the staff sign-in screen: a stack holding the form page and a camera page made on first
 * use, with a busy overlay laid over both. A code typed or scanned into the field, entered on the
 * on-screen keypad, or read by the camera always ends in _handleBarcodeLogin. That method hands
 * the code to signInWithCard and shows any returned page text under the field. A pause after
 * typing reaches the same path through a single-shot timer. The flags m_busy, m_keyboardShown,
 * m_scannerShown and m_checking drive the refresh methods, which rebuild icons, visibility and
 * layout from them. A bottom row shows the API's health from a timed check.
 */
#include "features/auth/login_screen.h"

#include "core/constants/app_constants.h"
#include "core/models/user_credentials.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/api_service.h"
#include "core/services/permissions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "features/auth/card_sign_in.h"
#include "features/auth/qr_camera_source.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/logo_mark.h"
#include "shared/widgets/message_dialog.h"
#include "shared/widgets/responsive_number_keyboard.h"
#include "shared/widgets/widget_theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace mirevo {

namespace {

// The camera picture, scaled to cover the page.
class CameraPreview : public QWidget
{
public:
    explicit CameraPreview(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cameraPreview"));
    }
    // Keeps the frame and schedules a repaint. A null image makes the next paint plain black,
    // which is how refreshScanner clears the last picture.
    void setFrame(const QImage &frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::black());
        if (m_frame.isNull())
            return;
        // The frame is scaled to cover the widget and then cropped evenly. For example, a 640x480
        // frame in a 1280x600 widget becomes 1280x960 at y = (600 − 960) / 2 = −180, so 180 px are
        // cut from the top and 180 px from the bottom.
        const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_frame);
    }

private:
    QImage m_frame;
};

// Covers the screen while a sign-in runs; takes every pointer press but not the focus.
class BusyOverlay : public QWidget
{
public:
    explicit BusyOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("busyOverlay"));
        // Taking no focus lets the barcode field keep the keys while the overlay is up. A second
        // Enter is dropped by the busy check in _handleBarcodeLogin instead.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::withAlpha(AppColors::surface(), 0.9));
    }
    // Presses and releases end here and never reach the buttons underneath.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

QToolButton *iconButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the keys in the code field, where a scan lands.
    wt::keyboardReachable(b, 10, Qt::TabFocus);
    b->setAutoRaise(true);
    return b;
}

QString cssColor(const QColor &c)
{
    return AppColors::css(c);
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent)
    , m_healthCheck([]() { return ApiService::checkHealth(); })
{
    setObjectName(QStringLiteral("loginScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // The timer is single-shot, and each restart from the text listener pushes its deadline back.
    // The sign-in therefore waits for kAutoLoginMs of quiet after the last qualifying change.
    m_autoTimer.setSingleShot(true);
    m_autoTimer.setInterval(kAutoLoginMs);
    connect(&m_autoTimer, &QTimer::timeout, this, &LoginScreen::_onAutoLoginTimer);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_form = _buildForm();
    m_pages->addWidget(m_form);
    // The camera page is built when it first opens: most sign-ins never show it, and its
    // styled widgets would hold up the first frame.
    root->addWidget(m_pages);
    // The overlay is a child of the screen, not of a page, so it covers the form and the camera
    // page alike. resizeEvent and setBusy keep it sized to the whole screen and raised.
    m_busyOverlay = _buildBusyOverlay();
    m_busyOverlay->hide();

    // This must come after _buildForm, which creates the m_field it listens to.
    _setupAutoLoginListener();
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { retranslate(); });
    wt::followTheme(this, [this] { restyle(); });
    // Texts and colours are filled once here, then again on every language or theme change.
    retranslate();
    restyle();
    refreshHealth();
    m_field->setFocus(Qt::OtherFocusReason);
}

LoginScreen::~LoginScreen()
{
    // The pending auto sign-in and the camera are stopped before the child widgets are destroyed.
    m_autoTimer.stop();
    if (m_camera)
        m_camera->stop();
}

// ---- layout ---------------------------------------------------------------------------

QWidget *LoginScreen::_buildForm()
{
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("loginForm"));
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_stagingSlot = new QWidget(form);
    m_stagingSlot->setObjectName(QStringLiteral("stagingBannerSlot"));
    auto *stagingLayout = new QVBoxLayout(m_stagingSlot);
    stagingLayout->setContentsMargins(0, 0, 0, 0);
    // The slot is always in the layout; it holds a banner only when the hook is set and returns
    // one.
    if (AuthScreenParts::stagingBanner)
        if (QWidget *banner = AuthScreenParts::stagingBanner())
            stagingLayout->addWidget(banner);
    col->addWidget(m_stagingSlot);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 12, 12, 0);
    toolbar->setSpacing(8);
    m_exitButton = iconButton(QStringLiteral("exitButton"), form);
    m_exitButton->setFixedSize(40, 40);
    connect(m_exitButton, &QToolButton::clicked, this, [this] { _showExitConfirmation(); });
    toolbar->addWidget(m_exitButton);
    toolbar->addStretch(1);
    m_settingsButton = iconButton(QStringLiteral("settingsButton"), form);
    m_settingsButton->setFixedSize(40, 40);
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { _showOnboarding(); });
    toolbar->addWidget(m_settingsButton);
    m_languageButton = iconButton(QStringLiteral("languageButton"), form);
    m_languageButton->setFixedSize(40, 40);
    connect(m_languageButton, &QToolButton::clicked, this, [this] { _showLanguage(); });
    toolbar->addWidget(m_languageButton);
    col->addLayout(toolbar);

    m_scroll = new QScrollArea(form);
    m_scroll->setObjectName(QStringLiteral("loginScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area never takes the focus, so Tab and scanned input stay with the controls
    // inside it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *center = new QWidget;
    center->setObjectName(QStringLiteral("loginCenter"));
    auto *centerLayout = new QHBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget(center);
    m_card->setObjectName(QStringLiteral("loginCard"));
    m_card->setMaximumWidth(kCardMaxWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setSpacing(0);
    // The stretches above and below the form row centre it in the card. resizeEvent ties the
    // card's minimum height to the viewport.
    m_cardLayout->addStretch(1);
    // The form and the on-screen keyboard share one row: under the form the keyboard would
    // push its lower keys below the fold of a 1280x800 window.
    m_formRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_formRow->setSpacing(0);
    m_formColumn = new QWidget(m_card);
    m_formColumn->setObjectName(QStringLiteral("loginFormColumn"));
    auto *formCol = new QVBoxLayout(m_formColumn);
    formCol->setContentsMargins(0, 0, 0, 0);
    formCol->setSpacing(0);
    formCol->addWidget(_buildHeader());
    formCol->addSpacing(24);
    // Kept as a member so placeKeyboard can give these rows the card's side margins while the
    // header spans the full width.
    m_optionsColumn = _buildLoginOptions();
    formCol->addWidget(m_optionsColumn);
    m_formRow->addWidget(m_formColumn);
    m_keyboardArea = new QWidget(m_card);
    m_keyboardArea->setObjectName(QStringLiteral("keyboardArea"));
    auto *kbLayout = new QVBoxLayout(m_keyboardArea);
    kbLayout->setContentsMargins(0, 24, 0, 0);
    // Stays hidden until the keypad is first asked for; refreshKeyboard builds the keypad into
    // this area at that point.
    m_keyboardArea->hide();
    m_formRow->addWidget(m_keyboardArea);
    m_cardLayout->addLayout(m_formRow);
    m_cardLayout->addSpacing(24);
    m_cardLayout->addWidget(_buildHelpLink(), 0, Qt::AlignHCenter);
    m_cardLayout->addStretch(1);
    centerLayout->addWidget(m_card);
    m_scroll->setWidget(center);
    col->addWidget(m_scroll, 1);

    col->addWidget(_buildSignalIndicator());
    return form;
}

QWidget *LoginScreen::_buildHeader()
{
    auto *header = new QWidget(m_card);
    auto *col = new QVBoxLayout(header);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(new LogoMark(56, header));
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("loginTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setFont(AppTextStyles::screenTitle().font());
    col->addWidget(m_title);
    return header;
}

QWidget *LoginScreen::_buildLoginOptions()
{
    auto *options = new QWidget(m_card);
    auto *col = new QVBoxLayout(options);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_caption = new QLabel(options);
    m_caption->setObjectName(QStringLiteral("loginCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setWordWrap(true);
    m_caption->setFont(AppTextStyles::dialogText().font());
    col->addWidget(m_caption);
    col->addSpacing(24);

    m_barcodeBox = new QWidget(options);
    m_barcodeBox->setObjectName(QStringLiteral("barcodeBox"));
    m_barcodeBox->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_barcodeBox);
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(4);
    m_field = new QLineEdit(m_barcodeBox);
    m_field->setObjectName(QStringLiteral("barcodeField"));
    m_field->setFont(AppTextStyles::inputLarge().font());
    m_field->setMinimumHeight(44);
    // Enter in the field starts the sign-in, including the Enter that arrives after a scanned
    // code.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { fireAndForget(_handleBarcodeLogin()); });
    row->addWidget(m_field, 1);
    m_keyboardButton = iconButton(QStringLiteral("keyboardButton"), m_barcodeBox);
    m_keyboardButton->setFixedSize(44, 44);
    connect(m_keyboardButton, &QToolButton::clicked, this, [this] { _toggleKeyboard(); });
    row->addWidget(m_keyboardButton);
    m_cameraButton = iconButton(QStringLiteral("cameraButton"), m_barcodeBox);
    m_cameraButton->setFixedSize(44, 44);
    // Goes through the camera permission check before any camera page is built.
    connect(m_cameraButton, &QToolButton::clicked, this, [this] { _openBarcodeScanner(); });
    row->addWidget(m_cameraButton);
    col->addWidget(m_barcodeBox);
    col->addSpacing(24);

    m_loginButton = new CustomButton(QString(), [this] { fireAndForget(_handleBarcodeLogin()); }, ButtonVariant::primary,
                                     ButtonSize::large, {}, CustomButton::Flags{false, true, false});
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setFocusPolicy(Qt::TabFocus);
    m_loginButton->setMinimumHeight(52);
    col->addWidget(m_loginButton);

    // The error box and the 16 above it come and go together: without an error the button
    // keeps its 24 to the help link.
    m_errorArea = new QWidget(options);
    auto *errorLayout = new QVBoxLayout(m_errorArea);
    errorLayout->setContentsMargins(0, 16, 0, 0);
    m_errorBox = new QLabel(m_errorArea);
    m_errorBox->setObjectName(QStringLiteral("loginError"));
    // Plain text, so a message from the server is never read as markup.
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setAlignment(Qt::AlignCenter);
    m_errorBox->setWordWrap(true);
    m_errorBox->setFont(AppTextStyles::body2().withWeight(500).font());
    m_errorBox->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; padding: 12px; }")
                                  .arg(cssColor(AppColors::errorTile()), cssColor(AppColors::errorText())));
    errorLayout->addWidget(m_errorBox);
    col->addWidget(m_errorArea);
    m_errorArea->hide();
    return options;
}

QWidget *LoginScreen::_buildHelpLink()
{
    auto *link = new QToolButton(m_card);
    link->setObjectName(QStringLiteral("helpLink"));
    link->setAutoRaise(true);
    link->setCursor(Qt::PointingHandCursor);
    wt::keyboardReachable(link, 6, Qt::TabFocus);
    QFont f = AppTextStyles::buttonSmall().font();
    f.setUnderline(true);
    link->setFont(f);
    connect(link, &QToolButton::clicked, this, [this] { _openHelpCenter(); });
    m_helpLink = link;
    return link;
}

QWidget *LoginScreen::_buildSignalIndicator()
{
    auto *bottom = new QWidget(m_form);
    bottom->setObjectName(QStringLiteral("signalIndicator"));
    auto *col = new QVBoxLayout(bottom);
    col->setContentsMargins(12, 0, 12, 12);
    col->setSpacing(6);
    m_infoBarSlot = new QWidget(bottom);
    m_infoBarSlot->setObjectName(QStringLiteral("loginInfoBarSlot"));
    auto *infoLayout = new QVBoxLayout(m_infoBarSlot);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    // Same pattern as the staging banner: the slot stays empty unless the hook is set and returns
    // a bar.
    if (AuthScreenParts::infoBar)
        if (QWidget *bar = AuthScreenParts::infoBar())
            infoLayout->addWidget(bar);
    col->addWidget(m_infoBarSlot);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    m_healthIcon = new QLabel(bottom);
    m_healthIcon->setObjectName(QStringLiteral("healthIcon"));
    m_healthIcon->setFixedSize(20, 20);
    row->addWidget(m_healthIcon);
    m_healthLabel = new QLabel(bottom);
    m_healthLabel->setObjectName(QStringLiteral("healthText"));
    m_healthLabel->setTextFormat(Qt::PlainText);
    m_healthLabel->setFont(AppTextStyles::hint().withWeight(500).font());
    row->addWidget(m_healthLabel);
    row->addSpacing(2);
    m_refreshButton = iconButton(QStringLiteral("healthRefresh"), bottom);
    m_refreshButton->setFixedSize(24, 24);
    m_refreshButton->setIconSize(QSize(16, 16));
    // A manual recheck. _checkApiHealth drops it while another check runs, and refreshHealth
    // disables the button meanwhile.
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { fireAndForget(_checkApiHealth()); });
    row->addWidget(m_refreshButton);
    row->addStretch(1);
    col->addLayout(row);
    return bottom;
}

QWidget *LoginScreen::_buildCameraPage()
{
    // Called only from refreshScanner, the first time the scanner opens. Its two labels get their
    // texts from retranslateCameraPage right after.
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("cameraPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#cameraPage { background: %1; }").arg(cssColor(AppColors::black())));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("cameraBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#cameraBar { background: %1; }").arg(cssColor(AppColors::black())));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    auto *close = iconButton(QStringLiteral("cameraClose"), bar);
    close->setFixedSize(40, 40);
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), AppColors::white()));
    close->setIconSize(QSize(24, 24));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 20px; }"
                                        "QToolButton:hover { background: %1; }")
                             .arg(cssColor(AppColors::withAlpha(AppColors::white(), 0.16))));
    connect(close, &QToolButton::clicked, this, [this] { _handleCloseBarcodeScanner(); });
    barRow->addWidget(close);
    m_cameraTitle = new QLabel(bar);
    m_cameraTitle->setObjectName(QStringLiteral("cameraTitle"));
    AppTextStyles::sectionTitle().withColor(AppColors::white()).applyTo(m_cameraTitle);
    barRow->addWidget(m_cameraTitle, 1);
    col->addWidget(bar);

    auto *preview = new CameraPreview(page);
    m_preview = preview;
    // The hint box is laid out inside the preview widget, so it floats over the painted frame; the
    // 48 px bottom margin lifts it off the edge.
    auto *over = new QVBoxLayout(preview);
    over->setContentsMargins(24, 24, 24, 48);
    over->addStretch(1);
    auto *box = new QWidget(preview);
    box->setObjectName(QStringLiteral("cameraHintBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#cameraHintBox { background: %1; border-radius: 14px; }")
                           .arg(cssColor(AppColors::withAlpha(AppColors::black(), 0.7))));
    auto *boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(16, 16, 16, 16);
    boxCol->setSpacing(8);
    auto *symbol = new QLabel(box);
    symbol->setPixmap(MaterialIcon::pixmap(QStringLiteral("qr_code_scanner"), 40, AppColors::white()));
    symbol->setAlignment(Qt::AlignCenter);
    boxCol->addWidget(symbol);
    m_cameraHint = new QLabel(box);
    m_cameraHint->setObjectName(QStringLiteral("cameraHint"));
    m_cameraHint->setAlignment(Qt::AlignCenter);
    m_cameraHint->setWordWrap(true);
    m_cameraHint->setStyleSheet(QStringLiteral("background: transparent;"));
    AppTextStyles::dialogText().withColor(AppColors::white()).applyTo(m_cameraHint);
    boxCol->addWidget(m_cameraHint);
    over->addWidget(box);
    col->addWidget(preview, 1);
    return page;
}

QWidget *LoginScreen::_buildBusyOverlay()
{
    auto *overlay = new BusyOverlay(this);
    auto *col = new QVBoxLayout(overlay);
    col->addStretch(1);
    col->addWidget(new LogoMark(48, overlay));
    col->addSpacing(24);
    col->addWidget(new BusySpinner(48, AppColors::primaryFixed(), overlay), 0, Qt::AlignHCenter);
    col->addSpacing(24);
    m_busyLabel = new QLabel(overlay);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    m_busyLabel->setAlignment(Qt::AlignCenter);
    m_busyLabel->setFont(AppTextStyles::heading6().font());
    col->addWidget(m_busyLabel);
    col->addStretch(1);
    return overlay;
}

// ---- look ------------------------------------------------------------------------------

void LoginScreen::retranslate()
{
    m_exitButton->setToolTip(t(QStringLiteral("common.exitApp")));
    m_settingsButton->setToolTip(t(QStringLiteral("settings.settings")));
    m_languageButton->setToolTip(t(QStringLiteral("language.change")));
    m_title->setText(t(QStringLiteral("auth.partnerStaffLogin")));
    m_caption->setText(t(QStringLiteral("auth.loginWithBarcode")));
    m_field->setPlaceholderText(t(QStringLiteral("auth.enterBarcode")));
    m_cameraButton->setToolTip(t(QStringLiteral("auth.scanBarcode")));
    m_loginButton->setText(t(QStringLiteral("auth.login")));
    // m_helpLink is held as a widget, but it is always the QToolButton made in _buildHelpLink.
    static_cast<QToolButton *>(m_helpLink)->setText(t(QStringLiteral("common.help")));
    retranslateCameraPage();
    m_busyLabel->setText(t(QStringLiteral("auth.loggingIn")));
    // The keypad exists only after its first showing, so this updates it only then. A keypad built
    // later takes the label from its config.
    if (m_keyboard)
        m_keyboard->setActionLabel(t(QStringLiteral("auth.login")));
    // These re-read the keypad tooltip and the health text in the new language.
    refreshKeyboard();
    refreshHealth();
}

void LoginScreen::retranslateCameraPage()
{
    // Before the camera page exists there are no labels to fill; refreshScanner calls this again
    // right after building the page.
    if (!m_cameraPage)
        return;
    m_cameraTitle->setText(t(QStringLiteral("auth.scanStaffCard")));
    m_cameraHint->setText(t(QStringLiteral("auth.scanInstructions")));
}

void LoginScreen::restyle()
{
    const QString ink = cssColor(AppColors::ink());
    const QString gray = cssColor(AppColors::grayText());
    // Colours are baked into these stylesheet strings and into the icon pixmaps below, so every
    // theme change reapplies them all.
    setStyleSheet(QStringLiteral("#loginScreen, #loginForm, #loginCenter, #loginCard { background: %1; }"
                                 "#loginScroll { background: transparent; }")
                      .arg(cssColor(AppColors::screenBg())));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(gray));
    m_barcodeBox->setStyleSheet(QStringLiteral("#barcodeBox { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                               "#barcodeBox QLineEdit { background: transparent; border: none; color: %3; }")
                                    .arg(cssColor(AppColors::surface()), cssColor(AppColors::lineStrong()), ink));
    const QString bordered = QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; background: %2; }"
                                            "QToolButton:hover { background: %3; }")
                                 .arg(cssColor(AppColors::lineStrong()), cssColor(AppColors::surface()),
                                      cssColor(AppColors::appBg()));
    m_settingsButton->setStyleSheet(bordered);
    m_languageButton->setStyleSheet(bordered);
    m_exitButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; }"
                                               "QToolButton:hover { background: %1; }")
                                    .arg(cssColor(AppColors::withAlpha(AppColors::error(), 0.12))));
    m_exitButton->setIcon(MaterialIcon::icon(QStringLiteral("close"), AppColors::error()));
    m_exitButton->setIconSize(QSize(26, 26));
    m_settingsButton->setIcon(MaterialIcon::icon(QStringLiteral("settings"), AppColors::ink()));
    m_settingsButton->setIconSize(QSize(22, 22));
    m_languageButton->setIcon(MaterialIcon::icon(QStringLiteral("language"), AppColors::ink()));
    m_languageButton->setIconSize(QSize(22, 22));
    const QString plain = QStringLiteral("QToolButton { border: none; border-radius: 10px; }"
                                         "QToolButton:hover { background: %1; }")
                              .arg(cssColor(AppColors::hoverWash()));
    m_keyboardButton->setStyleSheet(plain);
    m_cameraButton->setStyleSheet(plain);
    m_cameraButton->setIcon(MaterialIcon::icon(QStringLiteral("qr_code_scanner"), AppColors::ink()));
    m_cameraButton->setIconSize(QSize(24, 24));
    m_refreshButton->setStyleSheet(plain);
    static_cast<QToolButton *>(m_helpLink)->setStyleSheet(
        QStringLiteral("QToolButton { border: none; color: %1; padding: 4px 8px; }").arg(cssColor(AppColors::textBody())));
    m_busyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    refreshKeyboard();
    refreshHealth();
}

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The card's side margins are kept by the rows under the header (see placeKeyboard).
    const int margin = cardMargin();
    // Only the top and bottom margins are set here. For example, a 1280 px window gives 32 px
    // above and below the card, and a 600 px window gives 24 px.
    m_cardLayout->setContentsMargins(0, margin, 0, margin);
    placeKeyboard();
    // The card fills the visible height at least, so its content sits centred.
    const int available = m_scroll->viewport()->height();
    // For example, a 700 px viewport gives the card at least 652 px; a viewport under 48 px clamps
    // this to 0.
    m_card->setMinimumHeight(std::max(0, available - 48));
    m_busyOverlay->setGeometry(rect());
    m_busyOverlay->raise();
}

QString LoginScreen::_getSignalText(int level, bool checking)
{
    // Returns a translation key, not text; healthText translates it. Any level outside 1 to 4,
    // including the 0 set after a failed check, reads as no connection.
    if (checking)
        return QStringLiteral("auth.checkingConnection");
    switch (level) {
    case 4: return QStringLiteral("auth.excellentConnection");
    case 3: return QStringLiteral("auth.goodConnection");
    case 2: return QStringLiteral("auth.fairConnection");
    case 1: return QStringLiteral("auth.poorConnection");
    default: return QStringLiteral("auth.noConnection");
    }
}

QColor LoginScreen::_getSignalColor(int level, bool checking)
{
    return checking ? AppColors::inactive() : AppColors::signal(level);
}

QString LoginScreen::_getWifiIcon(int level, bool checking)
{
    if (checking)
        return QStringLiteral("wifi_lock");
    // Levels 1 to 4 show the plain wifi icon in that level's colour; any other level shows
    // wifi_off.
    return level >= 1 && level <= 4 ? QStringLiteral("wifi") : QStringLiteral("wifi_off");
}

int LoginScreen::levelFor(int ms)
{
    // The bounds are strict: 99 ms gives 4, exactly 100 gives 3, 299 gives 3, 300 gives 2, and 800
    // or more gives 1. A slow answer never yields 0; only a failed check does.
    if (ms < 100)
        return 4;
    if (ms < 300)
        return 3;
    if (ms < 800)
        return 2;
    return 1;
}

QString LoginScreen::healthText() const
{
    QString text = t(_getSignalText(m_level, m_checking));
    // The time is appended only when the last check produced one, e.g. "(124ms)". m_responseTime
    // is not reset when a check starts, so during a check the checking text still carries the
    // previous time.
    if (m_responseTime)
        text += QStringLiteral(" (") + QString::number(*m_responseTime) + QStringLiteral("ms)");
    return text;
}

void LoginScreen::refreshHealth()
{
    // Returns quietly if called before the signal row exists.
    if (!m_healthLabel)
        return;
    const QColor color = _getSignalColor(m_level, m_checking);
    m_healthIcon->setPixmap(MaterialIcon::pixmap(_getWifiIcon(m_level, m_checking), 20, color));
    m_healthLabel->setText(healthText());
    m_healthLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    QColor refresh = AppColors::grayText();
    // While a check runs, the refresh icon is dimmed to half opacity and the button is disabled,
    // matching the re-entry guard in _checkApiHealth.
    if (m_checking)
        refresh.setAlphaF(0.5);
    m_refreshButton->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), refresh));
    m_refreshButton->setEnabled(!m_checking);
    m_refreshButton->setToolTip(QString());
}

void LoginScreen::refreshKeyboard()
{
    m_keyboardButton->setIcon(MaterialIcon::icon(m_keyboardShown ? QStringLiteral("keyboard_hide") : QStringLiteral("keyboard"),
                                                 AppColors::ink()));
    m_keyboardButton->setIconSize(QSize(24, 24));
    m_keyboardButton->setToolTip(t(m_keyboardShown ? QStringLiteral("keyboard.hideKeyboard")
                                                   : QStringLiteral("keyboard.showKeyboard")));
    // The keypad is built on its first showing and kept afterwards; closing it only hides its
    // area.
    if (m_keyboardShown && !m_keyboard) {
        m_keyboard = _buildAppKeyboard();
        m_keyboardArea->layout()->addWidget(m_keyboard);
    }
    // Read before setVisible changes it, so it is true only when an open keypad is closing now.
    const bool hiding = !m_keyboardShown && !m_keyboardArea->isHidden();
    m_keyboardArea->setVisible(m_keyboardShown);
    placeKeyboard();
    // The keypad (or its toggle) held the keys; Qt would hand them to the next control, where
    // a scanned card is lost and its Enter presses that control. The field takes them back.
    if (hiding && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

ResponsiveNumberKeyboard *LoginScreen::_buildAppKeyboard()
{
    ResponsiveNumberKeyboard::Config config;
    config.onNumber = [this](const QString &c) { _onKeyboardCharacter(c); };
    config.onBackspace = [this] { _onKeyboardBackspace(); };
    config.onClear = [this] { _onKeyboardClear(); };
    config.onAction = [this] { _onKeyboardEnter(); };
    config.actionLabel = t(QStringLiteral("auth.login"));
    // A keypad built in the middle of a sign-in starts out loading; after that, setBusy keeps it
    // in step.
    config.isLoading = m_busy;
    // The field keeps the focus until a key of the keypad is pressed, so a card scanned
    // after the keypad opened still reaches it; and a code scanned while the keypad has
    // the focus keeps its letters: the card codes are not only digits.
    config.focusWhenShown = false;
    config.typedCharacters = QStringLiteral(".");
    auto *keyboard = new ResponsiveNumberKeyboard(config, m_keyboardArea);
    keyboard->setObjectName(QStringLiteral("loginKeyboard"));
    return keyboard;
}

int LoginScreen::cardMargin() const
{
    const QWidget *win = window();
    // Measured on the window rather than on this widget when there is one. For example, 768 px
    // gives 32 and 767 px gives 24.
    return (win ? win->width() : width()) >= 768 ? 32 : 24;
}

void LoginScreen::placeKeyboard()
{
    if (!m_formRow)
        return;
    const QWidget *win = window();
    const int windowWidth = win ? win->width() : width();
    const int margin = cardMargin();
    const int formWidth = kCardMaxWidth - 2 * margin;
    const int gap = 32;
    const int keyboardWidth = m_keyboard ? m_keyboard->sizeHint().width() : 0;
    // The keypad goes beside the form only when the window fits both plus four margins. With
    // margin 32, that means window width ≥ (kCardMaxWidth − 64) + 32 + keypad width + 128;
    // otherwise the keypad drops under the form.
    const bool beside = m_keyboardShown && m_keyboard && windowWidth >= formWidth + gap + keyboardWidth + 4 * margin;
    m_formRow->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side, each keeps its own height: stretched to the keyboard's, the form's lines
    // would drift apart.
    m_formRow->setAlignment(m_keyboardArea, beside ? Qt::AlignVCenter : Qt::Alignment());
    m_formRow->setAlignment(m_formColumn, beside ? Qt::AlignVCenter : Qt::Alignment());
    // Only the header reaches into the card's side margins: at 22 px bold the Lithuanian
    // title is 378 px, 2 more than the form's column, and would break onto a second line.
    // Centred, it still reads as the column's heading.
    m_optionsColumn->layout()->setContentsMargins(margin, 0, margin, 0);
    // Beside the form, the keypad's left margin is gap − margin, which adds to the options' right
    // margin to give exactly 32 px between form and keys: 0 + 32 at margin 32, or 8 + 24 at margin
    // 24. Stacked, the keypad gets the card margins and 24 px above.
    m_keyboardArea->layout()->setContentsMargins(beside ? gap - margin : margin, beside ? 0 : 24, margin, 0);
    m_formColumn->setMaximumWidth(beside ? formWidth + 2 * margin : QWIDGETSIZE_MAX);
    // Beside the form, the card widens by the gap plus the keypad's width; stacked, it goes back
    // to kCardMaxWidth.
    m_card->setMaximumWidth(beside ? kCardMaxWidth + gap + keyboardWidth : kCardMaxWidth);
    if (m_keyboardShown && m_keyboard && !beside) {
        // Under the form on a narrow window: bring the keys into view once laid out.
        QPointer<LoginScreen> self(this);
        // A zero timer lets the layout place the keypad before scrolling to it. The guard covers
        // the screen being destroyed, or the keypad being hidden, in between.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_keyboard && self->m_keyboardShown)
                self->m_scroll->ensureWidgetVisible(self->m_keyboard, 0, 0);
        });
    }
}

// ---- behaviour -------------------------------------------------------------------------

void LoginScreen::fireAndForget(QCoro::Task<void> task)
{
    Q_UNUSED(task); // the coroutine runs on by itself; each one catches its own failures
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Also when the page comes back from under another (the introduction pages): a staff
    // card is typed into whatever holds the focus, so the barcode field takes it again. A
    // window restored by the system keeps the focus where staff left it.
    if (!m_opened || !event->spontaneous()) {
        // Deferred so the focus is set after the show has been handled. It is skipped while the
        // camera page is up, where the field is not visible.
        QTimer::singleShot(0, this, [this] {
            if (!m_scannerShown)
                m_field->setFocus(Qt::OtherFocusReason);
        });
    }
    // Only the first showing starts a health check.
    if (m_opened)
        return;
    m_opened = true;
    fireAndForget(_checkApiHealth());
}

void LoginScreen::_setupAutoLoginListener()
{
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Only new text of at least kAutoLoginMinLength characters counts, and each such change
        // restarts the timer, so a run of characters ends in one attempt after the last one. Text
        // equal to m_lastAutoText does not restart it, e.g. the same code set again after a failed
        // try.
        if (text == m_lastAutoText || text.size() < kAutoLoginMinLength)
            return;
        m_lastAutoText = text;
        m_autoTimer.start();
    });
}

void LoginScreen::_onAutoLoginTimer()
{
    m_autoTimer.stop();
    // While the timer ran, the screen may have been hidden, a sign-in started by Enter, or the
    // field cleared.
    if (!isVisible() || m_busy || m_field->text().isEmpty())
        return;
    fireAndForget(_handleBarcodeLogin());
}

void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_loginButton->setLoading(busy);
    if (m_keyboard)
        m_keyboard->setLoading(busy);
    // Sized to the whole screen and raised above the stacked pages each time its state changes.
    m_busyOverlay->setGeometry(rect());
    m_busyOverlay->setVisible(busy);
    m_busyOverlay->raise();
}

void LoginScreen::setInlineError(std::optional<QString> error)
{
    // A nullopt hides the box together with the 16 px above it; an empty string would still show
    // an empty box.
    m_inlineError = std::move(error);
    m_errorBox->setText(m_inlineError.value_or(QString()));
    m_errorArea->setVisible(m_inlineError.has_value());
}

QCoro::Task<void> LoginScreen::_handleBarcodeLogin()
{
    // Stops a pending auto sign-in first, so a code sent by Enter, the keypad or the camera does
    // not go out a second time when the timer ends.
    m_autoTimer.stop();
    // One sign-in at a time: a second Enter or scan while one runs is dropped.
    if (m_busy)
        co_return;
    const QString barcode = m_field->text().trimmed();
    if (barcode.isEmpty()) {
        setInlineError(t(QStringLiteral("auth.enterBarcode")));
        co_return;
    }
    setBusy(true);
    // The previous error is cleared as the new attempt starts.
    setInlineError(std::nullopt);

    QPointer<LoginScreen> self(this);
    const CardSignIn outcome = co_await signInWithCard(barcode);
    // The screen may have been destroyed while the sign-in ran; in that case nothing of it may be
    // touched.
    if (!self)
        co_return;
    // A failure with no page text (the device refused) hides the box and leaves the banner to
    // explain. The field keeps the code in every case.
    if (!outcome.signedIn)
        setInlineError(outcome.pageText);
    setBusy(false);
}

QCoro::Task<void> LoginScreen::_checkApiHealth()
{
    // A second check while one runs is dropped.
    if (m_checking)
        co_return;
    m_checking = true;
    refreshHealth();
    QPointer<LoginScreen> self(this);
    std::optional<int> time;
    try {
        const ApiResponse r = co_await m_healthCheck();
        // Only a successful reply whose data is an object with a numeric responseTime gives a
        // time. For example, 123.6 rounds to 124, which is level 3. Any other reply or a thrown
        // error leaves no time and level 0.
        if (r.success && r.data && r.data->is_object()) {
            if (const auto ms = jsonRealLoose(jsonAt(*r.data, "responseTime")))
                time = int(std::lround(*ms));
        }
    } catch (...) {
        time.reset();
    }
    // The screen may have gone while the request was out.
    if (!self)
        co_return;
    m_responseTime = time;
    m_level = time ? levelFor(*time) : 0;
    m_checking = false;
    refreshHealth();
}

void LoginScreen::_toggleKeyboard()
{
    m_keyboardShown = !m_keyboardShown;
    // The keypad and the camera page exclude each other. Opening the keypad closes the scanner
    // first, which also brings the form page back.
    if (m_keyboardShown)
        m_scannerShown = false;
    refreshScanner();
    refreshKeyboard();
}

void LoginScreen::_onKeyboardCharacter(const QString &character)
{
    // Always appends at the end, wherever the cursor is. The textChanged this fires also feeds the
    // auto sign-in timer, and a new key clears any shown error.
    m_field->setText(m_field->text() + character);
    if (m_inlineError)
        setInlineError(std::nullopt);
}

void LoginScreen::_onKeyboardBackspace()
{
    const QString text = m_field->text();
    // Unlike a new character or Clear, backspace leaves a shown error in place.
    if (!text.isEmpty())
        m_field->setText(text.left(text.size() - 1));
}

void LoginScreen::_onKeyboardClear()
{
    m_field->clear();
    if (m_inlineError)
        setInlineError(std::nullopt);
}

void LoginScreen::_onKeyboardEnter()
{
    // The sign-in is started before the keypad hides; hiding then hands the focus back to the
    // field.
    fireAndForget(_handleBarcodeLogin());
    m_keyboardShown = false;
    refreshKeyboard();
}

void LoginScreen::refreshScanner()
{
    if (m_scannerShown && !m_cameraPage) {
        m_cameraPage = _buildCameraPage();
        m_pages->addWidget(m_cameraPage);
        retranslateCameraPage();
    }
    m_pages->setCurrentWidget(m_scannerShown ? m_cameraPage : m_form);
    if (m_scannerShown) {
        // The camera source is made once and reused on later openings. Its frames, reads and
        // failures are connected only at that first creation, so they are never wired twice.
        if (!m_camera) {
            m_camera = QrCameraSource::create();
            connect(m_camera.get(), &QrCameraSource::frameReady, this,
                    [this](const QImage &frame) { static_cast<CameraPreview *>(m_preview)->setFrame(frame); });
            connect(m_camera.get(), &QrCameraSource::detected, this,
                    [this](const QStringList &codes) { _handleBarcodeScan(codes); });
            // A camera failure shows a generic error and closes the scanner, which returns the
            // form page.
            connect(m_camera.get(), &QrCameraSource::failed, this, [this](const QString &) {
                NotificationProvider::instance().showError(t(QStringLiteral("common.error")));
                _handleCloseBarcodeScanner();
            });
        }
        m_camera->start();
    } else {
        // Closing stops the camera and drops the last frame, so the next opening starts black
        // instead of with an old picture.
        if (m_camera)
            m_camera->stop();
        if (m_preview)
            static_cast<CameraPreview *>(m_preview)->setFrame(QImage());
    }
}

void LoginScreen::_openBarcodeScanner()
{
    fireAndForget(openScannerWhenAllowed());
}

QCoro::Task<void> LoginScreen::openScannerWhenAllowed()
{
    QPointer<LoginScreen> self(this);
    Permissions &permissions = Permissions::instance();
    try {
        // Asks for the current state first and requests the permission only when it is not already
        // granted.
        auto asked = permissions.status(PermissionKind::camera);
        PermissionStatus status = co_await std::move(asked);
        if (status != PermissionStatus::granted) {
            auto request = permissions.request(PermissionKind::camera);
            status = co_await std::move(request);
        }
        if (!self)
            co_return;
        // After a permanent denial the scanner does not open; the system settings are opened
        // instead.
        if (status == PermissionStatus::permanentlyDenied) {
            // Only the system's own page can allow it now.
            auto open = permissions.openAppSettings();
            co_await std::move(open);
            co_return;
        }
        // The camera button is there on every till; one without a camera that reads codes
        // says so in the words of a refused camera ("no camera, or not allowed"). The camera
        // module is loaded only here, on the press.
        if (status != PermissionStatus::granted || !QrCameraSource::create()->isAvailable()) {
            NotificationProvider::instance().showError(t(QStringLiteral("permission.cameraRequired")));
            co_return;
        }
        // Reached only with the permission granted and a camera available.
        m_scannerShown = true;
        refreshScanner();
    } catch (...) {
        logCaught(lcAuth, "the camera permission could not be asked");
        if (self)
            NotificationProvider::instance().showError(t(QStringLiteral("common.error")));
    }
}

void LoginScreen::_handleCloseBarcodeScanner()
{
    m_scannerShown = false;
    refreshScanner();
    // The field takes the keys back, so a card scanned next lands in it.
    m_field->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::_handleBarcodeScan(const QStringList &codes)
{
    // Reads that arrive after the scanner closed, or that carry no text, are ignored. Only the
    // first code found in the image is used.
    if (!m_scannerShown || codes.isEmpty() || codes.first().isEmpty())
        return;
    // The scanner closes before the field is filled, so the form is back under the busy overlay
    // when the sign-in starts.
    m_scannerShown = false;
    refreshScanner();
    m_field->setText(codes.first());
    m_field->setFocus(Qt::OtherFocusReason);
    fireAndForget(_handleBarcodeLogin());
}

void LoginScreen::_showExitConfirmation()
{
    // A lambda with no captures that takes the QPointer as a parameter. The coroutine keeps its
    // own copy of its parameters, so nothing it uses belongs to this call's frame.
    auto run = [](QPointer<LoginScreen> self) -> QCoro::Task<void> {
        try {
            QList<DialogAction> actions;
            actions << DialogAction{t(QStringLiteral("common.cancel")), AppColors::grayText()}
                    << DialogAction{t(QStringLiteral("common.exit")), AppColors::error()};
            const std::optional<int> choice = co_await showMessageDialog(
                self, t(QStringLiteral("common.exitApp")), t(QStringLiteral("common.exitAppConfirmation")), actions);
            // Index 1 is the Exit action, second in the list; Cancel or a dismissed dialog does
            // nothing.
            if (choice == 1)
                co_await DesktopUtils::exitApplication();
        } catch (...) {
        }
    };
    fireAndForget(run(QPointer<LoginScreen>(this)));
}

void LoginScreen::_showOnboarding()
{
    // If the hook is unset, the settings button does nothing.
    if (AuthScreenParts::showOnboarding)
        AuthScreenParts::showOnboarding(this);
}

void LoginScreen::_showLanguage()
{
    auto run = [](QPointer<LoginScreen> self) -> QCoro::Task<void> {
        try {
            // The show is skipped if the screen is already gone.
            if (self)
                co_await LanguageBottomSheet::show(self);
        } catch (...) {
        }
    };
    fireAndForget(run(QPointer<LoginScreen>(this)));
}

void LoginScreen::_openHelpCenter()
{
    auto run = [](QPointer<LoginScreen> self) -> QCoro::Task<void> {
        QString failureKey;
        try {
            const QUrl url(AppConstants::manualUrl(Localization::instance().language()));
            // Only a valid http or https address is handed to the system. A URL with any other
            // scheme gives the cannot-open message, as does a refusal from the system.
            const bool openable = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
            if (!openable || !QDesktopServices::openUrl(url))
                failureKey = QStringLiteral("cannot_open_help_url");
        } catch (...) {
            failureKey = QStringLiteral("failed_to_open_help");
        }
        // A dialog appears only on a failure, and only while the screen still exists.
        if (failureKey.isEmpty() || !self)
            co_return;
        QList<DialogAction> actions;
        actions << DialogAction{t(QStringLiteral("ok")), AppColors::primaryFixed()};
        co_await showMessageDialog(self, t(QStringLiteral("error")), t(failureKey), actions);
    };
    fireAndForget(run(QPointer<LoginScreen>(this)));
}

} // namespace mirevo
