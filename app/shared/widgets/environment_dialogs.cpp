/*
 * Builds three in-window dialogs about the backend environment and runs each through
 * adaptive_sheet::showAdaptiveSheet as a coroutine that yields the value the sheet closed with.
 * showInfo shows the endpoint, version and environment name; when it closes with "switch", it
 * opens showSwitch. In showSwitch, a tap on the unselected card starts a provider switch through
 * switchEnvironment and closes the sheet with that card's name. chooseEnvironment only returns the
 * picked name and never touches a provider. Widgets and providers are held through QPointer across
 * every await, because either may be destroyed while a sheet is open.
 */
#include "shared/widgets/environment_dialogs.h"

#include "core/constants/app_version.h"
#include "core/providers/environment_provider.h"
#include "core/services/api_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace mirevo {

namespace {

using wt::iconLabel;

QColor withAlpha(const QColor &c, double alpha) { return AppColors::withAlpha(c, alpha); }

// A framed box painted with a fill and a border.
class FramedBox : public QWidget
{
public:
    FramedBox(QColor fill, QColor border, QWidget *parent = nullptr) : QWidget(parent), m_fill(fill), m_border(border) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_border, 1));
        p.setBrush(m_fill);
        // The half-pixel inset keeps the 1px border inside the widget, so no edge of it is
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppDimensions::borderRadiusSmAll(),
                          AppDimensions::borderRadiusSmAll());
    }

private:
    QColor m_fill;
    QColor m_border;
};

// One environment card of the switch dialog.
class EnvironmentCard : public QAbstractButton
{
public:
    EnvironmentCard(const QString &icon, QColor color, const QString &title, const QString &subtitle, bool selected,
                    QWidget *parent = nullptr)
        : QAbstractButton(parent), m_icon(icon), m_color(color), m_subtitle(subtitle), m_selected(selected)
    {
        setText(title);
        setFixedHeight(68);
        // The selected card gets no pointing cursor because its click handler returns without
        // doing anything.
        setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
        wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {300, 68}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1px inset leaves room for the 2px pen of the selected state, which would otherwise
        // be cut at the widget's edges.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            p.setBrush(withAlpha(m_color, 0.1));
            p.setPen(QPen(m_color, 2));
        } else {
            p.setBrush(AppColors::appBg());
            p.setPen(QPen(AppColors::isDark() ? AppColors::cardBorder() : AppColors::neutralFill(), 1));
        }
        p.drawRoundedRect(r, 12, 12);
        // The 40x40 icon tile sits 12px in from the left and is centred vertically. On the fixed
        // 68px height that leaves about 13px above and below it.
        const QRectF tile(r.left() + 12, r.center().y() - 20, 40, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m_color, 0.1));
        p.drawRoundedRect(tile, 8, 8);
        wt::drawIcon(p, tile, m_icon, m_color, 22);
        const double textLeft = tile.right() + 12;
        // Selected cards keep 44px free on the right for the check mark drawn at right-40. With
        // width 300, r spans 1..299, textLeft is 65 and the text gets 299-65-44 = 190px.
        const double textWidth = r.right() - textLeft - (m_selected ? 44 : 12);
        p.setPen(wt::ink());
        p.setFont(AppTextStyles::labelStrong().font());
        p.drawText(QRectF(textLeft, r.top() + 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setPen(wt::grayText());
        p.setFont(AppTextStyles::body3().font());
        // Middle elision keeps both the start and the end of the address visible, so a port that
        // follows the host stays readable.
        p.drawText(QRectF(textLeft, r.top() + 34, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_subtitle, Qt::ElideMiddle, int(textWidth)));
        if (m_selected)
            wt::drawIcon(p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("check_circle"),
                         m_color, 22);
    }

private:
    QString m_icon;
    QColor m_color;
    QString m_subtitle;
    bool m_selected;
};

