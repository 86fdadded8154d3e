/*
 * Shows a shop's statistics on one of three pages of a stacked widget: a spinner while a first
 * load runs with no figures held, an error page with a retry button, and a scrolling content
 * column whose figures are rebuilt from scratch. DashboardScreenState holds the data and emits
 * changed. Each changed signal reaches rebuild, which picks the page and, for the content page,
 * has rebuildContent replace the whole figures widget with a new one that buildContent makes for
 * the current responsive info. CardGrid lays StatCards out in equal-width columns. Resizes and
 * language or theme changes either rebuild the figures at once or mark them stale until they are
 * next laid out.
 */
#include "features/dashboard/dashboard_screen.h"

#include "core/navigation/app_router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "features/dashboard/stat_format.h"
#include "features/dashboard/widgets/dashboard_card.h"
#include "features/dashboard/widgets/performance_chart.h"
#include "features/dashboard/widgets/recent_activity.h"
#include "features/dashboard/widgets/stat_card.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace mirevo {

namespace {

// Rounds to the nearest pixel, with halves going away from zero, so a spacing of 12.5 becomes 13.
int px(double v) { return int(std::lround(v)); }

// Plain text format keeps translated or server-supplied text from being read as rich-text markup.
QLabel *plainLabel(QWidget *parent = nullptr)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The scrolled widget is resized to the viewport's width and scrolls only vertically. The area and
// its viewport both stay transparent, so the background that the screen paints shows through.
QScrollArea *verticalScroll(const QString &name)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// One figure card: a localization key for its title, the value shown (a count as qlonglong or an
// already formatted string), a Material icon name and an accent colour.
struct CardSpec
{
    const char *titleKey;
    QVariant value;
    const char *icon;
    QColor accent;
};

// Titles are translated here, when the cards are built, so a language change needs a rebuild
// before new titles appear. Cards are created without a parent and belong to whichever layout they
// are added to.
QList<StatCard *> makeCards(const QList<CardSpec> &specs)
{
    QList<StatCard *> cards;
    for (const CardSpec &s : specs)
        cards.append(new StatCard(t(QString::fromLatin1(s.titleKey)), s.value, QString::fromLatin1(s.icon), s.accent));
    return cards;
}

// Counts are passed as qlonglong, so the card receives an integer variant rather than formatted
// text.
QVariant count(qint64 v) { return QVariant::fromValue<qlonglong>(v); }

} // namespace

// ---------------------------------------------------------------------------------------

CardGrid::CardGrid(const QList<StatCard *> &cards, int columns, double spacing, QWidget *parent)
    : QWidget(parent)
    , m_cards(cards)
    , m_columns(std::max(1, columns))
{
    setObjectName(QStringLiteral("cardGrid"));
    setProperty("columns", m_columns);
    const int half = px(spacing / 2);
    if (m_columns == 1) {
        // One under the other, each with half the spacing below it.
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (StatCard *card : cards) {
            column->addWidget(card);
            // The half spacing follows every card, the last one included.
            column->addSpacing(half);
        }
        return;
    }
    // The number of grid columns never exceeds the number of cards, so a short list still fills
    // the width: 2 cards with 4 columns make a 2-column grid. An empty list gives n of 1 and adds
    // nothing.
    const int n = std::max<int>(1, std::min<int>(m_columns, cards.size()));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(half);
    grid->setVerticalSpacing(half);
    for (int c = 0; c < n; ++c)
        grid->setColumnStretch(c, 1);
    for (int i = 0; i < cards.size(); ++i) {
        // Ignored width: the stretch alone shares the row, so every cell is the same width.
        cards.at(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Cards are placed row by row: card i goes to row i / n, column i % n, so with n of 3 the
        // fifth card (i = 4) lands in row 1, column 1.
        grid->addWidget(cards.at(i), i / n, i % n);
    }
    // Cells after the last card stay empty but keep their share of the row.
    const int rem = cards.size() % n;
    // Example: 5 cards in 3 columns leave rem at 2, so one filler goes into row 1, column 2.
    if (rem != 0) {
        const int lastRow = int(cards.size()) / n;
        for (int c = rem; c < n; ++c) {
            auto *filler = new QWidget;
            filler->setObjectName(QStringLiteral("emptyCell"));
            filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            grid->addWidget(filler, lastRow, c);
        }
    }
}

// ---------------------------------------------------------------------------------------

DashboardScreen::DashboardScreen(DashboardOptions options, QWidget *parent)
    : QWidget(parent)
{
    // The state is a child of the screen and is deleted with it. build must run before the
    // connections below, because their handlers touch the widgets it creates.
    setObjectName(QStringLiteral("dashboardScreen"));
    m_state = new DashboardScreenState(options.auth, std::move(options.fetch), this);
    build();
    connect(m_state, &DashboardScreenState::changed, this, &DashboardScreen::rebuild);
    // Card titles and section headings are translated when they are built, so a language change
    // restyles the fixed labels and then rebuilds the page.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        m_contentStale = true;
        restyle();
        rebuild();
    });
    // The figures' colours and heading styles are set when they are built, so a theme change
    // rebuilds them only while they are shown. A hidden content page is rebuilt anyway the next
    // time rebuild picks it.
    wt::followTheme(this, [this] {
        restyle();
        if (m_body->currentWidget() == m_contentView)
            rebuildContent();
    });
    // Picks the first page before any answer arrives: the state starts with loading set and no
    // figures, so this shows the loading view.
    rebuild();
    // The first load is handed to AppRouter::whenFirstShown instead of being started here. open
    // asks for nothing when the session has no shop, and then the loading view stays up.
    AppRouter::whenFirstShown(this, m_state, [state = m_state] { state->open(); });
}

DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The pages are added below in the order loading, error, content. rebuild switches between
    // them by widget, not by index.
    m_body = new QStackedWidget;
    column->addWidget(m_body);

    // Loading: a spinner and a line under it, centred.
    m_loadingView = new QWidget;
    m_loadingView->setObjectName(QStringLiteral("dashboardLoading"));
    {
        auto *v = new QVBoxLayout(m_loadingView);
        v->addStretch(1);
        m_loadingSpinner = new BusySpinner(36, dashboard::brandGreen());
        v->addWidget(m_loadingSpinner, 0, Qt::AlignHCenter);
        v->addSpacing(16);
        m_loadingText = plainLabel();
        m_loadingText->setObjectName(QStringLiteral("dashboardLoadingText"));
        m_loadingText->setAlignment(Qt::AlignCenter);
        v->addWidget(m_loadingText);
        v->addStretch(1);
    }

    // Error: icon, text and retry, centred in a scrollable area.
    m_errorView = verticalScroll(QStringLiteral("dashboardError"));
    {
        m_errorBox = new QWidget;
        m_errorBox->setAutoFillBackground(false);
        auto *v = new QVBoxLayout(m_errorBox);
        v->setContentsMargins(24, 24, 24, 24);
        v->addStretch(1);
        m_errorIcon = new QLabel;
        m_errorIcon->setAlignment(Qt::AlignCenter);
        v->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
        v->addSpacing(16);
        m_errorText = plainLabel();
        m_errorText->setObjectName(QStringLiteral("dashboardErrorText"));
        m_errorText->setAlignment(Qt::AlignCenter);
        m_errorText->setWordWrap(true);
        v->addWidget(m_errorText);
        v->addSpacing(16);
        // Retry runs a non-refresh load, which sets the loading state. With no figures held, the
        // loading view replaces the error. With figures held, the error view stays and the button
        // shows that it is loading.
        m_retry = new CustomButton(QString(), [this] { m_state->_fetchShopStatistics(false); }, ButtonVariant::primary,
                                   ButtonSize::medium, QStringLiteral("refresh"));
        m_retry->setObjectName(QStringLiteral("dashboardRetry"));
        v->addWidget(m_retry, 0, Qt::AlignHCenter);
        v->addStretch(1);
        m_errorView->setWidget(m_errorBox);
    }

    // Content: a centred column that scrolls; its header (the refresh button) stays while
    // the figures below it are rebuilt.
    m_contentView = verticalScroll(QStringLiteral("dashboardContent"));
    {
        auto *scrollBody = new QWidget;
        scrollBody->setAutoFillBackground(false);
        auto *row = new QHBoxLayout(scrollBody);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The column is named so that rebuildContent can find it and set its padding and maximum
        // width.
        auto *col = new QWidget;
        col->setObjectName(QStringLiteral("dashboardColumn"));
        auto *v = new QVBoxLayout(col);
        v->setSpacing(0);
        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        header->addStretch(1);
        // This small spinner beside the refresh button is shown only while a refresh runs.
        m_refreshSpinner = new BusySpinner(20, dashboard::brandGreen());
        m_refreshSpinner->setObjectName(QStringLiteral("dashboardRefreshSpinner"));
        m_refreshSpinner->hide();
        header->addWidget(m_refreshSpinner);
        m_refresh = new IconButton(QStringLiteral("refresh"), 22);
        m_refresh->setObjectName(QStringLiteral("dashboardRefresh"));
        m_refresh->setFixedSize(36, 36);
        m_refresh->setCursor(Qt::PointingHandCursor);
        // The click goes through the screen's own _handleRefresh, which ignores it while a refresh
        // is already running.
        connect(m_refresh, &QAbstractButton::clicked, this, [this] { _handleRefresh(); });
        header->addWidget(m_refresh);
        v->addLayout(header);
        v->addSpacing(8);
        // Placeholder that rebuildContent swaps for the real figures. It holds their slot between
        // the header and the trailing stretch.
        m_content = new QWidget;
        v->addWidget(m_content);
        v->addStretch(1);
        // The two side stretches share equally any width beyond the column's maximum, which keeps
        // the column centred.
        row->addStretch(0);
        row->addWidget(col, 1);
        row->addStretch(0);
        m_contentView->setWidget(scrollBody);
    }

    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_errorView);
    m_body->addWidget(m_contentView);

    // The desktop's pull-to-refresh: the figures and the error view both take it (a failed
    // load is what one refreshes most); the loading view has nothing to refresh yet.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // Fires only while focus is on this screen or one of its children, so F5 on another tab does
    // not reload the dashboard.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        if (m_body->currentWidget() == m_contentView || m_body->currentWidget() == m_errorView)
            _handleRefresh();
    });
    restyle();
}

