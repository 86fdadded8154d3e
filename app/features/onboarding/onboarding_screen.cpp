/*
 * Shows the onboarding pages as a horizontal slide: every page is built once, placed side by side
 * inside m_pageView without a layout manager, and shifted by the state's fractional position.
 * OnboardingScreenState holds the page index, animation progress, fade opacity and busy flag. Its
 * changed signal drives refresh(), which updates the buttons and fade, re-places the pages and
 * starts or stops the frame timer that calls the state's tick(). Drags, the skip button and the
 * primary button all route into state methods. Completion runs a coroutine that awaits the state's
 * complete() and only then calls onComplete.
 */
#include "features/onboarding/onboarding_screen.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/logo_mark.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace mirevo {

namespace {

// Caps the content column's width; on wide windows the extra space is left empty.
constexpr int kMaxWidth = 520;
constexpr int kButtonHeight = 52;
// Frame interval of the animation timer, about sixty ticks per second.
constexpr int kFrameMs = 16;

QColor green() { return AppColors::primaryFixed(); }

// The rounded tile with the page's symbol.
class SymbolTile : public QWidget
{
public:
    SymbolTile(const QString &symbol, QColor accent)
        : m_symbol(symbol)
        , m_accent(accent)
    {
        // Fixed 96-pixel square; paintEvent fills it with a 28-radius tile and a 44-pixel icon.
        setFixedSize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The tile is the accent at 12 % opacity, so the icon in full accent stands out on it.
        p.setBrush(AppColors::withAlpha(m_accent, 0.12));
        p.drawRoundedRect(rect(), 28, 28);
        wt::drawIcon(p, rect(), m_symbol, m_accent, 44);
    }

private:
    QString m_symbol;
    QColor m_accent;
};

// "Permission granted": a pale green pill with a check.
class PermissionBadge : public QWidget
{
public:
    PermissionBadge()
    {
        setObjectName(QStringLiteral("onboardingPermissionBadge"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 16, 6);
        row->setSpacing(6);
        row->addWidget(wt::themedIconLabel(QStringLiteral("check"), 18, &AppColors::primaryFixed));
        m_text = wt::themedTextLabel(t(QStringLiteral("onboarding.permissionGranted")), [] {
            return AppTextStyles::regular().withWeight(600).withColor(AppColors::successText());
        });
        row->addWidget(m_text);
    }
    QString text() const { return m_text->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::primaryFixed(), 1));
        p.setBrush(AppColors::successTile());
        // Insetting by half a pixel keeps the 1-pixel outline inside the widget so it is not
        // clipped; a radius of half the height gives fully round ends.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QLabel *m_text;
};

// One bar per page; the current one long and green, widths and colours easing over.
class PageIndicator : public QWidget
{
public:
    explicit PageIndicator(OnboardingScreenState *state)
        : m_state(state)
    {
        setObjectName(QStringLiteral("onboardingIndicator"));
        setFixedHeight(8);
    }
    // Matches paintEvent's resting layout: the active bar is 24 wide, and each other page adds an
    // 8-pixel bar plus an 8-pixel gap. With six pages that is 24 + 5 × 16 = 104.
    QSize sizeHint() const override { return {24 + (OnboardingScreenState::kPageCount - 1) * 16, 8}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // k runs from 0 to 1 during a page change. The previous page's weight falls from 1 to 0
        // while the current page's rises from 0 to 1; a page that is both stays at 1. At k = 0.5
        // both bars are 8 + 16 × 0.5 = 16 wide.
        const double k = m_state->indicatorProgress();
        auto weight = [&](int i) {
            const double to = i == m_state->currentPage() ? 1.0 : 0.0;
            const double from = i == m_state->indicatorFrom() ? 1.0 : 0.0;
            return from + (to - from) * k;
        };
        // The total is summed first so the row can be centred: each bar is 8 + 16·weight wide,
        // with an 8-pixel gap before every bar but the first.
        double total = 0;
        for (int i = 0; i < OnboardingScreenState::kPageCount; ++i)
            total += 8 + 16 * weight(i) + (i ? 8 : 0);
        double x = (width() - total) / 2;
        for (int i = 0; i < OnboardingScreenState::kPageCount; ++i) {
            const double w = weight(i);
            const double bar = 8 + 16 * w;
            const QColor off = AppColors::neutralLine();
            const QColor on = green();
            QColor c;
            // The colour is blended channel by channel with the same weight, from the neutral line
            // colour to green.
            c.setRgbF(off.redF() + (on.redF() - off.redF()) * w, off.greenF() + (on.greenF() - off.greenF()) * w,
                      off.blueF() + (on.blueF() - off.blueF()) * w);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(x, 0, bar, 8), 4, 4);
            x += bar + 8;
        }
    }

private:
    OnboardingScreenState *m_state;
};

