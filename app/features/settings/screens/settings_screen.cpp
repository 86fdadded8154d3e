/*
 * Builds the till's settings page: a centred, scrolling column with a card for the signed-in staff
 * member, rows of app settings, account actions, and a box of app information. Each section's
 * widgets are made once in the constructor. Their changing texts and values are set by closures
 * registered through bind, which runs each one at once and again on every refresh. refresh fires
 * when the screen state, the auth provider, the theme provider or the language changes; a theme
 * switch restyles rows and labels before refreshing. Logout and exit go through confirmation
 * dialogs kept single by open flags. The till type and the device preferences are read when the
 * screen is first shown.
 */
#include "features/settings/screens/settings_screen.h"

#include "core/constants/app_constants.h"
#include "core/constants/app_version.h"
#include "core/navigation/app_router.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/http_client.h"
#include "core/services/i18n_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/desktop_utils.h"
#include "core/utils/localization.h"
#include "core/utils/log.h"
#include "core/utils/url_rules.h"
#include "shared/widgets/busy_spinner.h"
#include "features/settings/screens/settings_screen_state.h"
#include "features/settings/widgets/settings_parts.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/environment_bottom_sheet.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/message_dialog.h"
#include "shared/widgets/widget_theme.h"

#include <QDesktopServices>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// The logout and exit confirmations' corners.
int accountDialogRadius() { return int(AppDimensions::borderRadiusMdAll()); }

// Makes a label that shows its text literally, without rich-text parsing, vertically centred, with
// a style applied once. This screen's theme handler restyles only StyledLabel and SettingsRow
// widgets, so these labels keep the style given here. They are used in dialogs that are built
// afresh each time they open.
QLabel *plain(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align | Qt::AlignVCenter);
    style.applyTo(l);
    return l;
}

