/*
 * Builds a screen's title bar as one column: a 16 high staging strip over a 56 high bar, whose
 * grid spreads the centred title over all three columns and puts the back arrow and the leading
 * widget in the same first cell. Every change of state (back allowed, staging, theme) ends in
 * refresh, which picks which of the arrow and the leading widget shows, shows or hides the strip
 * and restyles the title. The staging flag follows an environment holder through one stored
 * connection, swapped whenever another holder is followed. A release on the strip opens a dialog
 * card with the environment, API URL and version.
 */
#include "shared/widgets/unified_app_bar.h"

#include "core/constants/app_version.h"
#include "core/constants/build_config.h"
#include "core/providers/environment_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// 16 high amber strip: science icon, "STAGING", info icon; a press opens the information.
class CompactStagingBanner : public QWidget
{
public:
    // Set by the bar to open the environment dialog; while it is empty a release does nothing.
    std::function<void()> onTap;
    explicit CompactStagingBanner(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("compactStagingBanner"));
        setFixedHeight(16);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::warning());
        QFont font = AppTextStyles::badge().font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        const QString word = QStringLiteral("STAGING");
        const int tw = QFontMetrics(font).horizontalAdvance(word);
        // The icon, text and second icon are centred as one run: with text 50 wide in a strip 400
        // wide, the run is 12 + 4 + 50 + 4 + 12 = 82 and starts at x = (400 - 82) / 2 = 159.
        const int total = 12 + 4 + tw + 4 + 12;
        int x = (width() - total) / 2;
        wt::drawIcon(p, QRectF(x, 2, 12, 12), QStringLiteral("science"), AppColors::white(), 12);
        // Steps over the 12 wide icon and the 4 gap after it; after the text the same 4 gap comes
        // before the second icon.
        x += 16;
        p.setFont(font);
        p.setPen(AppTextStyles::badge().color);
        p.drawText(QRect(x, 0, tw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
        x += tw + 4;
        wt::drawIcon(p, QRectF(x, 2, 12, 12), QStringLiteral("info_outline"), AppColors::white(), 12);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Only a release still over the strip counts, so a press dragged off it opens nothing.
        if (rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }
};

// Fills the bar with the theme's surface colour, read at each paint, so a theme change shows at
// the next repaint.
class BarSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), wt::surface());
    }
};

} // namespace