// F5 can reach this while the disabled button cannot. Without the check below, a second refresh
// would run alongside the first and raise the state's refresh count to 2.
QCoro::Task<void> DashboardScreen::_handleRefresh()
{
    if (m_state->refreshing())
        co_return; // one refresh at a time from the button
    co_await m_state->_handleRefresh();
}

QString DashboardScreen::currentView() const
{
    return m_body->currentWidget() ? m_body->currentWidget()->objectName() : QString();
}

QList<StatCard *> DashboardScreen::cards() const
{
    // Searches every grid in the current figures recursively. Old figures are unparented before
    // they are deleted, so they never turn up here.
    return m_content ? m_content->findChildren<StatCard *>() : QList<StatCard *>();
}

// Reapplies theme colours and translations to the fixed widgets made in build. The figure cards
// get theirs from rebuildContent instead.
void DashboardScreen::restyle()
{
    AppTextStyles::body2().withColor(AppColors::grayText()).applyTo(m_loadingText);
    m_loadingText->setText(t(QStringLiteral("dashboard.loadingStats")));
    AppTextStyles::body1().withColor(AppColors::ink()).applyTo(m_errorText);
    m_errorIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("error_outline"), 56, AppColors::error()));
    m_retry->setText(t(QStringLiteral("common.retry")));
    m_retry->updateGeometry();
    m_refresh->setIconColor(AppColors::ink());
    m_refresh->setToolTip(t(QStringLiteral("common.refresh")));
    update();
}

void DashboardScreen::rebuild()
{
    const bool hasStats = m_state->statistics().has_value();
    QWidget *view = nullptr;
    // The loading view appears only while a first load runs with no figures held; otherwise a
    // failure text wins over figures. For example, a refresh that fails while figures are held
    // sets the error text, so the error view replaces the figures.
    if (m_state->loading() && !hasStats)
        view = m_loadingView;
    else if (m_state->errorText())
        view = m_errorView;
    else
        view = m_contentView;
    if (view == m_errorView) {
        m_errorText->setText(*m_state->errorText());
        // Gives the error box a minimum height of the screen height minus 200, never below 0, so
        // its stretches centre the message vertically. On a 900-pixel screen the box is at least
        // 700 high.
        m_errorBox->setMinimumHeight(std::max(0, int(ResponsiveUtils::getScreenHeight(this)) - 200));
    }
    m_refreshSpinner->setVisible(m_state->refreshing());
    m_refresh->setEnabled(!m_state->refreshing());
    // A retry from the error view (with figures held, the view stays until the answer)
    // shows that it runs.
    m_retry->setLoading(m_state->loading());
    m_refresh->setIconColor(m_refresh->isEnabled() ? AppColors::ink() : AppColors::grayText());
    // Marks the figures out of date. rebuildContent clears the flag when the content page is
    // picked; otherwise it stays set, so a later resize knows to rebuild.
    m_contentStale = true;
    // Content is rebuilt before the page switches, so it never appears showing old figures.
    if (view == m_contentView)
        rebuildContent();
    m_body->setCurrentWidget(view);
}