// A label whose style and colour follow the theme.
StyledLabel *styled(const QString &name, std::function<TextStyle()> style, ColorRole color,
                    Qt::Alignment align = Qt::AlignLeft)
{
    // The text starts empty; the bind closures fill it in. The style and colour are kept as roles,
    // so restyle can apply them again after a theme switch.
    auto *l = new StyledLabel(QString(), std::move(style), color);
    l->setObjectName(name);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

// A rounded box painted in theme colours read at paint time, with an optional border.
class Panel : public QWidget
{
public:
    // The colours are held as roles and called at paint time, so the panel shows the current theme
    // without being rebuilt. A null border role means the panel has no outline.
    Panel(ColorRole fill, ColorRole border, qreal radius)
        : m_fill(fill)
        , m_border(border)
        , m_radius(radius)
    {
    }
    void setColors(ColorRole fill, ColorRole border)
    {
        // The profile closure calls this on every refresh, so unchanged colours return here
        // without a repaint.
        if (fill == m_fill && border == m_border)
            return;
        m_fill = fill;
        m_border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The rectangle is inset by half a pixel so the 1-pixel border stroke falls on whole
        // pixels inside the widget and is not half cut off at its edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(path, m_fill());
        // Only the fill is drawn when the border role is null, as on the till-type chip for every
        // till type except full.
        if (m_border) {
            p.setPen(QPen(m_border(), 1));
            p.drawPath(path);
        }
    }

private:
    ColorRole m_fill;
    ColorRole m_border;
    qreal m_radius;
};

// The staff member's initial in a green circle with a pale ring.
class Avatar : public QWidget
{
public:
    Avatar()
    {
        setObjectName(QStringLiteral("profileAvatar"));
        // The outer ellipse fills the 88 by 88 widget. The inner 80 by 80 circle at offset 4
        // leaves a 4-pixel ring of the pale colour around it.
        setFixedSize(88, 88);
    }
    void setLetter(const QString &letter)
    {
        // setLetter is called on every refresh; an unchanged letter skips both the property write
        // and the repaint.
        if (letter == m_letter)
            return;
        m_letter = letter;
        // The letter is also stored as the "letter" property, so it can be read without painting.
        setProperty("letter", letter);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The pale colour fills the whole circle first. The primary circle drawn over it leaves
        // only the 4-pixel ring of the pale colour visible.
        p.setBrush(AppColors::lightPrimary());
        p.drawEllipse(QRectF(rect()));
        p.setBrush(AppColors::primaryFixed());
        p.drawEllipse(QRectF(4, 4, 80, 80));
        p.setPen(AppColors::white());
        // The initial is drawn in the same 80 by 80 box as the inner circle, so it is centred
        // within the ring rather than within the widget's full size.
        p.setFont(AppTextStyles::heading1().withWeight(600).font());
        p.drawText(QRectF(4, 4, 80, 80), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

// The shop's logo from its address: a spinner while it loads, a store icon when it fails.
// The address comes from the backend: only a web address is fetched, through the project's
// HTTP client with its time rule and a size bound of its own (a "file:" address would read a
// file of this computer).
class LogoTile : public QWidget
{
public:
    LogoTile()
    {
        setObjectName(QStringLiteral("shopLogoTile"));
        setFixedSize(60, 60);
        // An 18-pixel spinner centred in the 60-pixel tile: (60 - 18) / 2 = 21 on both axes.
        m_spinner = new BusySpinner(18, AppColors::primaryFixed(), this);
        m_spinner->move(21, 21);
        m_spinner->hide();
        // The tile starts in the "none" state. The spinner is hidden, and with no image and no
        // failure the paint event draws only the rounded background.
        showState(QStringLiteral("none"));
    }

    // Loads the logo of another address; the same address keeps the image it has.
    void setUrl(const QString &url)
    {
        // The profile closure calls setUrl on every refresh, so an unchanged address returns here
        // without reloading and without flashing the spinner.
        if (url == m_url)
            return;
        m_url = url;
        // The image and the failure flag are cleared before anything else, so the previous shop's
        // picture or icon is not kept under the new address.
        m_image = QPixmap();
        m_failed = false;
        // A logo loaded once in this run is not asked for again (another shop and back).
        if (const auto cached = loaded().constFind(url); cached != loaded().constEnd()) {
            m_image = *cached;
            showState(QStringLiteral("image"));
            return;
        }
        // Any address the rule rejects goes straight to the store icon, and no request is made for
        // it.
        if (!url_rules::isWebAddress(url)) {
            m_failed = true;
            showState(QStringLiteral("store"));
            return;
        }
        // The client is made on the first web address this tile loads and is reused for the
        // addresses after it.
        if (!m_http)
            m_http = HttpClient::create(HttpClient::Options{});
        showState(QStringLiteral("loading"));
        // The load task is not awaited, so setUrl returns at once. The tile can be destroyed
        // before the task ends, which is why the task gets a guarded pointer and its own share of
        // the client.
        load(this, m_http, url);
    }

    // A logo is a small picture: an answer past this is no logo.
    static constexpr qint64 kLogoMaxBytes = 2LL * 1024 * 1024;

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
            // The 28-pixel icon at offset 16 is centred: 16 + 28 + 16 = 60.
            MaterialIcon::paint(&p, QRectF(16, 16, 28, 28), QStringLiteral("store"), AppColors::primaryFixed());
        }
    }

private:
    // A cache kept for the whole process, shared by every tile and keyed by address. Only images
    // that decoded go into it, so an address that failed is fetched again the next time it is set.
    // Nothing in this code removes entries.
    static QHash<QString, QPixmap> &loaded()
    {
        static QHash<QString, QPixmap> images;
        return images;
    }

    // What the tile shows ("loading", "image", "store"), also as a property for tests.
    void showState(const QString &what)
    {
        // The state is also stored as the "shows" property, which the tile keeps for tests.
        setProperty("shows", what);
        // The spinner is visible only while the state is "loading"; the image and the icon come
        // from the paint event.
        m_spinner->setVisible(what == u"loading");
        update();
    }

    // The client stays with the request, so a page closed meanwhile ends it cleanly.
    static QCoro::Task<void> load(QPointer<LogoTile> self, std::shared_ptr<HttpClient> http, QString url)
    {
        HttpRequest request;
        request.path = url;
        request.maxResponseBytes = kLogoMaxBytes;
        QPixmap image;
        try {
            const HttpResponse answer = co_await http->send(std::move(request));
            // Bytes that are not a picture leave the image null, which is handled the same way as
            // a failed request.
            image.loadFromData(answer.raw);
        } catch (...) {
            // The store icon stands in; nothing else depends on the logo.
            logCaught(lcUi, "a shop logo could not be loaded");
        }
        // The image is cached even when the tile is already gone, so the next tile with this
        // address shows it without a request.
        if (!image.isNull())
            loaded().insert(url, image);
        if (!self || url != self->m_url)
            co_return; // the page went, or shows another address now
        // The failure flag follows directly from the decoded image, so a later paint draws either
        // the picture or the store icon, never neither.
        self->m_failed = image.isNull();
        self->m_image = image;
        self->showState(image.isNull() ? QStringLiteral("store") : QStringLiteral("image"));
    }

    std::shared_ptr<HttpClient> m_http;
    BusySpinner *m_spinner = nullptr;
    QString m_url;
    QPixmap m_image;
    bool m_failed = false;
};

// A text button of a dialog that can show a spinner instead of its label.
class DialogButton : public QPushButton
{
public:
    // The label is kept in m_label because setBusy clears the button's text and must be able to
    // put it back.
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
        // While busy, the text is cleared and the spinner takes its place; turning busy off
        // restores the stored label.
        setText(busy ? QString() : m_label);
        m_spinner->setVisible(busy);
        // The spinner is placed here as well as on resize, because the button's size may not
        // change after busy is set.
        m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
    }
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override
    {
        QSize s = QPushButton::sizeHint();
        // The width stays at the label's width plus 28, matching the style sheet's 14-pixel side
        // padding. This holds even while busy with no text, so the button does not shrink when the
        // spinner replaces its label.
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

// system, and any value outside the three listed, leaves the switch and falls through to the
// automatic icon.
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

// As with the icon, system and any unlisted mode fall through to the system label.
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

// A 22-pixel chevron used at the end of rows that open another page or sheet.
IconMark *forwardArrow(ColorRole color)
{
    return new IconMark(QStringLiteral("chevron_right"), 22, color);
}

} // namespace

// ---------------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(SettingsOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsScreen"));
    // Empty hooks are filled with defaults, the desktop URL opener and the platform exit, so the
    // handlers further down have something to call.
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_options.exitApplication)
        m_options.exitApplication = &DesktopUtils::exitApplication;
    // The state is a child of this screen and is destroyed with it. The auth provider comes from
    // the state rather than straight from the options.
    m_state = new SettingsScreenState(m_options.auth, m_options.notifications, m_options.setFullScreen, this);
    m_auth = m_state->auth();
    // Without an injected provider, the screen uses the shared theme provider.
    m_theme = m_options.theme ? m_options.theme : &ThemeProvider::instance();
    if (!m_options.environment)
        m_options.environment = EnvironmentProvider::current();

    // A stacked layout holding a single page, the scroll area, which fills the whole screen with
    // no margins.
    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // its rows are the Tab stops; it would show no mark
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the body are transparent, so the background drawn in this widget's
    // paintEvent shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_scroll);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("settingsBody"));
    m_body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(16, 16, 16, 0);
    auto *column = new QWidget;
    // On a window wider than 760 pixels plus the margins, the column stops growing and the two
    // side stretches share the space left over, which centres it.
    column->setMaximumWidth(760);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The profile card comes and goes with the signed-in staff member; the 32 after it
    // goes with it.
    auto *profileSlot = new QWidget;
    profileSlot->setObjectName(QStringLiteral("profileSlot"));
    auto *slot = new QVBoxLayout(profileSlot);
    slot->setContentsMargins(0, 0, 0, 32);
    slot->addWidget(_buildUserProfileSection());
    v->addWidget(profileSlot);
    // bind runs the closure at once, so the slot starts hidden when nobody is signed in.
    bind([this, profileSlot] { profileSlot->setVisible(m_auth && m_auth->user()); });
    v->addWidget(_buildAppSettingsSection());
    v->addSpacing(32);
    v->addWidget(_buildAccountActionsSection());
    v->addSpacing(32);
    v->addWidget(_buildAppInfoSection());
    v->addSpacing(48);
    // The stretch keeps the sections at the top when the content is shorter than the viewport.
    v->addStretch(1);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    m_scroll->setWidget(m_body);

    // Every change source triggers a full refresh. Each bind closure therefore reruns on any of
    // them, not only on the ones it reads.
    connect(m_state, &SettingsScreenState::changed, this, &SettingsScreen::refresh);
    if (m_auth)
        connect(m_auth, &AuthProvider::changed, this, &SettingsScreen::refresh);
    if (m_theme)
        connect(m_theme, &ThemeProvider::changed, this, &SettingsScreen::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this, &SettingsScreen::refresh);
    // A theme switch: the texts take the new theme's fonts and colours on the widgets they
    // are on (the painted pieces read it when they paint).
    wt::followTheme(this, [this] {
        // Rows and labels are restyled before refresh, so the texts and colours that refresh sets
        // land on top of the new theme's styles rather than being overwritten by them.
        for (SettingsRow *row : findChildren<SettingsRow *>())
            row->restyle();
        for (StyledLabel *label : findChildren<StyledLabel *>())
            label->restyle();
        refresh();
        update();
    });

    // Read once, when the screen is made; the first drawing shows the initial values.
    AppRouter::whenFirstShown(this, m_state, [state = m_state] {
        // The lambda captures the state, not the screen; the state is passed as the context of
        // this call.
        state->_loadPosType();
        state->_loadDevicePreferences();
    });
}

