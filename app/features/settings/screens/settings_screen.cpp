#include "features/settings/screens/settings_screen.h"

#include "core/constants/app_constants.h"
#include "core/constants/app_version.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/i18n_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/settings/screens/settings_screen_state.h"
#include "features/settings/widgets/settings_parts.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/environment_bottom_sheet.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/message_dialog.h"
#include "shared/widgets/unified_app_bar.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace mirevo {

namespace {


QLabel *plain(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    style.applyTo(l);
    return l;
}

QLabel *iconOnly(const QString &name, int px, const QColor &color)
{
    auto *l = new QLabel;
    l->setFixedSize(px, px);
    l->setPixmap(MaterialIcon::pixmap(name, px, color));
    l->setProperty("iconName", name);
    return l;
}

// A rounded box painted in a fill, with an optional border.
class Panel : public QWidget
{
public:
    Panel(QColor fill, std::optional<QColor> border, qreal radius)
        : m_fill(fill)
        , m_border(border)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(path, m_fill);
        if (m_border) {
            p.setPen(QPen(*m_border, 1));
            p.drawPath(path);
        }
    }

private:
    QColor m_fill;
    std::optional<QColor> m_border;
    qreal m_radius;
};

// The staff member's initial in a green circle with a pale ring.
class Avatar : public QWidget
{
public:
    explicit Avatar(const QString &letter)
        : m_letter(letter)
    {
        setObjectName(QStringLiteral("profileAvatar"));
        setProperty("letter", letter);
        setFixedSize(88, 88);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::lightPrimary());
        p.drawEllipse(QRectF(rect()));
        p.setBrush(AppColors::primaryFixed());
        p.drawEllipse(QRectF(4, 4, 80, 80));
        p.setPen(AppColors::white());
        p.setFont(AppTextStyles::heading1().withWeight(600).font());
        p.drawText(QRectF(4, 4, 80, 80), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// The shop's logo from its address: a spinner while it loads, a store icon when it fails.
class LogoTile : public QWidget
{
public:
    explicit LogoTile(const QString &url)
    {
        setObjectName(QStringLiteral("shopLogoTile"));
        setFixedSize(60, 60);
        m_spinner = new BusySpinner(18, AppColors::primaryFixed(), this);
        m_spinner->move(21, 21);
        // A logo loaded once in this run is not asked for again when the page is rebuilt
        // (a language or theme change).
        if (const auto cached = loaded().constFind(url); cached != loaded().constEnd()) {
            m_image = *cached;
            m_spinner->hide();
            return;
        }
        auto *net = new QNetworkAccessManager(this);
        QNetworkRequest request{QUrl(url)};
        // A logo that does not come is a store icon, not a spinner for ever.
        request.setTransferTimeout(kLogoTimeoutMs);
        QNetworkReply *reply = net->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            reply->deleteLater();
            QPixmap image;
            if (reply->error() == QNetworkReply::NoError)
                image.loadFromData(reply->readAll());
            m_failed = image.isNull();
            m_image = image;
            if (!image.isNull())
                loaded().insert(url, image);
            m_spinner->hide();
            update();
        });
    }

    static constexpr int kLogoTimeoutMs = 15000;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(clip, AppColors::lightPrimary());
        if (!m_image.isNull()) {
            p.setClipPath(clip);
            // Cover: fill the tile, cut what sticks out.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawPixmap(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), m_image);
        } else if (m_failed) {
            MaterialIcon::paint(&p, QRectF(16, 16, 28, 28), QStringLiteral("store"), AppColors::primaryFixed());
        }
    }

private:
    static QHash<QString, QPixmap> &loaded()
    {
        static QHash<QString, QPixmap> images;
        return images;
    }

    BusySpinner *m_spinner = nullptr;
    QPixmap m_image;
    bool m_failed = false;
};

// A text button of a dialog that can show a spinner instead of its label.
class DialogButton : public QPushButton
{
public:
    DialogButton(const QString &label, QColor color)
        : QPushButton(label)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setFont(AppTextStyles::labelStrong().font());
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px; background: transparent; }"
                                     "QPushButton:hover { background: %2; border-radius: 8px; }")
                          .arg(AppColors::css(color), AppColors::css(AppColors::flatHover())));
        m_spinner = new BusySpinner(16, color, this);
        m_spinner->hide();
        m_label = label;
    }
    void setBusy(bool busy)
    {
        m_busy = busy;
        setText(busy ? QString() : m_label);
        m_spinner->setVisible(busy);
        m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
    }
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override
    {
        QSize s = QPushButton::sizeHint();
        s.setWidth(std::max(s.width(), fontMetrics().horizontalAdvance(m_label) + 28));
        return s;
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QPushButton::resizeEvent(e);
        m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
    }

