#include "shared/widgets/login_info_bar.h"

#include "core/constants/app_version.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/services/api_service.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/environment_dialogs.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <exception>

namespace mirevo {

namespace {

QFont pillFont()
{
    return AppTextStyles::caption().withWeight(600).font();
}

// The platform's version with the build number, "2.4.0 (57)"; a build without a number keeps
// the brackets, "2.4.0 ()". Empty when the version is unknown.
QString versionText()
{
    const QString full = QCoreApplication::applicationVersion();
    const QString version = full.isEmpty() ? appVersion() : full.section(u'+', 0, 0);
    if (version.isEmpty())
        return {};
    return version + QStringLiteral(" (") + full.section(u'+', 1) + QLatin1Char(')');
}

} // namespace

EnvironmentPill::EnvironmentPill(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The only way to the environment switch on the sign-in page: Tab reaches it; a click
    // leaves the keys in the barcode field.
    wt::keyboardReachable(this, 14, Qt::TabFocus);
}

void EnvironmentPill::setLook(const QString &text, QColor color)
{
    setText(text);
    m_color = color;
    updateGeometry();
    update();
}

QSize EnvironmentPill::sizeHint() const
{
    const QFontMetrics fm(pillFont());
    return {fm.horizontalAdvance(text()) + 24, 28};
}

void EnvironmentPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(AppColors::withAlpha(m_color, isDown() ? 0.16 : (underMouse() ? 0.08 : 0.0)));
    p.setPen(QPen(m_color, 1));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_color);
    p.setFont(pillFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

LoginInfoBar::LoginInfoBar(QWidget *parent, EnvironmentProvider *environment, AuthProvider *auth)
    : QWidget(parent)
    , m_environment(environment_dialogs::providerOr(environment))
    , m_auth(auth ? auth : &AuthProvider::instance())
{
    setObjectName(QStringLiteral("loginInfoBar"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("loginInfoText"));
    m_info->setTextFormat(Qt::PlainText);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setFont(AppTextStyles::caption().font());
    m_pill = new EnvironmentPill;
    m_pill->setObjectName(QStringLiteral("environmentPill"));
    connect(m_pill, &QAbstractButton::clicked, this, [this] { switchEnvironment(); });
    m_layout->addStretch(1);
    m_layout->addWidget(m_info, 0, Qt::AlignCenter);
    m_layout->addWidget(m_pill, 0, Qt::AlignCenter);
    m_layout->addStretch(1);

    connect(&QuickLoginService::device(), &PosDeviceNotifier::changed, this, &LoginInfoBar::refresh);
    // The "device" word and the pill follow a language switch at once.
    connect(&Localization::instance(), &Localization::languageChanged, this, &LoginInfoBar::refresh);
    if (m_environment)
        connect(m_environment, &EnvironmentProvider::changed, this, &LoginInfoBar::refresh);
    wt::followTheme(this, [this] { refresh(); });
    refresh();
}

QString LoginInfoBar::infoText() const
{
    QStringList parts;
    const auto &device = QuickLoginService::device().value();
    parts.append(t(QStringLiteral("auth.device")) + QLatin1Char(' ') + (device ? device->label() : m_deviceCode));
    if (!m_version.isEmpty())
        parts.append(QStringLiteral("v") + m_version);
    QString host;
    try {
        host = environment_dialogs::hostOf(ApiService::baseUrl());
    } catch (...) {
        // no client yet: the host part stays out
    }
    if (!host.isEmpty())
        parts.append(host);
    return parts.join(QStringLiteral(" · "));
}

void LoginInfoBar::refresh()
{
    m_info->setText(infoText());
    // Its own style sheet: the page's restyle, which sets the page's sheet again, leaves it.
    m_info->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppColors::css(wt::grayText())));
    const bool staging = m_environment && m_environment->isStaging();
    m_pill->setLook(t(staging ? QStringLiteral("auth.staging_warning") : QStringLiteral("auth.production_env")),
                    staging ? AppColors::error() : AppColors::secondary());
    placePill();
}

void LoginInfoBar::placePill()
{
    // The pill goes below the line when the width does not hold both.
    // Measured unwrapped, so the wrapped line in the column form does not flip it back.
    const int lineWidth = QFontMetrics(m_info->font()).horizontalAdvance(m_info->text()) + 4;
    const int needed = lineWidth + 10 + m_pill->sizeHint().width();
    const auto direction = needed > width() && width() > 0 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_layout->direction() != direction) {
        m_layout->setDirection(direction);
        m_layout->setSpacing(direction == QBoxLayout::TopToBottom ? 6 : 10);
    }
    const bool column = direction == QBoxLayout::TopToBottom;
    m_info->setWordWrap(column);
    // In the column the line takes the full width, so its wrapped height is right.
    m_layout->setAlignment(m_info, column ? Qt::Alignment() : Qt::Alignment(Qt::AlignCenter));
    m_info->setMinimumHeight(column && width() > 0 ? m_info->heightForWidth(width()) : 0);
    updateGeometry();
}

void LoginInfoBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePill();
}

void LoginInfoBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    // After the first drawing, not before it.
    QTimer::singleShot(0, this, [this] { _load(); });
}

QCoro::Task<> LoginInfoBar::_load()
{
    QPointer<LoginInfoBar> guard(this);
    QString code;
    try {
        auto idTask = QuickLoginService::deviceId();
        const QString id = co_await idTask;
        code = QuickLoginService::codeFor(id);
    } catch (...) {
        // no device id (store unreadable): the device part shows no code
    }
    const QString version = versionText();
    if (!guard)
        co_return;
    m_deviceCode = code;
    m_version = version;
    m_loaded = true;
    refresh();
}

QCoro::Task<> LoginInfoBar::switchEnvironment()
{
    QPointer<LoginInfoBar> guard(this);
    try {
        auto run = _switch();
        co_await run;
    } catch (const std::exception &e) {
        if (guard)
            TopNotification::error(guard, QString::fromUtf8(e.what()));
    } catch (...) {
        if (guard)
            TopNotification::error(guard, QStringLiteral("Failed to set environment"));
    }
    if (guard)
        emit guard->switchFinished();
}

QCoro::Task<> LoginInfoBar::_switch()
{
    QPointer<LoginInfoBar> guard(this);
    QPointer<EnvironmentProvider> environment(m_environment);
    QPointer<AuthProvider> auth(m_auth);
    if (!environment)
        co_return;
    const QString current = environment->environment();
    auto choice = environment_dialogs::chooseEnvironment(this, current);
    const std::optional<QString> chosen = co_await choice;
    if (!chosen || !environment || *chosen == environment->environment())
        co_return; // dismissed, or the environment already in force: nothing changes
    // A failed switch stops here: the device record stays and the session is not restarted.
    const QString target = *chosen;
    auto change = environment->setEnvironment(target);
    co_await change;
    QuickLoginService::device().setValue(std::nullopt);
    if (auth) {
        auto restart = auth->start();
        co_await restart;
    }
    Q_UNUSED(guard);
}

} // namespace mirevo