SettingsScreen::~SettingsScreen() = default;

// The closure runs immediately, so its widgets have their values before they are first shown, and
// it is kept for every later refresh. Closures are never removed. They capture widgets owned by
// this screen, which live exactly as long as it does.
void SettingsScreen::bind(std::function<void()> update)
{
    update();
    m_updates.push_back(std::move(update));
}

void SettingsScreen::refresh()
{
    // The closures run in the order they were bound: slot visibility, profile card, app settings,
    // account actions, app information.
    for (const auto &update : m_updates)
        update();
}

QWidget *SettingsScreen::_buildUserProfileSection()
{
    // The outer card has a 16-pixel radius with the card border; the details panel inside it uses
    // 12.
    auto *card = new Panel(&AppColors::surface, &AppColors::cardBorder, 16);
    card->setObjectName(QStringLiteral("profileCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(8);
    auto *avatar = new Avatar;
    v->addWidget(avatar, 0, Qt::AlignHCenter);
    StyledLabel *nameLabel = styled(QStringLiteral("profileName"), [] { return AppTextStyles::heading4().withWeight(600); },
                                    &AppColors::ink, Qt::AlignHCenter);
    v->addWidget(nameLabel);
    StyledLabel *email = styled(QStringLiteral("profileEmail"), &AppTextStyles::body2, &AppColors::grayText, Qt::AlignHCenter);
    v->addWidget(email);
    // The logo tile's visibility and address are set by the closure below; it stays hidden while
    // the chosen shop has no logo address.
    auto *logo = new LogoTile;
    v->addWidget(logo, 0, Qt::AlignHCenter);

    auto *inner = new Panel(&AppColors::surfaceMuted, &AppColors::cardBorder, 12);
    inner->setObjectName(QStringLiteral("profileDetails"));
    auto *iv = new QVBoxLayout(inner);
    iv->setContentsMargins(16, 12, 16, 12);
    iv->setSpacing(6);
    StyledLabel *position = styled(QStringLiteral("profilePosition"), &AppTextStyles::rowTitle, &AppColors::ink, Qt::AlignHCenter);
    iv->addWidget(position);
    auto *shopRow = new QHBoxLayout;
    shopRow->addStretch(1);
    shopRow->addWidget(new IconMark(QStringLiteral("store"), 16, &AppColors::grayText));
    StyledLabel *shop = styled(QStringLiteral("profileShop"), &AppTextStyles::body2, &AppColors::textBody);
    shopRow->addWidget(shop);
    shopRow->addStretch(1);
    iv->addLayout(shopRow);

    // Till-type chip.
    auto *chip = new Panel(&AppColors::appBg, nullptr, 16);
    chip->setObjectName(QStringLiteral("posTypeChip"));
    auto *ch = new QHBoxLayout(chip);
    ch->setContentsMargins(12, 6, 12, 6);
    ch->setSpacing(6);
    // The icon name starts empty; the closure sets it from the till type.
    auto *chipIcon = new IconMark(QString(), 16, &AppColors::grayText);
    ch->addWidget(chipIcon);
    StyledLabel *chipLabel = styled(QStringLiteral("posTypeLabel"), &AppTextStyles::labelSmall, &AppColors::grayText);
    ch->addWidget(chipLabel);
    iv->addWidget(chip, 0, Qt::AlignHCenter);
    // Green as the chip, in the green that small text can be read in.
    StyledLabel *note = styled(QStringLiteral("posTypeChangeNote"), &AppTextStyles::fine, &AppColors::greenText,
                               Qt::AlignHCenter);
    note->setWordWrap(true);
    iv->addWidget(note);
    v->addSpacing(8);
    v->addWidget(inner);

    bind([=, this] {
        const std::optional<User> user = m_auth ? m_auth->user() : std::nullopt;
        // Nothing at all is shown without a signed-in staff member (the slot hides).
        if (!user)
            return;
        // The chosen shop from the user's list, else the first; none without a current shop.
        QString shopLine = QStringLiteral("No shop selected");
        QString logoUrl;
        // Example: with current shop id 7 and shops 3 and 7, shop 7 is shown. With shops 3 and 5,
        // the first, shop 3, is shown. With no current shop id, the card reads "No shop selected"
        // and shows no logo, even when the user has shops.
        if (m_auth->currentShopId() && !user->shops.isEmpty()) {
            const Shop *chosen = &user->shops.first();
            for (const Shop &s : user->shops)
                if (s.id == *m_auth->currentShopId()) {
                    chosen = &s;
                    break;
                }
            shopLine = chosen->name;
            // A shop with no logo address leaves logoUrl empty, so the tile is hidden below and
            // setUrl is not called.
            logoUrl = chosen->logoUrl.value_or(QString());
        }
        // The avatar letter is the name's first character in upper case, for example "anna" gives
        // "A"; an empty name gives "U".
        avatar->setLetter(user->name.isEmpty() ? QStringLiteral("U") : user->name.left(1).toUpper());
        nameLabel->setText(user->name);
        email->setText(user->email);
        logo->setVisible(!logoUrl.isEmpty());
        if (!logoUrl.isEmpty())
            logo->setUrl(logoUrl);
        // An empty position keeps its line.
        position->setText(user->staffDetails.position);
        shop->setText(shopLine);

        // The till type is read from the state, where the start-up read stores it.
        const QString type = m_state->posType;
        QString icon = QStringLiteral("calculate");
        QString key = QStringLiteral("pos.simplePosSystem");
        // The mapping is "games" to the game controller icon and "full" to the till icon. "simple"
        // and any other value keep the calculator icon and the simple-till text.
        if (type == u"games") {
            icon = QStringLiteral("sports_esports");
            key = QStringLiteral("pos.gamesPosSystem");
        } else if (type == u"full") {
            icon = QStringLiteral("point_of_sale");
            key = QStringLiteral("pos.fullPosSystem");
        }
        // Grey only for the simple till; a type the chip does not know shows the simple till's
        // icon and words in green.
        const ColorRole chipInk = type == u"simple" ? &AppColors::grayText : &AppColors::greenText;
        // Only the full till gets the pale primary fill with a primary border; every other type
        // gets the app background with no border.
        chip->setColors(type == u"full" ? &AppColors::lightPrimary : &AppColors::appBg,
                        type == u"full" ? &AppColors::primaryFixed : nullptr);
        chip->setProperty("posType", type);
        chip->setProperty("icon", icon);
        chipIcon->setIcon(icon);
        chipIcon->setColor(chipInk);
        chipLabel->setStyle(&AppTextStyles::labelSmall, chipInk);
        chipLabel->setText(t(key));
        note->setText(t(QStringLiteral("settings.posTypeChangeNote")));
        // Italic on top of the style, which a theme change applies again first.
        QFont italic = note->font();
        italic.setItalic(true);
        note->setFont(italic);
    });
    return card;
}

QWidget *SettingsScreen::_buildAppSettingsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("appSettingsSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel *heading = settingsHeading(QString());
    v->addWidget(heading);
    auto *box = new SettingsBox;
    const ColorRole ink = &AppColors::ink;
    // A guarded pointer to the screen is captured by the sheet openers. The other rows capture
    // this, since they are children of the screen and go with it.
    QPointer<SettingsScreen> self(this);
    SettingsScreenState *st = m_state;
    // Rows whose texts are translation keys, retranslated in place.
    QList<std::tuple<SettingsRow *, QString, QString>> keyed;

    // The appearance row starts with no icon, title or description. The closure fills all three
    // from the current theme mode, which is why this row is not in keyed.
    auto *appearance = new SettingsRow(QString(), QString(), QString(), forwardArrow(ink), [this] { _showThemePicker(); });
    appearance->setObjectName(QStringLiteral("appearanceRow"));
    box->addRow(appearance);
    auto *help = new SettingsRow(QStringLiteral("help_outline"), QString(), QString(),
                                 new IconMark(QStringLiteral("open_in_new"), 20, ink), [this] { _openHelp(); });
    help->setObjectName(QStringLiteral("helpRow"));
    box->addRow(help);
    keyed.append({help, QStringLiteral("settings.help"), QStringLiteral("settings.helpDescription")});
    // The language sheet is opened with the screen as its parent, after checking that the screen
    // still exists.
    auto *language = new SettingsRow(QStringLiteral("language"), QString(), QString(), forwardArrow(ink), [self] {
        if (self)
            LanguageBottomSheet::show(self);
    });
    language->setObjectName(QStringLiteral("languageRow"));
    box->addRow(language);
    keyed.append({language, QStringLiteral("settings.language"), QStringLiteral("settings.changeLanguageDescription")});
    // The environment sheet gets the environment fixed at construction, from the options or the
    // current provider.
    auto *environment = new SettingsRow(QStringLiteral("cloud"), QString(), QString(), forwardArrow(ink), [self] {
        if (self)
            EnvironmentBottomSheet::show(self, self->m_options.environment);
    });
    environment->setObjectName(QStringLiteral("environmentRow"));
    box->addRow(environment);
    keyed.append({environment, QStringLiteral("settings.environment"), QStringLiteral("settings.switchEnvironmentDescription")});
    auto *shop = new SettingsRow(QStringLiteral("store"), QString(), QString(), forwardArrow(ink),
                                 [this] { _navigateToShopSelection(); });
    shop->setObjectName(QStringLiteral("changeShopRow"));
    box->addRow(shop);
    keyed.append({shop, QStringLiteral("settings.changeShop"), QStringLiteral("settings.selectDifferentShopDescription")});
    auto *printers = new SettingsRow(QStringLiteral("print"), QString(), QString(), forwardArrow(ink),
                                     [this] { _navigateToPrinterSettings(); });
    printers->setObjectName(QStringLiteral("printersRow"));
    box->addRow(printers);
    keyed.append({printers, QStringLiteral("printer.printer_settings"), QStringLiteral("printer.manage_thermal_printers")});

    // A switch row: the switch and a tap on the row both set the opposite of what is shown.
    QList<std::pair<ToggleSwitch *, bool SettingsScreenState::*>> switches;
    // The helper captures box, keyed, switches and st by reference. This is valid only within this
    // function, where every call to it is made.
    const auto switchRow = [&](const char *name, const QString &icon, const char *titleKey, const char *descKey,
                               bool SettingsScreenState::*field, std::function<void(bool)> set) {
        // Each switch starts from the state's current value, read through the member pointer
        // passed in.
        auto *sw = new ToggleSwitch(st->*field);
        sw->setObjectName(QString::fromLatin1(name) + QStringLiteral("Switch"));
        // A user toggle calls the setter with the new value. The connection has the state as its
        // context, so it ends when the state is destroyed.
        connect(sw, &QAbstractButton::toggled, st, [set](bool value) { set(value); });
        // A tap on the row toggles the switch, so it goes through the same toggled signal and
        // setter as a tap on the switch itself.
        auto *row = new SettingsRow(icon, QString(), QString(), sw, [sw = QPointer<ToggleSwitch>(sw)] {
            if (sw)
                sw->toggle();
        });
        row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Row"));
        box->addRow(row);
        keyed.append({row, QString::fromLatin1(titleKey), QString::fromLatin1(descKey)});
        // Each switch is recorded with its field, so the closure can show values that change
        // elsewhere.
        switches.append({sw, field});
    };
    switchRow("askPaymentMethod", QStringLiteral("payments"), "settings.askPaymentMethod",
              "settings.askPaymentMethodDescription", &SettingsScreenState::askPaymentMethod,
              [st](bool on) { st->setAskPaymentMethod(on); });
    switchRow("desktopFullscreen", QStringLiteral("fullscreen"), "settings.desktopFullscreen",
              "settings.desktopFullscreenDescription", &SettingsScreenState::desktopFullscreen,
              [st](bool on) { st->_setDesktopFullscreen(on); });

    // The choice starts at the state's current mode and passes the chosen value to the state's
    // setter.
    auto *modeChoice = new ChoiceBox(st->posMode, {QStringLiteral("auto"), QStringLiteral("phone"), QStringLiteral("touch"),
                                                   QStringLiteral("desk")},
                                     QStringLiteral("settings.posModes"), [st](const QString &v) { st->setPosMode(v); });
    modeChoice->setObjectName(QStringLiteral("posModeChoice"));
    auto *modeRow = new SettingsRow(QStringLiteral("devices"), QString(), QString(), modeChoice);
    modeRow->setObjectName(QStringLiteral("posModeRow"));
    box->addRow(modeRow);
    keyed.append({modeRow, QStringLiteral("settings.posMode"), QStringLiteral("settings.posModeDescription")});
    // As with the mode choice, the keypad choice starts at the state's value and writes through
    // its setter.
    auto *keypadChoice = new ChoiceBox(st->posKeypad, {QStringLiteral("auto"), QStringLiteral("show"), QStringLiteral("hide")},
                                       QStringLiteral("settings.posKeypads"), [st](const QString &v) { st->setPosKeypad(v); });
    keypadChoice->setObjectName(QStringLiteral("posKeypadChoice"));
    auto *keypadRow = new SettingsRow(QStringLiteral("dialpad"), QString(), QString(), keypadChoice);
    keypadRow->setObjectName(QStringLiteral("posKeypadRow"));
    box->addRow(keypadRow);
    keyed.append({keypadRow, QStringLiteral("settings.posKeypad"), QStringLiteral("settings.posKeypadDescription")});

    switchRow("posLargeButtons", QStringLiteral("touch_app"), "settings.posLargeButtons",
              "settings.posLargeButtonsDescription", &SettingsScreenState::largeButtons,
              [st](bool on) { st->setLargeButtons(on); });
    switchRow("posCartOnLeft", QStringLiteral("swap_horiz"), "settings.posCartOnLeft", "settings.posCartOnLeftDescription",
              &SettingsScreenState::cartOnLeft, [st](bool on) { st->setCartOnLeft(on); });
    v->addWidget(box);

    bind([=, this] {
        // Every translated text is set again on each refresh, so a language change shows up
        // without rebuilding the rows.
        heading->setText(t(QStringLiteral("settings.appSettings")));
        const ThemeMode mode = m_theme ? m_theme->themeMode() : ThemeMode::system;
        appearance->setIcon(themeIcon(mode));
        appearance->setTitle(t(QStringLiteral("settings.appearance")));
        appearance->setDescription(_themeModeLabel(mode));
        for (const auto &[row, title, description] : keyed) {
            row->setTitle(t(title));
            row->setDescription(t(description));
        }
        // Values set elsewhere (the start-up reads) shown without being written again.
        for (const auto &[sw, field] : switches)
            if (sw->isChecked() != st->*field) {
                const QSignalBlocker quiet(sw);
                sw->setChecked(st->*field);
            }
        // showValue displays the state's value; the setter is not called here.
        modeChoice->showValue(st->posMode);
        keypadChoice->showValue(st->posKeypad);
    });
    return section;
}

QWidget *SettingsScreen::_buildAccountActionsSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("accountSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel *heading = settingsHeading(QString());
    v->addWidget(heading);
    auto *box = new SettingsBox;
    SettingsScreenState *st = m_state;

    // The first style role is null, while the icon takes the primary colour.
    auto *switchStaff = new SettingsRow(QStringLiteral("swap_horiz"), QString(), QString(),
                                        forwardArrow(&AppColors::grayText), [st] { st->switchStaff(); },
                                        SettingsRow::Style{nullptr, &AppColors::primaryFixed});
    switchStaff->setObjectName(QStringLiteral("switchStaffRow"));
    box->addRow(switchStaff);
    auto *forget = new SettingsRow(QStringLiteral("phonelink_erase"), QString(), QString(),
                                   forwardArrow(&AppColors::grayText), [st] { st->_forgetMe(); },
                                   SettingsRow::Style{nullptr, &AppColors::grayText});
    forget->setObjectName(QStringLiteral("forgetMeRow"));
    box->addRow(forget);

    // The logout row's end: a red arrow, or a red spinner while logging out.
    auto *logoutEnd = new QWidget;
    auto *endStack = new QStackedLayout(logoutEnd);
    endStack->setContentsMargins(0, 0, 0, 0);
    IconMark *logoutArrow = forwardArrow(&AppColors::error);
    auto *logoutSpinner = new BusySpinner(20, AppColors::error());
    logoutSpinner->setObjectName(QStringLiteral("logoutSpinner"));
    endStack->addWidget(logoutArrow);
    endStack->addWidget(logoutSpinner);
    // The end is fixed at 22 by 22, the size of the arrow, so swapping in the 20-pixel spinner
    // does not shift the row.
    logoutEnd->setFixedSize(22, 22);
    auto *logout = new SettingsRow(QStringLiteral("logout"), QString(), QString(), logoutEnd,
                                   [this] {
                                       // A tap is ignored while a logout runs;
                                       // _showLogoutConfirmation checks the same flag as well as
                                       // its own open flag.
                                       if (!m_state->loggingOut)
                                           _showLogoutConfirmation();
                                   },
                                   SettingsRow::Style{&AppColors::error, &AppColors::error});
    logout->setObjectName(QStringLiteral("logoutRow"));
    box->addRow(logout);
    box->addDivider();
    auto *exit = new SettingsRow(QStringLiteral("exit_to_app"), QString(), QString(), forwardArrow(&AppColors::errorText),
                                 [this] { _showExitConfirmation(); },
                                 SettingsRow::Style{&AppColors::errorText, &AppColors::errorText});
    exit->setObjectName(QStringLiteral("exitRow"));
    box->addRow(exit);
    v->addWidget(box);

    bind([=, this] {
        heading->setText(t(QStringLiteral("settings.accountSettings")));
        // Both staff rows depend on a remembered staff member, and are shown only when the auth
        // provider exists and reports one.
        const bool remembered = m_auth && m_auth->hasRememberedStaff();
        switchStaff->setTitle(t(QStringLiteral("auth.switch_staff")));
        switchStaff->setDescription(t(QStringLiteral("auth.who_is_working_hint")));
        forget->setTitle(t(QStringLiteral("auth.forget_me")));
        forget->setDescription(t(QStringLiteral("auth.forget_me_done")));
        // Hidden, not destroyed: a row with the keyboard on it hands it to the next one.
        switchStaff->setVisible(remembered);
        forget->setVisible(remembered);
        logout->setTitle(t(QStringLiteral("auth.logout")));
        logout->setDescription(t(QStringLiteral("settings.signOutDescription")));
        // The cast gives the two branches of the conditional a common pointer type.
        endStack->setCurrentWidget(st->loggingOut ? static_cast<QWidget *>(logoutSpinner) : logoutArrow);
        exit->setTitle(t(QStringLiteral("common.exitApp")));
        exit->setDescription(t(QStringLiteral("common.exitAppDescription")));
    });
    return section;
}

QWidget *SettingsScreen::_buildAppInfoSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("appInfoSection"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel *heading = settingsHeading(QString());
    v->addWidget(heading);
    auto *box = new Panel(&AppColors::surfaceMuted, &AppColors::cardBorder, 12);
    box->setObjectName(QStringLiteral("appInfoBox"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(24, 24, 24, 24);
    rows->setSpacing(8);
    QList<std::tuple<QString, QLabel *, QLabel *>> info;
    // There are four info rows. Each label's text is t("settings." + key), and each value label is
    // named "info_" + key, for example "info_userId".
    for (const char *key : {"appVersion", "userId", "partnerId", "department"}) {
        // The caption label gets a null colour role, unlike the value beside it.
        StyledLabel *label = styled(QString(), &AppTextStyles::caption, nullptr);
        StyledLabel *value = styled(QStringLiteral("info_") + QString::fromLatin1(key),
                                    [] { return AppTextStyles::caption().withWeight(500); }, &AppColors::ink, Qt::AlignRight);
        rows->addLayout(_buildInfoRow(label, value));
        info.append({QString::fromLatin1(key), label, value});
    }
    v->addWidget(box);

    bind([=, this] {
        heading->setText(t(QStringLiteral("settings.appInformation")));
        const std::optional<User> user = m_auth ? m_auth->user() : std::nullopt;
        const QString unknown = QStringLiteral("Unknown");
        // Without a user, every row except the version shows "Unknown". A user with id 42 shows
        // "42" in the user id row. The last branch covers the department key.
        for (const auto &[key, label, value] : info) {
            label->setText(t(QStringLiteral("settings.") + key));
            if (key == u"appVersion")
                value->setText(appVersion());
            else if (key == u"userId")
                value->setText(user ? QString::number(user->id) : unknown);
            else if (key == u"partnerId")
                value->setText(user ? QString::number(user->staffDetails.partnerId) : unknown);
            else
                value->setText(user ? user->staffDetails.department : unknown);
        }
    });
    return section;
}

QLayout *SettingsScreen::_buildInfoRow(QLabel *label, QLabel *value)
{
    // The stretch pushes the value to the right edge, with the label on the left.
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

void SettingsScreen::_showThemePicker()
{
    // Without a theme provider, the appearance row does nothing.
    if (!m_theme)
        return;
    // The provider is held through a guarded pointer, so a tap after it is gone only closes the
    // sheet.
    QPointer<ThemeProvider> theme = m_theme;
    const ThemeMode current = theme->themeMode();
    // The current mode is read when the picker opens and is marked with a check. The sheet does
    // not update if the mode changes elsewhere while it is open.
    auto build = [theme, current]() -> QWidget * {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("themePicker"));
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(16, 20, 16, 16);
        v->setSpacing(8);
        QLabel *title = plain(t(QStringLiteral("settings.appearance")),
                              AppTextStyles::heading4().withWeight(600).withColor(AppColors::ink()));
        v->addWidget(title);
        // The options are listed in the order system, light, dark, whatever the current mode is.
        for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
            const bool chosen = mode == current;
            auto *end = chosen ? new IconMark(QStringLiteral("check"), 22, &AppColors::primaryFixed) : nullptr;
            auto *row = new SettingsRow(themeIcon(mode), _themeModeLabel(mode), QString(), end,
                                        [w, theme, mode, chosen] {
                                            // Tapping the already chosen mode only closes the
                                            // sheet, without setting the mode again.
                                            if (!chosen && theme)
                                                theme->setThemeMode(mode);
                                            AdaptiveSheet::close(w);
                                        },
                                        SettingsRow::Style{nullptr, chosen ? &AppColors::primaryFixed : nullptr});
            row->setObjectName(QStringLiteral("themeOption_") + ThemeProvider::toText(mode));
            // The options show only a title: the row's description label, found by its object
            // name, is hidden.
            row->findChild<QLabel *>(QStringLiteral("settingsRowDescription"))->hide();
            v->addWidget(row);
        }
        return w;
    };
    SheetOptions options;
    // The sheet's shape radius is 30; the other sheet options keep their defaults.
    options.shapeRadius = 30;
    adaptive_sheet::showAdaptiveSheet(this, build, options);
}

void SettingsScreen::_openHelp()
{
    // The manual's address is chosen by the current language code each time help is opened.
    const QUrl url(AppConstants::manualUrl(I18nService::getCurrentLanguageCode()));
    if (m_options.openUrl)
        m_options.openUrl(url); // nothing is shown when no browser opens
}

void SettingsScreen::_navigateToShopSelection()
{
    if (!m_options.navigate)
        return;
    // The navigation is handed to the state's changeShop as a callback. It captures a copy of the
    // navigate hook, not the screen.
    m_state->changeShop([navigate = m_options.navigate] { navigate(QStringLiteral("/shop-selection?force=true")); });
}

void SettingsScreen::_navigateToPrinterSettings()
{
    // A page of its own on the app's page stack: its back arrow (and the router's going
    // back) uncovers the settings as they were left.
    if (!m_options.openPage || !printerSettingsPage)
        return;
    // printerSettingsPage is a member factory, separate from the options. Each tap makes a new
    // page and hands it to openPage.
    QWidget *page = printerSettingsPage();
    // A name set by the factory is kept; only an empty name is replaced.
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("printerSettingsPage"));
    m_options.openPage(page);
}

void SettingsScreen::_showLogoutConfirmation()
{
    // A second tap while the dialog is open, or while a logout runs, does nothing. The flag is
    // cleared only when the sheet's task ends.
    if (m_logoutDialogOpen || m_state->loggingOut)
        return;
    m_logoutDialogOpen = true;
    QPointer<SettingsScreen> self(this);
    QPointer<SettingsScreenState> state = m_state;
    // The builder captures only the state, so the dialog's buttons act on the state and not on the
    // screen.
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
        // The dialog is the connection's context, so the handler ends when the dialog is
        // destroyed.
        QObject::connect(confirm, &QPushButton::clicked, w, [w, confirm, state] {
            // A second press while the first runs does nothing.
            if (!state || state->loggingOut || confirm->isBusy())
                return;
            // Cancel stays usable: it closes the dialog while the logout runs on.
            confirm->setBusy(true);
            QPointer<QWidget> dialog(w);
            QPointer<DialogButton> button(confirm);
            // The coroutine takes guarded pointers by value because it outlives the click handler.
            // Its task is not awaited, so the handler returns at once.
            auto run = [](QPointer<SettingsScreenState> state, QPointer<QWidget> dialog,
                          QPointer<DialogButton> button) -> QCoro::Task<void> {
                bool done = false;
                // onDone sets a local that lives in the coroutine frame across the await. done is
                // true only if the logout calls the callback.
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
                // When the logout does not report done, the dialog stays open and the button comes
                // back, so the user can try again or cancel.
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
    // Any exception from the sheet is swallowed, so the open flag is reset whenever the screen
    // still exists.
    auto open = [](QPointer<SettingsScreen> self, std::function<QWidget *()> build) -> QCoro::Task<void> {
        SheetOptions options;
        options.plainDialog = true;
        // The dialog is shown as a plain dialog with the same corner radius as the exit
        // confirmation.
        options.dialogRadius = accountDialogRadius();
        try {
            co_await adaptive_sheet::showAdaptiveSheet(self, build, options);
        } catch (...) {
        }
        if (self)
            self->m_logoutDialogOpen = false;
    };
    // The task is not awaited; the method returns while the dialog is open.
    open(self, build);
}

void SettingsScreen::_showExitConfirmation()
{
    // The open flag keeps a second exit dialog from opening while one is shown.
    if (m_exitDialogOpen)
        return;
    m_exitDialogOpen = true;
    QPointer<SettingsScreen> self(this);
    auto run = [](QPointer<SettingsScreen> self) -> QCoro::Task<void> {
        try {
            QList<DialogAction> actions;
            actions.append(DialogAction{t(QStringLiteral("common.cancel")), AppColors::grayText()});
            actions.append(DialogAction{t(QStringLiteral("common.exit")), AppColors::error()});
            // The answer is the index of the pressed action: 0 for cancel, 1 for exit, and none
            // when the dialog is dismissed.
            const auto answer = co_await showMessageDialog(self, t(QStringLiteral("common.exitApp")),
                                                           t(QStringLiteral("common.exitAppConfirmation")), actions,
                                                           false, accountDialogRadius());
            if (!self)
                co_return;
            // The flag is cleared before the exit is awaited, so a cancelled exit or an exit hook
            // that returns leaves the row usable again.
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
    // The screen's background is painted here; the scroll viewport and the body above it are
    // transparent.
    p.fillRect(rect(), AppColors::screenBg());
}

} // namespace mirevo
