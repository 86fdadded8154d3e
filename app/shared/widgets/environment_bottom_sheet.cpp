/*
 * Shows a bottom sheet for choosing between the staging and production environments. It has a
 * header with a close button, a box naming the current environment, and one card per entry from
 * options(). Each build reads isStaging from the EnvironmentProvider, and the sheet rebuilds
 * itself on a queued connection whenever the provider reports a change. Tapping an unselected card
 * runs the choose coroutine, which asks the provider to switch. On failure it reports the error
 * and stays open; on success it closes the sheet. show creates the sheet through a builder inside
 * an adaptive sheet with a transparent background.
 */
#include "shared/widgets/environment_bottom_sheet.h"

#include "core/providers/environment_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/environment_dialogs.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace mirevo {

namespace {

struct Look
{
    QColor color, tint, tile, selectedText;
};

Look lookFor(const QString &type)
{
    // Only "staging" gets the amber set; any other type, production included, gets the green one.
    if (type == u"staging")
        return {AppColors::warning(), AppColors::warningTile(), AppColors::warningBorderSoft(), AppColors::warningText()};
    return {AppColors::primaryFixed(), AppColors::successTile(), AppColors::successBorderSoft(), AppColors::successText()};
}

class OptionCard : public QAbstractButton
{
public:
    // The card's height follows its wrapped description, so the layout must ask heightForWidth.
    OptionCard(const QVariantMap &option, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_option(option), m_selected(selected)
    {
        setText(option.value(QStringLiteral("name")).toString());
        // As high as its description needs at its width: a warning is read whole, never
        // cut at its key word.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // A selected card shows the arrow cursor, since tapping it does nothing in build's
        // handler.
        setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
        wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Worked heights: a description wrapping to 32 px gives 42 + 32 + 14 = 88; a single 16 px
        // line gives 72, raised to 76.
        return std::max(kMinHeight, kDescriptionTop + descriptionHeight(textWidth(w)) + kBottom);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Look look = lookFor(m_option.value(QStringLiteral("type")).toString());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1 px so the 2 px selection border is not cut at the edges.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected) {
            p.setBrush(look.tint);
            p.setPen(QPen(look.color, 2));
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(wt::cardBorder(), 1));
        }
        p.drawRoundedRect(r, AppDimensions::borderRadiusMdAll(), AppDimensions::borderRadiusMdAll());
        // The tile sits 14 px in from the left and is centred vertically; the text column starts
        // 14 px past its right edge, at x = 73.
        const QRectF tile(r.left() + 14, r.center().y() - 22, 44, 44);
        // Uses the same textWidth as heightForWidth, so the drawn description fits the height the
        // layout gave.
        const double w = textWidth(width());
        p.setPen(Qt::NoPen);
        p.setBrush(m_selected ? look.tile : AppColors::neutralFillSoft());
        p.drawRoundedRect(tile, 10, 10);
        // The tinted selection keeps dark text readable in both themes.
        const QColor main = m_selected ? look.selectedText : wt::ink();
        wt::drawIcon(p, tile, m_option.value(QStringLiteral("icon")).toString(), main, 24);
        const double left = tile.right() + 14;
        p.setPen(main);
        p.setFont(AppTextStyles::body1().withWeight(m_selected ? 600 : 400).font());
        p.drawText(QRectF(left, r.top() + 14, w, 24), Qt::AlignLeft | Qt::AlignVCenter, text());
        // On the tint the grey would measure 4.2:1 at best, so the description takes the
        // selected text colour there.
        p.setPen(m_selected ? look.selectedText : AppColors::sheetPanelMutedText());
        p.setFont(AppTextStyles::caption().font());
        // The description box is as tall as heightForWidth measured at this width.
        p.drawText(QRectF(left, r.top() + kDescriptionTop - 1, w, descriptionHeight(int(w))),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description());
        // The tick sits 40 px in from the right, which is why textWidth keeps 44 px free when
        // selected and 14 px otherwise.
        if (m_selected)
            wt::drawIcon(p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("check_circle"),
                         look.color, 24);
    }

private:
    static constexpr int kMinHeight = 76;
    static constexpr int kDescriptionTop = 42; // below the name
    static constexpr int kBottom = 14;

    QString description() const { return m_option.value(QStringLiteral("description")).toString(); }
    // The text column's width in a card `cardWidth` wide: after the icon tile, before the tick.
    int textWidth(int cardWidth) const { return std::max(40, cardWidth - 2 - 72 - (m_selected ? 44 : 14)); }
    int descriptionHeight(int w) const
    {
        const QFontMetrics fm(AppTextStyles::caption().font());
        // The 10,000 px height leaves only the width to decide the wrapping.
        return fm.boundingRect(QRect(0, 0, w, 10'000), Qt::TextWordWrap, description()).height();
    }

    QVariantMap m_option;
    bool m_selected;
};

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    // The colour goes in through the palette's WindowText role rather than a style sheet.
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

class CurrentBox : public QWidget
{
public:
    CurrentBox(bool staging, QWidget *parent = nullptr) : QWidget(parent), m_staging(staging)
    {
        setObjectName(QStringLiteral("environmentCurrent"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(8);
        const QColor icon = staging ? AppColors::warningStrong() : AppColors::successIcon();
        const QColor text = staging ? AppColors::warningText() : AppColors::successText();
        auto *i = new QLabel;
        i->setPixmap(MaterialIcon::pixmap(QStringLiteral("info_outline"), 18, icon));
        row->addWidget(i);
        m_text = label(t(QStringLiteral("environment.current")) + QStringLiteral(": ")
                           + t(staging ? QStringLiteral("environment.staging") : QStringLiteral("environment.production")),
                       AppTextStyles::caption().font(), text);
        m_text->setObjectName(QStringLiteral("environmentCurrentText"));
        row->addWidget(m_text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_staging ? AppColors::warningBorder() : AppColors::successBorder(), 1));
        p.setBrush(m_staging ? AppColors::warningTile() : AppColors::successTile());
        // The half-pixel inset puts the 1 px border on whole pixels inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool m_staging;
    QLabel *m_text = nullptr;
};

} // namespace

// Staging comes first, production second; names and descriptions are translated on each call, so
// each build shows the current language.
QList<QVariantMap> EnvironmentBottomSheet::options()
{
    const auto option = [](const char *type, const char *nameKey, const char *descriptionKey, const char *icon,
                           const QColor &color) {
        return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(type)},
                           {QStringLiteral("name"), t(QString::fromLatin1(nameKey))},
                           {QStringLiteral("description"), t(QString::fromLatin1(descriptionKey))},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("color"), color}};
    };
    return {option("staging", "environment.staging", "environment.stagingDescription", "science", AppColors::warning()),
            option("production", "environment.production", "environment.productionDescription", "cloud_done",
                   AppColors::primaryFixed())};
}