// Stacks the symbol tile, title and description, and adds the permission badge only when the page
// has a non-empty permission key. The stretches above and below centre the stack vertically; the
// object name carries the page index.
QWidget *buildPage(const OnboardingPageData &data, int index)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("onboardingPage%1").arg(index));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(AppDimensions::spacingLg(), 0, AppDimensions::spacingLg(), 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new SymbolTile(data.symbol, data.accent), 0, Qt::AlignHCenter);
    column->addSpacing(48);
    auto *title = wt::themedTextLabel(
        data.title, [] { return AppTextStyles::displayTitle().withColor(AppColors::ink()); }, nullptr, true);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(16);
    auto *text = wt::themedTextLabel(
        data.description, [] { return AppTextStyles::body1().withHeight(1.5).withColor(AppColors::grayText()); },
        nullptr, true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    if (!data.permission.isEmpty()) {
        column->addSpacing(24);
        column->addWidget(new PermissionBadge, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return page;
}

} // namespace

// Always yields true without consulting anything.
QCoro::Task<bool> OnboardingScreen::isOnboardingCompleted()
{
    co_return true;
}

// Rebuilt on every call, so texts come from t() in the current language. The bluetooth page uses
// the warning colour, the notification page the error colour and all others green.
QList<OnboardingPageData> OnboardingScreen::_pages()
{
    const QColor g = green();
    return {
        {QStringLiteral("waving_hand"), g, t(QStringLiteral("onboarding.welcome")), t(QStringLiteral("onboarding.welcomeDescription")), {}, true, false},
        {QStringLiteral("photo_camera"), g, t(QStringLiteral("onboarding.cameraTitle")), t(QStringLiteral("onboarding.cameraDescription")), QStringLiteral("camera"), false, false},
        {QStringLiteral("location_on"), g, t(QStringLiteral("onboarding.locationTitle")), t(QStringLiteral("onboarding.locationDescription")), QStringLiteral("locationWhenInUse"), false, false},
        {QStringLiteral("bluetooth"), AppColors::warning(), t(QStringLiteral("onboarding.bluetoothTitle")), t(QStringLiteral("onboarding.bluetoothDescription")), QStringLiteral("bluetoothConnect"), false, false},
        {QStringLiteral("notifications"), AppColors::error(), t(QStringLiteral("onboarding.notificationTitle")), t(QStringLiteral("onboarding.notificationDescription")), QStringLiteral("notification"), false, false},
        {QStringLiteral("check_circle"), g, t(QStringLiteral("onboarding.allSetTitle")), t(QStringLiteral("onboarding.allSetDescription")), {}, false, true},
    };
}

OnboardingScreen::OnboardingScreen(std::function<void()> onComplete, QWidget *parent)
    : QWidget(parent)
    , m_onComplete(std::move(onComplete))
    , m_state(new OnboardingScreenState(this))
{
    setObjectName(QStringLiteral("onboardingScreen"));
    wt::themedBackground(this, &AppColors::screenBg);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(AppDimensions::spacingXl(), AppDimensions::spacingLg(), AppDimensions::spacingXl(),
                             AppDimensions::spacingXl());
    m_content = new QWidget;
    m_content->setMaximumWidth(kMaxWidth);
    // The opacity effect covers the whole content column, so the state's fadeOpacity fades logo,
    // pages, indicator and button together.
    m_fade = new QGraphicsOpacityEffect(m_content);
    m_content->setGraphicsEffect(m_fade);
    root->addWidget(m_content, 1);
    build();

    connect(m_state, &OnboardingScreenState::changed, this, &OnboardingScreen::refresh);
    connect(m_state, &OnboardingScreenState::completeRequested, this, &OnboardingScreen::_completeOnboarding);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &OnboardingScreen::tick);
    // Started unconditionally; the refresh() that follows stops it at once if the state is not
    // animating.
    m_frame.start();
    refresh();
}

void OnboardingScreen::build()
{
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppDimensions::spacingLg());

    m_skipSlot = new QWidget;
    // The fixed height keeps the layout from shifting when refresh() hides the skip button on the
    // last page.
    m_skipSlot->setFixedHeight(48);
    auto *top = new QHBoxLayout(m_skipSlot);
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch();
    auto *skip = new TextActionButton(t(QStringLiteral("onboarding.skip")), AppColors::grayText());
    wt::followTheme(skip, [skip] { skip->setColor(AppColors::grayText()); });
    skip->setObjectName(QStringLiteral("onboardingSkip"));
    connect(skip, &QAbstractButton::clicked, this, [this] { m_state->_skipToEnd(); });
    m_skip = skip;
    top->addWidget(skip);
    column->addWidget(m_skipSlot);

    column->addWidget(new LogoMark(40), 0, Qt::AlignHCenter);

    m_pageView = new QWidget;
    m_pageView->setObjectName(QStringLiteral("onboardingPageView"));
    // The filter sits on the view and on each page, so a press on either is recorded for swipe
    // detection.
    m_pageView->installEventFilter(this);
    const auto pages = _pages();
    for (int i = 0; i < pages.size(); ++i) {
        QWidget *page = buildPage(pages[i], i);
        // Pages are children without a layout; only layoutPages() gives them geometry.
        page->setParent(m_pageView);
        page->installEventFilter(this);
        m_pageWidgets << page;
    }
    column->addWidget(m_pageView, 1);

    m_indicator = new PageIndicator(m_state);
    column->addWidget(m_indicator);

    // Starts with empty text; refresh() sets the label for the current page.
    m_primary = new CustomButton(QString(), [this] { onPrimary(); }, ButtonVariant::primary, ButtonSize::large);
    m_primary->setObjectName(QStringLiteral("onboardingPrimary"));
    m_primary->setFixedHeight(kButtonHeight);
    m_primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_primary);
}