// One option of the info bar's chooser: a selection mark, a title and a subtitle.
class ChoiceRow : public QAbstractButton
{
public:
    ChoiceRow(const QString &title, const QString &subtitle, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_subtitle(subtitle), m_selected(selected)
    {
        setText(title);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
        wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    }
    // Wide enough for the title and the whole subtitle on one line; a narrower row wraps the
    // subtitle onto a second line instead of cutting it.
    QSize sizeHint() const override
    {
        const QFontMetrics title(AppTextStyles::label().font()), sub(AppTextStyles::body3().font());
        // Width is the larger of 300 and kLeft + the wider of title or subtitle + kRight + 4. A
        // long subtitle therefore asks for one line, and the height is still taken at 300.
        return {std::max(300, kLeft + std::max(title.horizontalAdvance(text()), sub.horizontalAdvance(m_subtitle)) + kRight + 4),
                heightForWidth(300)};
    }
    QSize minimumSizeHint() const override { return {200, heightForWidth(200)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QFontMetrics sub(AppTextStyles::body3().font());
        // The subtitle is wrapped into the text column, which is width minus 72, kept at least 1.
        // The 1000px height only bounds the measuring box.
        const QRect need = sub.boundingRect(QRect(0, 0, std::max(1, width - kLeft - kRight), 1000), Qt::TextWordWrap, m_subtitle);
        // The 30px covers the title band (8 top + 22 title), the subtitle counts as at least 20px,
        // and 10px goes below it. A one-line subtitle about 16px tall gives 30+20+10 = 60.
        return 30 + std::max(20, need.height()) + 10;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint ink tint marks the row under the mouse.
        if (underMouse())
            p.fillRect(rect(), withAlpha(wt::ink(), 0.04));
        // The radio mark is 16px from the left and vertically centred; the text starts at kLeft,
        // clear of it.
        wt::drawIcon(p, QRectF(16, (height() - 24) / 2.0, 24, 24),
                     m_selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                     AppColors::primaryFixed(), 22);
        const double left = kLeft;
        p.setPen(wt::ink());
        p.setFont(AppTextStyles::label().font());
        p.drawText(QRectF(left, 8, width() - left - kRight, 22), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.setPen(wt::grayText());
        p.setFont(AppTextStyles::body3().font());
        p.drawText(QRectF(left, 30, width() - left - kRight, height() - 30 - 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_subtitle);
    }

private:
    static constexpr int kLeft = 56;
    static constexpr int kRight = 16;
    QString m_subtitle;
    bool m_selected;
};

QString stagingUrl() { return ApiService::stagingBaseUrl(); }
QString productionUrl() { return ApiService::productionBaseUrl(); }

QWidget *infoRow(const QString &icon, const QString &label, const QString &value)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(iconLabel(icon, 20, wt::grayText()), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wt::textLabel(label, AppTextStyles::caption()));
    // The value label gets an object name so it can be found by that name.
    auto *v = wt::textLabel(value, AppTextStyles::body2().withWeight(500), nullptr, true);
    v->setObjectName(QStringLiteral("environmentInfoValue"));
    texts->addWidget(v);
    line->addLayout(texts, 1);
    return row;
}

// The information dialog behind the staging strip: where the till's backend is, which
// version runs, and the warning that the data is a test's.
class EnvironmentInfoDialog : public DialogCard
{
public:
    explicit EnvironmentInfoDialog(const QString &environment)
        : DialogCard(QStringLiteral("Development Environment"))
    {
        setObjectName(QStringLiteral("stagingInfoDialog"));
        setTitleIcon(QStringLiteral("science"), AppColors::warningTile(), AppColors::warningStrong());

        // Any name other than "production" shows the staging URL.
        const QString endpoint = environment == u"production" ? productionUrl() : stagingUrl();
        addContent(infoRow(QStringLiteral("link"), QStringLiteral("API Endpoint"), endpoint));
        addContent(infoRow(QStringLiteral("info_outline"), QStringLiteral("App Version"), appVersion()));
        addContent(infoRow(QStringLiteral("tune"), QStringLiteral("Environment"), environment.toUpper()));

        auto *warning = new FramedBox(AppColors::warningTile(), AppColors::warningBorder());
        auto *warningRow = new QHBoxLayout(warning);
        warningRow->setContentsMargins(12, 12, 12, 12);
        warningRow->setSpacing(10);
        warningRow->addWidget(iconLabel(QStringLiteral("warning_amber"), 20, AppColors::warningStrong()), 0, Qt::AlignTop);
        warningRow->addWidget(
            wt::textLabel(QStringLiteral("This is a development environment. Data may be reset or modified for testing purposes."),
                          AppTextStyles::hint().withColor(AppColors::warningText()), nullptr, true),
            1);
        addContent(warning);

        // The Switch action carries the value "switch", which is the value showInfo tests to open
        // the switch dialog next.
        addTextAction(QStringLiteral("Close"), AppColors::primaryFixed())->setObjectName(QStringLiteral("stagingInfoClose"));
        addTextAction(QStringLiteral("Switch Environment"), AppColors::warningStrong(), QStringLiteral("switch"))
            ->setObjectName(QStringLiteral("stagingInfoSwitch"));
    }
};

QWidget *buildSwitchContent(QWidget *context, EnvironmentProvider *provider)
{
    // With no provider, nothing counts as staging, so the Production card is the selected one.
    const bool staging = provider && provider->isStaging();
    auto *content = new DialogCard(QStringLiteral("Select Environment"));
    content->setObjectName(QStringLiteral("environmentSwitchDialog"));
    content->setSpacing(AppDimensions::spacingMd());

    struct Card
    {
        const char *name;
        QString icon;
        QColor color;
        QString title;
        QString subtitle;
        bool selected;
    };
    // Each card shows its backend address, host plus any port, as the subtitle. Staging is listed
    // first.
    const Card cards[] = {
        {"staging", QStringLiteral("science"), AppColors::warning(), QStringLiteral("Development"),
         environment_dialogs::addressOf(stagingUrl()), staging},
        {"production", QStringLiteral("verified_user"), AppColors::primaryFixed(), QStringLiteral("Production"),
         environment_dialogs::addressOf(productionUrl()), !staging},
    };
    // The window outlives the dialog: a failed switch is reported there.
    QPointer<QWidget> reportTo(context ? context->window() : nullptr);
    // The provider is held weakly, so a provider destroyed while the sheet is open is skipped
    // rather than used.
    QPointer<EnvironmentProvider> holder(provider);
    for (const Card &c : cards) {
        auto *card = new EnvironmentCard(c.icon, c.color, c.title, c.subtitle, c.selected);
        const QString name = QString::fromLatin1(c.name);
        card->setObjectName(QStringLiteral("environmentCard_") + name);
        // The card is the receiver, so the connection ends with it. The captured QPointers are
        // copies checked at tap time.
        QObject::connect(card, &QAbstractButton::clicked, card, [card, name, reportTo, holder] {
            if (card->isSelected())
                return; // the environment in force takes no tap
            // The switch task is not awaited here; switchEnvironment reports its own failure on
            // the window kept in reportTo.
            if (holder)
                environment_dialogs::switchEnvironment(reportTo, holder, name);
            // The sheet closes with the name even when the provider is gone, so showSwitch still
            // answers the tapped name.
            AdaptiveSheet::close(card, name);
        });
        content->addContent(card);
    }
    // Cancel adds a text action and wires no handler of its own here.
    content->addTextAction(QStringLiteral("Cancel"), AppColors::inactive())->setObjectName(QStringLiteral("environmentSwitchCancel"));
    return content;
}

QWidget *buildChooserContent(const QString &current)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("environmentChooserDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(4);
    auto *title = wt::textLabel(t(QStringLiteral("environment.title")), AppTextStyles::sectionTitle());
    title->setContentsMargins(24, 0, 24, 8);
    column->addWidget(title);
    struct Option
    {
        const char *name;
        const char *titleKey;
        const char *subtitleKey;
    };
    // Production is listed first here, unlike the switch dialog.
    const Option options[] = {{"production", "auth.production_env", "environment.productionDescription"},
                              {"staging", "auth.staging_env", "environment.stagingDescription"}};
    for (const Option &o : options) {
        const QString name = QString::fromLatin1(o.name);
        auto *row = new ChoiceRow(t(QString::fromLatin1(o.titleKey)), t(QString::fromLatin1(o.subtitleKey)),
                                  name == current);
        row->setObjectName(QStringLiteral("environmentChoice_") + name);
        // A pick only closes the sheet with the name; applying it is left to the caller of
        // chooseEnvironment.
        QObject::connect(row, &QAbstractButton::clicked, row, [row, name] { AdaptiveSheet::close(row, name); });
        column->addWidget(row);
    }
    return content;
}

} // namespace

namespace environment_dialogs {

EnvironmentProvider *providerOr(EnvironmentProvider *provider)
{
    return provider ? provider : EnvironmentProvider::current();
}

QString hostOf(const QString &url)
{
    // StrictMode rejects malformed input, and an invalid URL yields an empty string.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    return parsed.host();
}

QString addressOf(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    // Two environments on one host (a development machine) differ only by their port.
    return parsed.port() > 0 ? parsed.host() + QLatin1Char(':') + QString::number(parsed.port()) : parsed.host();
}

QCoro::Task<bool> switchEnvironment(QWidget *context, EnvironmentProvider *provider, QString name)
{
    // Both pointers are guarded because the awaited change may outlive the widget or the provider.
    QPointer<QWidget> reportTo(context);
    QPointer<EnvironmentProvider> holder(provider);
    // A missing provider fails at once and shows no banner.
    if (!holder)
        co_return false;
    QString failure;
    // This catches exceptions thrown by setEnvironment itself or raised while awaiting its task. A
    // standard exception's message becomes the banner text, and anything else gets a fixed
    // message.
    try {
        auto change = holder->setEnvironment(name);
        co_await change;
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Failed to set environment");
    }
    // The banner is shown only if the context widget still exists after the await.
    if (reportTo)
        TopNotification::error(reportTo, failure);
    co_return false;
}

QCoro::Task<> showInfo(QWidget *context, EnvironmentProvider *provider)
{
    QPointer<QWidget> guard(context);
    QPointer<EnvironmentProvider> holder(providerOr(provider));
    // Without a provider, the dialog describes production.
    const QString environment = holder ? holder->environment() : QStringLiteral("production");
    SheetOptions options;
    options.plainDialog = true;
    // Named before awaiting: g++ 12 destroys temporaries of a co_await expression twice.
    std::function<QWidget *()> builder = [environment] { return new EnvironmentInfoDialog(environment); };
    auto shown = adaptive_sheet::showAdaptiveSheet(context, builder, options);
    const std::optional<QVariant> result = co_await shown;
    // The switch dialog follows once the information dialog is gone.
    if (guard && result && result->toString() == u"switch") {
        QWidget *origin = guard.data();
        // A destroyed provider leaves target null, and showSwitch then looks up the app's provider
        // again through providerOr.
        EnvironmentProvider *target = holder.data();
        auto next = showSwitch(origin, target);
        co_await next;
    }
}

QCoro::Task<std::optional<QString>> showSwitch(QWidget *context, EnvironmentProvider *provider)
{
    QPointer<EnvironmentProvider> holder(providerOr(provider));
    QPointer<QWidget> origin(context);
    SheetOptions options;
    options.plainDialog = true;
    // The builder runs later, when the sheet builds its content, so it captures QPointers. A
    // widget or provider destroyed in between reaches buildSwitchContent as null.
    std::function<QWidget *()> builder = [origin, holder] { return buildSwitchContent(origin, holder); };
    auto shown = adaptive_sheet::showAdaptiveSheet(context, builder, options);
    const std::optional<QVariant> result = co_await shown;
    // A sheet closed without a value answers none.
    if (!result)
        co_return std::nullopt;
    // Any other close value is answered as its string form, such as the tapped card's name.
    co_return result->toString();
}

QCoro::Task<std::optional<QString>> chooseEnvironment(QWidget *context, QString current)
{
    SheetOptions options;
    options.plainDialog = true;
    // current is captured by value, so the builder does not depend on the caller's string after
    // the call.
    std::function<QWidget *()> builder = [current] { return buildChooserContent(current); };
    auto shown = adaptive_sheet::showAdaptiveSheet(context, builder, options);
    const std::optional<QVariant> result = co_await shown;
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

} // namespace environment_dialogs

} // namespace mirevo