private:
    BusySpinner *m_spinner;
    QString m_label;
    bool m_busy = false;
};

QString themeIcon(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light_mode");
    case ThemeMode::dark:
        return QStringLiteral("dark_mode");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("brightness_auto");
}

QString _themeModeLabel(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return t(QStringLiteral("settings.themeLight"));
    case ThemeMode::dark:
        return t(QStringLiteral("settings.themeDark"));
    case ThemeMode::system:
        break;
    }
    return t(QStringLiteral("settings.themeSystem"));
}

QWidget *forwardArrow(const QColor &color)
{
    return iconOnly(QStringLiteral("chevron_right"), 22, color);
}

} // namespace

// ---------------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(SettingsOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsScreen"));
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_options.exitApplication)
        m_options.exitApplication = &DesktopUtils::exitApplication;
    m_state = new SettingsScreenState(m_options.auth, m_options.notifications, m_options.setFullScreen, this);
    m_auth = m_state->auth();
    m_theme = m_options.theme ? m_options.theme : &ThemeProvider::instance();
    if (!m_options.environment)
        m_options.environment = EnvironmentProvider::current();

    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_scroll);

    connect(m_state, &SettingsScreenState::changed, this, &SettingsScreen::onStateChanged);
    if (m_auth)
        connect(m_auth, &AuthProvider::changed, this, &SettingsScreen::scheduleRebuild);
    if (m_theme)
        connect(m_theme, &ThemeProvider::changed, this, &SettingsScreen::scheduleRebuild);
    connect(&Localization::instance(), &Localization::languageChanged, this, &SettingsScreen::scheduleRebuild);
    // The control the keyboard was last on, so a redraw can put it back there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_body && m_body->isAncestorOf(now) && !now->objectName().isEmpty())
            m_lastFocus = now->objectName();
    });

    rebuild();
    // Read once, when the screen is made; the first drawing shows the initial values.
    QTimer::singleShot(0, m_state, [state = m_state] {
        state->_loadPosType();
        state->_loadDevicePreferences();
    });
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // Coalesced and after the event that caused it: a tapped control may be rebuilt away.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

QString SettingsScreen::shownOutsideControls() const
{
    return m_state->posType + u'|' + (m_state->loggingOut ? u'1' : u'0');
}

void SettingsScreen::onStateChanged()
{
    if (m_rebuildQueued || !m_body || shownOutsideControls() != m_builtOutsideControls) {
        scheduleRebuild();
        return;
    }
    const auto setSwitch = [this](const char *name, bool on) {
        auto *sw = m_body->findChild<ToggleSwitch *>(QString::fromLatin1(name) + QStringLiteral("Switch"));
        if (sw && sw->isChecked() != on) {
            const QSignalBlocker quiet(sw);
            sw->setChecked(on);
        }
    };
    setSwitch("askPaymentMethod", m_state->askPaymentMethod);
    setSwitch("desktopFullscreen", m_state->desktopFullscreen);
    setSwitch("posLargeButtons", m_state->largeButtons);
    setSwitch("posCartOnLeft", m_state->cartOnLeft);
    const auto setChoice = [this](const char *name, const QString &value) {
        auto *box = m_body->findChild<ChoiceBox *>(QString::fromLatin1(name));
        const int at = box ? box->findData(value) : -1;
        if (box && at >= 0 && box->currentIndex() != at)
            box->setCurrentIndex(at);
    };
    setChoice("posModeChoice", m_state->posMode);
    setChoice("posKeypadChoice", m_state->posKeypad);
}