void DashboardScreen::rebuildContent()
{
    const ResponsiveInfo info = ResponsiveUtils::getResponsiveInfo(this);
    // Records the responsive info the figures are built for; resizeEvent compares against it.
    m_builtFor = info;
    m_contentStale = false;

    auto *col = m_contentView->widget()->findChild<QWidget *>(QStringLiteral("dashboardColumn"));
    col->layout()->setContentsMargins(info.padding);
    // An infinite maximum content width means no limit.
    col->setMaximumWidth(std::isfinite(info.maxContentWidth) ? int(info.maxContentWidth) : QWIDGETSIZE_MAX);

    // Keep the reader's place across a refresh.
    const int scrolled = m_contentView->verticalScrollBar()->value();
    QWidget *fresh = buildContent(info);
    auto *layout = static_cast<QVBoxLayout *>(col->layout());
    // The new figures take the old widget's slot in the column layout.
    layout->replaceWidget(m_content, fresh);
    // Out of the tree at once, so nothing finds the old figures before they are deleted.
    m_content->hide();
    m_content->setParent(nullptr);
    m_content->deleteLater();
    m_content = fresh;
    // The scroll position is restored on the next pass of the event loop, after the new figures
    // are laid out and the scroll bar's range fits them. The QPointer covers the case where the
    // scroll area is deleted first.
    QTimer::singleShot(0, m_contentView, [scroll = QPointer<QScrollArea>(m_contentView), scrolled] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(scrolled);
    });
}

QLabel *DashboardScreen::sectionHeading(const QString &key, const ResponsiveInfo &info)
{
    QLabel *heading = plainLabel();
    heading->setObjectName(QStringLiteral("sectionHeading"));
    heading->setText(t(key));
    // Headings use size 16 on small devices and 20 on all others.
    AppTextStyles::displaySemibold()
        .withSize(info.deviceSize == DeviceSize::small ? 16 : 20)
        .withColor(AppColors::ink())
        .applyTo(heading);
    return heading;
}