EnvironmentBottomSheet::EnvironmentBottomSheet(EnvironmentProvider *provider, QWidget *parent)
    : QWidget(parent), m_provider(environment_dialogs::providerOr(provider))
{
    setObjectName(QStringLiteral("environmentBottomSheet"));
    // Translucent so only the card drawn in paintEvent shows, not a widget background.
    setAttribute(Qt::WA_TranslucentBackground);
    build();
    // Without a provider, nothing ever triggers a rebuild.
    if (m_provider)
        // Queued: the change may arrive inside the tapped card's own click, which must not
        // be deleted under it.
        connect(m_provider, &EnvironmentProvider::changed, this, &EnvironmentBottomSheet::rebuild,
                Qt::QueuedConnection);
}

void EnvironmentBottomSheet::rebuild()
{
    // What the sheet shows is read from the holder each time it draws.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    build();
}

void EnvironmentBottomSheet::build()
{
    // No provider reads as production.
    const bool staging = m_provider && m_provider->isStaging();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 36, 24, 24);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *cloud = new QLabel;
    cloud->setPixmap(MaterialIcon::pixmap(QStringLiteral("cloud"), 26, AppColors::primaryFixed()));
    header->addWidget(cloud);
    header->addSpacing(8);
    auto *title = label(t(QStringLiteral("environment.title")), AppTextStyles::heading3().font(),
                        wt::ink());
    title->setObjectName(QStringLiteral("environmentSheetTitle"));
    header->addWidget(title, 1);
    auto *closeButton = new IconButton(QStringLiteral("close"), 24, wt::grayText());
    closeButton->setObjectName(QStringLiteral("environmentSheetClose"));
    // Closes with no result, the same as dismissing the sheet.
    connect(closeButton, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    header->addWidget(closeButton);
    column->addLayout(header);

    column->addWidget(new CurrentBox(staging));

    for (const QVariantMap &option : options()) {
        const QString type = option.value(QStringLiteral("type")).toString();
        // Staging is selected only while staging; production whenever it is not.
        const bool selected = type == u"staging" ? staging : !staging;
        auto *card = new OptionCard(option, selected);
        card->setObjectName(QStringLiteral("environmentOption_") + type);
        connect(card, &QAbstractButton::clicked, this, [this, card, type] {
            if (card->isSelected())
                return;
            choose(type);
        });
        column->addWidget(card);
    }
    column->addSpacing(8);
}

QCoro::Task<> EnvironmentBottomSheet::choose(QString type)
{
    // m_switching drops taps while a switch is pending.
    if (m_switching || !m_provider)
        co_return;
    // Either object may be destroyed during the await, for example by the sheet closing, so both
    // are watched.
    QPointer<EnvironmentBottomSheet> guard(this);
    QPointer<EnvironmentProvider> provider(m_provider);
    m_switching = true;
    QString failure;
    try {
        auto change = type == u"staging" ? provider->switchToStaging() : provider->switchToProduction();
        co_await change;
    } catch (const std::exception &e) {
        // The exception text becomes the notification shown below.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Failed to set environment");
    }
    // If the sheet is gone, no member is touched; m_switching is left as it was.
    if (!guard)
        co_return;
    // Reset before reporting, so the person can tap again to retry.
    m_switching = false;
    if (!failure.isEmpty()) {
        // A failed switch leaves the chooser open and says why.
        TopNotification::error(this, failure);
        co_return;
    }
    // Closes only after the provider's switch finished without an exception.
    AdaptiveSheet::close(this);
}

void EnvironmentBottomSheet::paintEvent(QPaintEvent *)
{
    // The sheet paints its own card, because show gives the adaptive sheet a transparent
    // background.
    paintSheetCard(this, 16, AppColors::sheetPanel(), wt::grayText());
}

QCoro::Task<> EnvironmentBottomSheet::show(QWidget *context, EnvironmentProvider *provider)
{
    SheetOptions options;
    // Transparent so only the card drawn by paintEvent shows.
    options.backgroundColor = AppColors::transparent();
    options.isScrollControlled = true;
    // The builder may run after this call returns; the QPointer hands it null instead of a
    // dangling pointer if the provider is destroyed first.
    QPointer<EnvironmentProvider> holder(environment_dialogs::providerOr(provider));
    std::function<QWidget *()> builder = [holder] { return new EnvironmentBottomSheet(holder); };
    auto shown = adaptive_sheet::showAdaptiveSheet(context, builder, options);
    // show's task finishes only once the awaited showAdaptiveSheet task does.
    co_await shown;
}

} // namespace mirevo