void OnboardingScreen::tick()
{
    m_state->tick();
}

void OnboardingScreen::refresh()
{
    const int current = m_state->currentPage();
    const auto pages = _pages();
    // Indexes by currentPage(), which must stay within the list _pages() returns.
    const OnboardingPageData &page = pages[current];
    m_skip->setVisible(!m_state->isLast());
    // The welcome page reads "get started", the final page "start using app", and every other page
    // "continue".
    m_primary->setText(t(page.welcome ? QStringLiteral("onboarding.getStarted")
                         : page.final ? QStringLiteral("onboarding.startUsingApp")
                                      : QStringLiteral("common.continue")));
    // A permission page's button takes no busy state: only welcome and closing wait.
    m_primary->setLoading(m_state->busy());
    m_fade->setOpacity(m_state->fadeOpacity());
    layoutPages();
    m_indicator->update();
    // The timer runs only while the state animates, so an idle screen gets no ticks.
    if (!m_state->animating())
        m_frame.stop();
    else if (!m_frame.isActive())
        m_frame.start();
}

void OnboardingScreen::layoutPages()
{
    const double pos = m_state->position();
    const int w = m_pageView->width();
    for (int i = 0; i < m_pageWidgets.size(); ++i) {
        QWidget *page = m_pageWidgets[i];
        // Page i sits at (i − position) × width. With position 1.25 and width 400, page 1 is at
        // −100 and page 2 at 300; page 0 at −500 is hidden because |0 − 1.25| ≥ 1.
        page->setGeometry(int(std::lround((i - pos) * w)), 0, w, m_pageView->height());
        page->setVisible(std::abs(i - pos) < 1.0);
    }
}

void OnboardingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Pages have no layout manager, so every resize must re-place them by hand.
    layoutPages();
}

void OnboardingScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // refresh() re-reads the primary button's label through t().
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

bool OnboardingScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A horizontal drag over the pages moves one page, like a swipe.
    if (event->type() == QEvent::MouseButtonPress) {
        // Global coordinates let a drag be measured the same way whether the press landed on the
        // view or on a page, whose local origins differ.
        m_pressAt = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && m_pressAt) {
        const int dx = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().x() - m_pressAt->x();
        m_pressAt.reset();
        // The threshold is at least 40 px, otherwise a sixth of the view width: 600 px gives 100.
        // Dragging left (negative dx) moves forward and dragging right moves back.
        const int threshold = std::max(40, m_pageView->width() / 6);
        if (dx <= -threshold)
            m_state->goTo(m_state->currentPage() + 1);
        else if (dx >= threshold)
            m_state->goTo(m_state->currentPage() - 1);
    }
    // Nothing is consumed; the mouse events still reach their widgets.
    return QWidget::eventFilter(watched, event);
}

void OnboardingScreen::onPrimary()
{
    const int current = m_state->currentPage();
    // The first page starts the flow through getStarted(), the last page completes, and any other
    // page advances one.
    if (current == 0)
        m_state->getStarted();
    else if (m_state->isLast())
        _completeOnboarding();
    else
        m_state->_nextPage();
}

void OnboardingScreen::_completeOnboarding()
{
    // The busy flag turns a second tap into a no-op while completion is running; refresh() also
    // shows it as the button's loading state.
    if (m_state->busy())
        return;
    m_state->setBusy(true);
    // An immediately invoked coroutine takes a QPointer, so after the await the screen may already
    // be gone and is checked before use.
    [](QPointer<OnboardingScreen> self) -> QCoro::Task<void> {
        try {
            co_await self->m_state->complete();
        } catch (const std::exception &) {
            // Not recorded: say so and let the employee try again rather than leave the
            // screen stuck with its buttons off.
            if (self) {
                self->m_state->setBusy(false);
                TopNotification::error(self, t(QStringLiteral("common.error")));
            }
            co_return;
        }
        // onComplete runs only when complete() did not throw and the screen still exists.
        if (self && self->m_onComplete)
            self->m_onComplete();
    }(this);
}

} // namespace mirevo