void SettingsScreen::rebuild()
{
    m_builtOutsideControls = shownOutsideControls();
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("settingsBody"));
    outer->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(outer);
    row->setContentsMargins(16, 16, 16, 0);
    auto *column = new QWidget;
    column->setMaximumWidth(760);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QList<QWidget *> sections;
    if (QWidget *profile = _buildUserProfileSection())
        sections << profile;
    sections << _buildAppSettingsSection() << _buildAccountActionsSection() << _buildAppInfoSection();
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0)
            v->addSpacing(32);
        v->addWidget(sections[i]);
    }
    v->addSpacing(48);
    v->addStretch(1);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);

    // A theme, language or forget-me redraw keeps the keyboard where it was: on the same
    // control of the new page, or, when that row went away, on the next one still there.
    QWidget *focused = QApplication::focusWidget();
    const bool keepFocus = m_body && !m_lastFocus.isEmpty() && (!focused || m_body->isAncestorOf(focused));
    QStringList focusOrder;
    if (keepFocus)
        for (QWidget *w : m_body->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && !focusOrder.contains(w->objectName()))
                focusOrder << w->objectName();

    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(outer);
    m_body = outer;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    if (keepFocus) {
        for (qsizetype i = std::max<qsizetype>(0, focusOrder.indexOf(m_lastFocus)); i < focusOrder.size(); ++i)
            if (auto *w = outer->findChild<QWidget *>(focusOrder[i]); w && w->isVisibleTo(outer)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

QWidget *SettingsScreen::_buildUserProfileSection()
{
    if (!m_auth || !m_auth->user())
        return nullptr;
    const User &user = *m_auth->user();

    // The chosen shop from the user's list, else the first; none without a current shop.
    QString shopLine = QStringLiteral("No shop selected");
    std::optional<QString> logoUrl;
    if (m_auth->currentShopId() && !user.shops.isEmpty()) {
        const Shop *shop = &user.shops.first();
        for (const Shop &s : user.shops)
            if (s.id == *m_auth->currentShopId()) {
                shop = &s;
                break;
            }
        shopLine = shop->name;
        if (shop->logoUrl && !shop->logoUrl->isEmpty())
            logoUrl = shop->logoUrl;
    }

    auto *card = new Panel(AppColors::surface(), AppColors::cardBorder(), 16);
    card->setObjectName(QStringLiteral("profileCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(8);
    const QString name = user.name;
    v->addWidget(new Avatar(name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper()), 0, Qt::AlignHCenter);
    QLabel *nameLabel = plain(name, AppTextStyles::heading4().withWeight(600).withColor(AppColors::ink()), Qt::AlignHCenter);
    nameLabel->setObjectName(QStringLiteral("profileName"));
    v->addWidget(nameLabel);
    QLabel *email = plain(user.email, AppTextStyles::body2().withColor(AppColors::grayText()), Qt::AlignHCenter);
    email->setObjectName(QStringLiteral("profileEmail"));
    v->addWidget(email);
    if (logoUrl)
        v->addWidget(new LogoTile(*logoUrl), 0, Qt::AlignHCenter);

    auto *inner = new Panel(AppColors::surfaceMuted(), AppColors::cardBorder(), 12);
    inner->setObjectName(QStringLiteral("profileDetails"));
    auto *iv = new QVBoxLayout(inner);
    iv->setContentsMargins(16, 12, 16, 12);
    iv->setSpacing(6);
    if (!user.staffDetails.position.isEmpty()) {
        QLabel *position = plain(user.staffDetails.position, AppTextStyles::rowTitle().withColor(AppColors::ink()),
                                 Qt::AlignHCenter);
        position->setObjectName(QStringLiteral("profilePosition"));
        iv->addWidget(position);
    }
    auto *shopRow = new QHBoxLayout;
    shopRow->addStretch(1);
    shopRow->addWidget(iconOnly(QStringLiteral("store"), 16, AppColors::grayText()));
    QLabel *shop = plain(shopLine, AppTextStyles::body2().withColor(AppColors::textBody()));
    shop->setObjectName(QStringLiteral("profileShop"));
    shopRow->addWidget(shop);
    shopRow->addStretch(1);
    iv->addLayout(shopRow);

    // Till-type chip.
    const QString type = m_state->posType;
    QString chipIcon = QStringLiteral("calculate");
    QString chipKey = QStringLiteral("pos.simplePosSystem");
    if (type == u"games") {
        chipIcon = QStringLiteral("sports_esports");
        chipKey = QStringLiteral("pos.gamesPosSystem");
    } else if (type == u"full") {
        chipIcon = QStringLiteral("point_of_sale");
        chipKey = QStringLiteral("pos.fullPosSystem");
    }
    const bool simple = type != u"games" && type != u"full";
    const QColor chipInk = simple ? AppColors::grayText() : AppColors::primaryFixed();
    auto *chip = new Panel(type == u"full" ? AppColors::lightPrimary() : AppColors::appBg(),
                           type == u"full" ? std::optional<QColor>(AppColors::primaryFixed()) : std::nullopt, 16);
    chip->setObjectName(QStringLiteral("posTypeChip"));
    chip->setProperty("posType", type);
    chip->setProperty("icon", chipIcon);
    auto *ch = new QHBoxLayout(chip);
    ch->setContentsMargins(12, 6, 12, 6);
    ch->setSpacing(6);
    ch->addWidget(iconOnly(chipIcon, 16, chipInk));
    QLabel *chipLabel = plain(t(chipKey), AppTextStyles::labelSmall().withColor(chipInk));
    chipLabel->setObjectName(QStringLiteral("posTypeLabel"));
    ch->addWidget(chipLabel);
    iv->addWidget(chip, 0, Qt::AlignHCenter);
    QLabel *note = plain(t(QStringLiteral("settings.posTypeChangeNote")), AppTextStyles::fine().withColor(AppColors::primaryFixed()),
                         Qt::AlignHCenter);
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    note->setWordWrap(true);
    iv->addWidget(note);
    v->addSpacing(8);
    v->addWidget(inner);
    return card;
}

QWidget *SettingsScreen::_buildAppSettingsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("appSettingsSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(settingsHeading(t(QStringLiteral("settings.appSettings"))));
    auto *box = new SettingsBox;
    const QColor ink = AppColors::ink();
    QPointer<SettingsScreen> self(this);
    SettingsScreenState *st = m_state;

    const ThemeMode mode = m_theme ? m_theme->themeMode() : ThemeMode::system;
    auto *appearance = new SettingsRow(themeIcon(mode), t(QStringLiteral("settings.appearance")), _themeModeLabel(mode),
                                       forwardArrow(ink), [this] { _showThemePicker(); });
    appearance->setObjectName(QStringLiteral("appearanceRow"));
    box->addRow(appearance);
    auto *help = new SettingsRow(QStringLiteral("help_outline"), t(QStringLiteral("settings.help")),
                                 t(QStringLiteral("settings.helpDescription")), iconOnly(QStringLiteral("open_in_new"), 20, ink),
                                 [this] { _openHelp(); });
    help->setObjectName(QStringLiteral("helpRow"));
    box->addRow(help);
    auto *language = new SettingsRow(QStringLiteral("language"), t(QStringLiteral("settings.language")),
                                     t(QStringLiteral("settings.changeLanguageDescription")), forwardArrow(ink),
                                     [self] {
                                         if (self)
                                             LanguageBottomSheet::show(self);
                                     });
    language->setObjectName(QStringLiteral("languageRow"));
    box->addRow(language);
    auto *environment = new SettingsRow(QStringLiteral("cloud"), t(QStringLiteral("settings.environment")),
                                        t(QStringLiteral("settings.switchEnvironmentDescription")), forwardArrow(ink),
                                        [self] {
                                            if (self)
                                                EnvironmentBottomSheet::show(self, self->m_options.environment);
                                        });
    environment->setObjectName(QStringLiteral("environmentRow"));
    box->addRow(environment);
    auto *shop = new SettingsRow(QStringLiteral("store"), t(QStringLiteral("settings.changeShop")),
                                 t(QStringLiteral("settings.selectDifferentShopDescription")), forwardArrow(ink),
                                 [this] { _navigateToShopSelection(); });
    shop->setObjectName(QStringLiteral("changeShopRow"));
    box->addRow(shop);
    auto *printers = new SettingsRow(QStringLiteral("print"), t(QStringLiteral("printer.printer_settings")),
                                     t(QStringLiteral("printer.manage_thermal_printers")), forwardArrow(ink),
                                     [this] { _navigateToPrinterSettings(); });
    printers->setObjectName(QStringLiteral("printersRow"));
    box->addRow(printers);

    // A switch row: the switch and a tap on the row both set the opposite of what is shown.
    const auto switchRow = [&](const char *name, const QString &icon, const char *titleKey, const char *descKey, bool on,
                               std::function<void(bool)> set) {
        auto *sw = new ToggleSwitch(on);
        sw->setObjectName(QString::fromLatin1(name) + QStringLiteral("Switch"));
        connect(sw, &QAbstractButton::toggled, st, [set](bool value) { set(value); });
        auto *row = new SettingsRow(icon, t(QString::fromLatin1(titleKey)), t(QString::fromLatin1(descKey)), sw,
                                    [sw = QPointer<ToggleSwitch>(sw)] {
                                        if (sw)
                                            sw->toggle();
                                    });
        row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Row"));
        box->addRow(row);
    };
    switchRow("askPaymentMethod", QStringLiteral("payments"), L10nKey("settings.askPaymentMethod"),
              L10nKey("settings.askPaymentMethodDescription"), st->askPaymentMethod,
              [st](bool on) { st->setAskPaymentMethod(on); });
    switchRow("desktopFullscreen", QStringLiteral("fullscreen"), L10nKey("settings.desktopFullscreen"),
              L10nKey("settings.desktopFullscreenDescription"), st->desktopFullscreen,
              [st](bool on) { st->_setDesktopFullscreen(on); });

    auto *modeChoice = new ChoiceBox(st->posMode, {QStringLiteral("auto"), QStringLiteral("phone"), QStringLiteral("touch"),
                                                   QStringLiteral("desk")},
                                     QStringLiteral("settings.posModes"), [st](const QString &v) { st->setPosMode(v); });
    modeChoice->setObjectName(QStringLiteral("posModeChoice"));
    auto *modeRow = new SettingsRow(QStringLiteral("devices"), t(QStringLiteral("settings.posMode")),
                                    t(QStringLiteral("settings.posModeDescription")), modeChoice);
    modeRow->setObjectName(QStringLiteral("posModeRow"));
    box->addRow(modeRow);
    auto *keypadChoice = new ChoiceBox(st->posKeypad, {QStringLiteral("auto"), QStringLiteral("show"), QStringLiteral("hide")},
                                       QStringLiteral("settings.posKeypads"), [st](const QString &v) { st->setPosKeypad(v); });
    keypadChoice->setObjectName(QStringLiteral("posKeypadChoice"));
    auto *keypadRow = new SettingsRow(QStringLiteral("dialpad"), t(QStringLiteral("settings.posKeypad")),
                                      t(QStringLiteral("settings.posKeypadDescription")), keypadChoice);
    keypadRow->setObjectName(QStringLiteral("posKeypadRow"));
    box->addRow(keypadRow);

    switchRow("posLargeButtons", QStringLiteral("touch_app"), L10nKey("settings.posLargeButtons"),
              L10nKey("settings.posLargeButtonsDescription"), st->largeButtons, [st](bool on) { st->setLargeButtons(on); });
    switchRow("posCartOnLeft", QStringLiteral("swap_horiz"), L10nKey("settings.posCartOnLeft"),
              L10nKey("settings.posCartOnLeftDescription"), st->cartOnLeft, [st](bool on) { st->setCartOnLeft(on); });
    v->addWidget(box);
    return section;
}

QWidget *SettingsScreen::_buildAccountActionsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("accountSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(settingsHeading(t(QStringLiteral("settings.accountSettings"))));
    auto *box = new SettingsBox;
    SettingsScreenState *st = m_state;
    const QColor red = AppColors::error();

    if (m_auth && m_auth->hasRememberedStaff()) {
        auto *sw = new SettingsRow(QStringLiteral("swap_horiz"), t(QStringLiteral("auth.switch_staff")),
                                   t(QStringLiteral("auth.who_is_working_hint")), forwardArrow(AppColors::grayText()),
                                   [st] { st->switchStaff(); }, SettingsRow::Style{std::nullopt, AppColors::primaryFixed()});
        sw->setObjectName(QStringLiteral("switchStaffRow"));
        box->addRow(sw);
        auto *forget = new SettingsRow(QStringLiteral("phonelink_erase"), t(QStringLiteral("auth.forget_me")),
                                       t(QStringLiteral("auth.forget_me_done")), forwardArrow(AppColors::grayText()),
                                       [st] { st->_forgetMe(); }, SettingsRow::Style{std::nullopt, AppColors::grayText()});
        forget->setObjectName(QStringLiteral("forgetMeRow"));
        box->addRow(forget);
    }
    QWidget *logoutEnd = nullptr;
    if (st->loggingOut) {
        logoutEnd = new BusySpinner(20, red);
        logoutEnd->setObjectName(QStringLiteral("logoutSpinner"));
    } else {
        logoutEnd = forwardArrow(red);
    }
    auto *logout = new SettingsRow(QStringLiteral("logout"), t(QStringLiteral("auth.logout")),
                                   t(QStringLiteral("settings.signOutDescription")), logoutEnd,
                                   [this] {
                                       if (!m_state->loggingOut)
                                           _showLogoutConfirmation();
                                   },
                                   SettingsRow::Style{red, red});
    logout->setObjectName(QStringLiteral("logoutRow"));
    box->addRow(logout);
    box->addDivider();
    auto *exit = new SettingsRow(QStringLiteral("exit_to_app"), t(QStringLiteral("common.exitApp")),
                                 t(QStringLiteral("common.exitAppDescription")), forwardArrow(AppColors::errorText()),
                                 [this] { _showExitConfirmation(); }, SettingsRow::Style{AppColors::errorText(), AppColors::errorText()});
    exit->setObjectName(QStringLiteral("exitRow"));
    box->addRow(exit);
    v->addWidget(box);
    return section;
}

QWidget *SettingsScreen::_buildAppInfoSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("appInfoSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    v->addWidget(settingsHeading(t(QStringLiteral("settings.appInformation"))));
    auto *box = new Panel(AppColors::surfaceMuted(), AppColors::cardBorder(), 12);
    box->setObjectName(QStringLiteral("appInfoBox"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->setSpacing(8);
    const std::optional<User> user = m_auth ? m_auth->user() : std::nullopt;
    const QString unknown = QStringLiteral("Unknown");
    const QList<std::pair<QString, QString>> info{
        {QStringLiteral("appVersion"), appVersion()},
        {QStringLiteral("userId"), user ? QString::number(user->id) : unknown},
        {QStringLiteral("partnerId"), user ? QString::number(user->staffDetails.partnerId) : unknown},
        {QStringLiteral("department"), user ? user->staffDetails.department : unknown},
    };
    for (const auto &[key, value] : info) {
        auto *r = new QHBoxLayout;
        r->addWidget(plain(t(QStringLiteral("settings.") + key), AppTextStyles::caption()));
        r->addStretch(1);
        QLabel *val = plain(value, AppTextStyles::caption().withWeight(500).withColor(AppColors::ink()), Qt::AlignRight);
        val->setObjectName(QStringLiteral("info_") + key);
        r->addWidget(val);
        rows->addLayout(r);
    }
    v->addWidget(box);
    return section;
}

void SettingsScreen::_showThemePicker()
{
    if (!m_theme)
        return;
    QPointer<ThemeProvider> theme = m_theme;
    const ThemeMode current = theme->themeMode();
    auto build = [theme, current]() -> QWidget * {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("themePicker"));
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(16, 20, 16, 16);
        v->setSpacing(8);
        QLabel *title = plain(t(QStringLiteral("settings.appearance")),
                              AppTextStyles::heading4().withWeight(600).withColor(AppColors::ink()));
        v->addWidget(title);
        for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
            const bool chosen = mode == current;
            auto *end = chosen ? iconOnly(QStringLiteral("check"), 22, AppColors::primaryFixed()) : nullptr;
            auto *row = new SettingsRow(themeIcon(mode), _themeModeLabel(mode), QString(), end,
                                        [w, theme, mode, chosen] {
                                            if (!chosen && theme)
                                                theme->setThemeMode(mode);
                                            AdaptiveSheet::close(w);
                                        },
                                        SettingsRow::Style{std::nullopt, chosen ? std::optional<QColor>(AppColors::primaryFixed()) : std::nullopt});
            row->setObjectName(QStringLiteral("themeOption_") + ThemeProvider::toText(mode));
            row->findChild<QLabel *>(QStringLiteral("settingsRowDescription"))->hide();
            v->addWidget(row);
        }
        return w;
    };
    SheetOptions options;
    options.shapeRadius = 30;
    adaptive_sheet::showAdaptiveSheet(this, build, options);
}

void SettingsScreen::_openHelp()
{
    const QUrl url(AppConstants::manualUrl(I18nService::getCurrentLanguageCode()));
    if (m_options.openUrl)
        m_options.openUrl(url); // nothing is shown when no browser opens
}

void SettingsScreen::_navigateToShopSelection()
{
    if (!m_options.navigate)
        return;
    m_state->changeShop([navigate = m_options.navigate] { navigate(QStringLiteral("/shop-selection?force=true")); });
}

void SettingsScreen::_navigateToPrinterSettings()
{
    // A page of its own on the app's page stack: its back arrow (and the router's going
    // back) uncovers the settings as they were left.
    if (!m_options.openPage || !printerSettingsPage)
        return;
    QWidget *page = printerSettingsPage();
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("printerSettingsPage"));
    m_options.openPage(page);
}

void SettingsScreen::_showLogoutConfirmation()
{
    if (m_logoutDialogOpen || m_state->loggingOut)
        return;
    m_logoutDialogOpen = true;
    QPointer<SettingsScreen> self(this);
    QPointer<SettingsScreenState> state = m_state;
    auto build = [state]() -> QWidget * {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("logoutDialog"));
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(24, 24, 24, 16);
        col->setSpacing(12);
        col->addWidget(plain(t(QStringLiteral("auth.logout")),
                             AppTextStyles::heading4().withWeight(600).withColor(AppColors::ink())));
        QLabel *text = plain(t(QStringLiteral("common.logoutConfirmation")),
                             AppTextStyles::dialogText().withColor(AppColors::textBody()));
        text->setWordWrap(true);
        col->addWidget(text);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new DialogButton(t(QStringLiteral("common.cancel")), AppColors::grayText());
        cancel->setObjectName(QStringLiteral("logoutCancel"));
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { AdaptiveSheet::close(w); });
        auto *confirm = new DialogButton(t(QStringLiteral("auth.logout")), AppColors::error());
        confirm->setObjectName(QStringLiteral("logoutConfirm"));
        QObject::connect(confirm, &QPushButton::clicked, w, [w, confirm, state] {
            // A second press while the first runs does nothing.
            if (!state || state->loggingOut || confirm->isBusy())
                return;
            // Cancel stays usable: it closes the dialog while the logout runs on.
            confirm->setBusy(true);
            QPointer<QWidget> dialog(w);
            QPointer<DialogButton> button(confirm);
            auto run = [](QPointer<SettingsScreenState> state, QPointer<QWidget> dialog,
                          QPointer<DialogButton> button) -> QCoro::Task<void> {
                bool done = false;
                auto onDone = [&done] { done = true; };
                co_await state->_performLogout(onDone);
                if (done) {
                    // Closed from the event loop, not from inside the logout's own resumption.
                    if (dialog)
                        QTimer::singleShot(0, dialog, [dialog] {
                            if (dialog)
                                AdaptiveSheet::close(dialog);
                        });
                    co_return;
                }
                if (button)
                    button->setBusy(false);
            };
            run(state, dialog, button);
        });
        row->addWidget(cancel);
        row->addWidget(confirm);
        col->addLayout(row);
        return w;
    };
    auto open = [](QPointer<SettingsScreen> self, std::function<QWidget *()> build) -> QCoro::Task<void> {
        SheetOptions options;
        options.plainDialog = true;
        try {
            co_await adaptive_sheet::showAdaptiveSheet(self, build, options);
        } catch (...) {
        }
        if (self)
            self->m_logoutDialogOpen = false;
    };
    open(self, build);
}

void SettingsScreen::_showExitConfirmation()
{
    if (m_exitDialogOpen)
        return;
    m_exitDialogOpen = true;
    QPointer<SettingsScreen> self(this);
    auto run = [](QPointer<SettingsScreen> self) -> QCoro::Task<void> {
        try {
            QList<DialogAction> actions;
            actions.append(DialogAction{t(QStringLiteral("common.cancel")), AppColors::grayText()});
            actions.append(DialogAction{t(QStringLiteral("common.exit")), AppColors::error()});
            const auto answer = co_await showMessageDialog(self, t(QStringLiteral("common.exitApp")),
                                                           t(QStringLiteral("common.exitAppConfirmation")), actions);
            if (!self)
                co_return;
            self->m_exitDialogOpen = false;
            if (answer && *answer == 1 && self->m_options.exitApplication)
                co_await self->m_options.exitApplication();
        } catch (...) {
            if (self)
                self->m_exitDialogOpen = false;
        }
    };
    run(self);
}

void SettingsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
}

void SettingsScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        scheduleRebuild();
}

} // namespace mirevo