QWidget *DashboardScreen::buildContent(const ResponsiveInfo &info)
{
    // With no figures held, a default ShopStatistics fills the totals. The today section below
    // appears only when figures are held.
    const ShopStatistics stats = m_state->statistics().value_or(ShopStatistics());
    const bool held = m_state->statistics().has_value();
    const int spacing = px(info.spacing);
    const int half = px(info.spacing / 2);
    const QColor green = dashboard::brandGreen();
    const QColor amber = dashboard::amber();

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("dashboardBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Each section is its own CardGrid, so sections never share a row: with 2 columns, the three
    // totals take two rows and the second row has one empty cell.
    auto *first = new CardGrid(makeCards({
                                   {L10nKey("dashboard.totalCustomers"), count(stats.totalCustomers), "group", green},
                                   {L10nKey("dashboard.pointsAwarded"), count(stats.pointsAwarded), "star", green},
                                   {L10nKey("dashboard.totalRevenue"), stat_format::money(stats.totalRevenue), "euro", amber},
                               }),
                               info.gridColumns, info.spacing);
    first->setObjectName(QStringLiteral("totalsGrid"));
    v->addWidget(first);
    v->addSpacing(spacing);
    auto *second = new CardGrid(makeCards({
                                    {L10nKey("dashboard.totalTransactions"), count(stats.totalTransactions), "receipt", green},
                                    {L10nKey("dashboard.pointsSpent"), count(stats.pointsSpent), "star_outline", green},
                                    {L10nKey("dashboard.couponsRedeemed"), count(stats.couponsRedeemed), "local_offer", amber},
                                }),
                                info.gridColumns, info.spacing);
    second->setObjectName(QStringLiteral("activityTotalsGrid"));
    v->addWidget(second);

    if (held) {
        const TodayStats &today = stats.todayStats;
        QList<CardSpec> specs{
            {L10nKey("dashboard.todayCustomers"), count(today.customers), "access_time", green},
            {L10nKey("dashboard.todayPoints"), count(today.points), "star_border", green},
            {L10nKey("dashboard.todayRevenue"), stat_format::money(today.revenue), "payments", amber},
        };
        // The first three today cards always appear; the others only when their count is above
        // zero. For example, 5 transactions, no points spent and 2 coupons give five cards.
        if (today.transactions > 0)
            specs.append({L10nKey("dashboard.todayTransactions"), count(today.transactions), "receipt_long", green});
        if (today.pointsSpent > 0)
            specs.append({L10nKey("dashboard.todayPointsSpent"), count(today.pointsSpent), "card_giftcard", dashboard::red()});
        if (today.couponsRedeemed > 0)
            specs.append({L10nKey("dashboard.todayCoupons"), count(today.couponsRedeemed), "local_offer", amber});
        v->addSpacing(spacing);
        v->addWidget(sectionHeading(QStringLiteral("dashboard.todayStats"), info));
        v->addSpacing(half);
        auto *grid = new CardGrid(makeCards(specs), info.gridColumns, info.spacing);
        grid->setObjectName(QStringLiteral("todayGrid"));
        v->addWidget(grid);
    }

    // Insights appear only when the answer includes them.
    if (stats.insights) {
        const StatisticsInsights &in = *stats.insights;
        v->addSpacing(spacing);
        v->addWidget(sectionHeading(QStringLiteral("dashboard.insights"), info));
        v->addSpacing(half);
        auto *grid = new CardGrid(
            makeCards({
                {L10nKey("dashboard.avgPointsPerCustomer"), stat_format::average(in.avgPointsPerCustomer), "person_outline", green},
                {L10nKey("dashboard.avgRevenuePerCustomer"), stat_format::money(in.avgRevenuePerCustomer), "euro_symbol", green},
                {L10nKey("dashboard.pointsRedemptionRate"), stat_format::rate(in.pointsRedemptionRate), "trending_up", amber},
                {L10nKey("dashboard.avgTransactionsPerCustomer"), stat_format::average(in.avgTransactionsPerCustomer), "receipt",
                 green},
            }),
            info.gridColumns, info.spacing);
        grid->setObjectName(QStringLiteral("insightsGrid"));
        v->addWidget(grid);
    }

    // Chart and activity list: stacked on narrow and portrait tablet windows, else side by side.
    v->addSpacing(spacing);
    // Relies on the order of DeviceSize: every size up to mobile stacks, and so does a tablet in
    // portrait.
    m_chartsStacked = info.deviceSize <= DeviceSize::mobile || (info.deviceSize == DeviceSize::tablet && info.isPortrait);
    auto *charts = new QWidget;
    charts->setObjectName(QStringLiteral("chartsSection"));
    auto *box = new QBoxLayout(m_chartsStacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, charts);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    const QString chartTitle = t(QStringLiteral("dashboard.monthlyActivity"));
    const QString listTitle = t(QStringLiteral("dashboard.recentActivity"));
    if (m_chartsStacked) {
        // When stacked, the spacing sits only below the chart, as its bottom margin.
        box->addWidget(new PerformanceChart(stats.performanceData, chartTitle, QMargins(0, 0, 0, spacing)));
        box->addWidget(new RecentActivityWidget(listTitle, stats.recentActivities, QMargins()));
    } else {
        // Side by side, each widget gets half the spacing on its inner edge, so the gap between
        // them equals the full spacing.
        auto *chart = new PerformanceChart(stats.performanceData, chartTitle, QMargins(0, 0, half, 0));
        auto *list = new RecentActivityWidget(listTitle, stats.recentActivities, QMargins(half, 0, 0, 0));
        // Ignored width with stretch 1 on each splits the row into equal halves, whatever widths
        // the widgets prefer. Fixed height and top alignment keep the shorter widget from
        // stretching to the taller one's height.
        chart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        box->addWidget(chart, 1, Qt::AlignTop);
        box->addWidget(list, 1, Qt::AlignTop);
    }
    v->addWidget(charts);
    return body;
}

void DashboardScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The screen paints its own background, which the transparent scroll areas show through.
    p.fillRect(rect(), AppColors::screenBg());
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const ResponsiveInfo info = ResponsiveUtils::getResponsiveInfo(this);
    // Keeps the error box's minimum height following the screen while the error view is shown.
    if (m_body->currentWidget() == m_errorView)
        m_errorBox->setMinimumHeight(std::max(0, int(ResponsiveUtils::getScreenHeight(this)) - 200));
    // Cards read the size class when they paint; the layout itself changes only with it.
    if (info != m_builtFor || m_contentStale) {
        // Off the content page only the stale flag is set, so no work is spent building hidden
        // figures.
        if (m_body->currentWidget() == m_contentView)
            rebuildContent();
        else
            m_contentStale = true;
    }
}

} // namespace mirevo