UnifiedAppBar::UnifiedAppBar(const QString &title, QWidget *leading, Flags flags, QWidget *parent)
    : QWidget(parent)
    , m_flags(flags)
    , m_leading(leading)
{
    setObjectName(QStringLiteral("unifiedAppBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new CompactStagingBanner;
    // Once added to the column the strip is a child of the bar, so the captured pointer lives as
    // long as any call.
    strip->onTap = [this] { _showEnvironmentInfo(); };
    m_strip = strip;
    column->addWidget(m_strip);

    m_bar = new BarSurface;
    m_bar->setFixedHeight(56);
    auto *grid = new QGridLayout(m_bar);
    grid->setContentsMargins(4, 0, 4, 0);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    // The title spans all three columns, so it stays centred on the whole bar whatever the widths
    // of the arrow and the trailing action that lie over it in columns 0 and 2.
    grid->addWidget(m_title, 0, 0, 1, 3);
    auto *back = new IconButton(QStringLiteral("arrow_back"), 24);
    back->setObjectName(QStringLiteral("appBarBack"));
    connect(back, &QAbstractButton::clicked, this, &UnifiedAppBar::backRequested);
    m_back = back;
    // The arrow and the leading widget share cell (0, 0); refresh keeps only one of them visible.
    grid->addWidget(m_back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (leading)
        grid->addWidget(leading, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretching middle column pushes column 2, the trailing action, to the right edge.
    grid->setColumnStretch(1, 1);
    column->addWidget(m_bar);
    // The bar takes its page's full app-bar height; the strip and the bar stand at its top.
    column->addStretch(1);
    // A fixed height: the bar keeps the 100 of sizeHint instead of growing with the page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followEnvironment(EnvironmentProvider::current());
    wt::followTheme(this, [this] { refresh(); });
    // Runs even when no holder is followed, so the arrow, the strip and the title are set from the
    // start.
    refresh();
}

void UnifiedAppBar::followEnvironment(EnvironmentProvider *environment)
{
    // The watch on the previous holder goes first, so only the latest holder's changes reach
    // setStaging; with a null holder the bar keeps the staging flag it has.
    disconnect(m_environmentWatch);
    m_environment = environment;
    if (!environment)
        return;
    m_environmentWatch = connect(environment, &EnvironmentProvider::changed, this, [this] {
        // m_environment is a QPointer and reads null once the holder is destroyed.
        if (m_environment)
            setStaging(m_environment->isStaging());
    });
    setStaging(environment->isStaging());
}

QSize UnifiedAppBar::sizeHint() const
{
    // Width from the layout; the height is always 100, more than strip and bar together (72), and
    // the column's stretch leaves the rest empty below them.
    return {QWidget::sizeHint().width(), kPreferredHeight};
}

void UnifiedAppBar::setTrailing(QWidget *trailing)
{
    auto *grid = static_cast<QGridLayout *>(m_bar->layout());
    if (trailing)
        grid->addWidget(trailing, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
}

void UnifiedAppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString UnifiedAppBar::title() const
{
    return m_title->text();
}

void UnifiedAppBar::setCanGoBack(bool canGoBack)
{
    m_canGoBack = canGoBack;
    refresh();
}

void UnifiedAppBar::setStaging(bool staging)
{
    m_staging = staging;
    refresh();
}

void UnifiedAppBar::refresh()
{
    // Example: a page that can go back but whose flags hide the arrow shows its leading widget
    // instead.
    const bool back = m_canGoBack && m_flags.showBackButton;
    m_back->setVisible(back);
    if (m_leading)
        m_leading->setVisible(!back);
    m_strip->setVisible(m_staging && m_flags.showStagingBanner);
    // The staging strip takes room from the bar: its title steps down a size.
    const TextStyle title = AppTextStyles::appBarTitle().withWeight(600);
    // On staging the title takes heading6's pixel size, the rest of the style kept.
    const TextStyle shown = m_staging ? title.withSize(AppTextStyles::heading6().pixelSize()) : title;
    shown.applyTo(m_title);
    // The colour in the label's own style sheet: a page that sets its own sheet again on a
    // theme change leaves it as it is.
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppColors::css(shown.color)));
    updateGeometry();
}

void UnifiedAppBar::_showEnvironmentInfo()
{
    // Read once, so the dialog shows the environment as it was when opened.
    const bool staging = m_staging;
    auto *card = new DialogCard(QStringLiteral("Environment Information"));
    card->setObjectName(QStringLiteral("environmentInfoDialog"));
    card->setSpacing(AppDimensions::spacingMd());
    card->setTitleIcon(QStringLiteral("info"), AppColors::transparent(),
                       staging ? AppColors::warning() : AppColors::primaryFixed());
    // Captures the card by reference; the lambda is only called within this method.
    const auto row = [&](const QString &label, const QString &value, std::optional<QColor> colour) {
        auto *line = new QHBoxLayout;
        auto *l = wt::textLabel(label + QLatin1Char(':'), AppTextStyles::body2().withWeight(500));
        l->setMinimumWidth(80);
        const TextStyle valueStyle = AppTextStyles::body2();
        line->addWidget(l);
        line->addWidget(wt::textLabel(value, colour ? valueStyle.withColor(*colour) : valueStyle, nullptr, true), 1);
        card->addContent(line);
    };
    row(QStringLiteral("Environment"), staging ? QStringLiteral("Staging") : QStringLiteral("Production"),
        staging ? AppColors::warningText() : AppColors::successText());
    row(QStringLiteral("API URL"), staging ? config::stagingApiBaseUrl() : config::productionApiBaseUrl(), std::nullopt);
    row(QStringLiteral("Version"), appVersion(), std::nullopt);
    auto *close = new CustomButton(QStringLiteral("Close"), {}, ButtonVariant::text);
    // The button closes whatever sheet holds it, found from the button itself.
    close->setOnPressed([close] { AdaptiveSheet::close(close); });
    close->setObjectName(QStringLiteral("environmentInfoClose"));
    card->addAction(close);
    SheetOptions options;
    options.plainDialog = true;
    adaptive_sheet::openAdaptiveSheet(this, card, options);
}

} // namespace mirevo
