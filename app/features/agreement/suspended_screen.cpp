/*
 * Builds the page shown while the partner is suspended. It reads SuspensionService's status once,
 * in the constructor, through textsFor, which decides whether an amount is shown and which
 * explanation key is used. Retry and logout both clear the service's suspension state before
 * calling the navigate or logout option. Escape goes through requestBack, which refuses, so the
 * page cannot be left by keyboard. The layout is an app bar with a logout action above a scroll
 * area holding a centred column at most 480 wide.
 */
#include "features/agreement/suspended_screen.h"

#include "core/services/product_service.h"
#include "core/services/suspension_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirevo {

namespace {

constexpr int kColumnWidth = 480;
constexpr int kRetryHeight = 52;
} // namespace

SuspendedTexts SuspendedScreen::textsFor(const std::optional<Json> &status)
{
    // A local empty object gives `s` something to bind to when there is no status or it is not an
    // object.
    const Json empty = Json::object();
    const Json &s = status && status->is_object() ? *status : empty;
    const Json &due = jsonAt(s, "amount_due");
    // Only a number is an amount; anything else the backend sends counts as none.
    const double amount = due.is_number() ? due.get<double>() : 0.0;
    SuspendedTexts texts;
    texts.showAmount = amount > 0;
    if (texts.showAmount)
        texts.amount = ProductService::formatPrice(amount);
    // Any value other than false counts as reactivating on payment.
    const bool reactivates = jsonAt(s, "reactivates_on_payment") != false;
    // The pay text needs both an amount shown and reactivation. For example, {"amount_due": 12.5}
    // gives textPay, while adding "reactivates_on_payment": false gives textContact.
    texts.explanation = texts.showAmount && reactivates ? QStringLiteral("suspension.textPay")
                                                        : QStringLiteral("suspension.textContact");
    return texts;
}

SuspendedScreen::SuspendedScreen(SuspendedScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("suspendedScreen"));
    setFocusPolicy(Qt::StrongFocus);
    wt::themedBackground(this, &AppColors::screenBg);

    // Read only here, so later status changes do not update the page.
    const SuspendedTexts texts = textsFor(SuspensionService::status().value());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new UnifiedAppBar(t(QStringLiteral("suspension.title")), nullptr, AppBarFlags{false, true});
    auto *logoutButton = new TextActionButton(t(QStringLiteral("common.logout")), AppColors::error());
    logoutButton->setObjectName(QStringLiteral("suspendedLogout"));
    connect(logoutButton, &QAbstractButton::clicked, this, [this] { logout(); });
    bar->setTrailing(logoutButton);
    // Hides the bar's back action, in line with requestBack refusing.
    bar->setCanGoBack(false);
    root->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    wt::themedBackground(scroll->viewport(), &AppColors::screenBg);
    auto *holder = new QWidget;
    wt::themedBackground(holder, &AppColors::screenBg);
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(24, 24, 24, 24);
    // The stretches above and below centre the column vertically when it is shorter than the
    // viewport.
    outer->addStretch();
    auto *column = new QWidget;
    // Caps the column's width, while the stretches on either side of it centre it horizontally.
    column->setMaximumWidth(kColumnWidth);
    auto *c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    c->addWidget(wt::themedIconLabel(QStringLiteral("block"), 72, &AppColors::error), 0, Qt::AlignHCenter);
    c->addSpacing(16);
    auto *title = wt::themedTextLabel(
        t(QStringLiteral("suspension.title")), [] { return AppTextStyles::heading5().withColor(AppColors::ink()); },
        nullptr, true);
    title->setObjectName(QStringLiteral("suspendedTitle"));
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);
    if (texts.showAmount) {
        c->addSpacing(12);
        auto *amount = wt::themedTextLabel(
            t(QStringLiteral("suspension.amount"), {{QStringLiteral("amount"), texts.amount}}),
            [] { return AppTextStyles::sectionTitle().withWeight(700).withColor(AppColors::ink()); }, nullptr, true);
        amount->setObjectName(QStringLiteral("suspendedAmount"));
        amount->setAlignment(Qt::AlignCenter);
        c->addWidget(amount);
    }
    c->addSpacing(8);
    auto *explanation = wt::themedTextLabel(
        t(texts.explanation), [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, nullptr,
        true);
    explanation->setObjectName(QStringLiteral("suspendedExplanation"));
    explanation->setAlignment(Qt::AlignCenter);
    c->addWidget(explanation);
    c->addSpacing(24);
    auto *retryButton = new CustomButton(t(QStringLiteral("common.retry")), [this] { retry(); }, ButtonVariant::primary,
                                         ButtonSize::large);
    retryButton->setObjectName(QStringLiteral("suspendedRetry"));
    // Fixed height with expanding width, so the button spans the column.
    retryButton->setFixedHeight(kRetryHeight);
    retryButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    c->addWidget(retryButton);
    auto *centre = new QHBoxLayout;
    centre->addStretch();
    centre->addWidget(column, 1);
    centre->addStretch();
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addLayout(centre);
    outer->addStretch();
    scroll->setWidget(holder);
    root->addWidget(scroll, 1);
}

void SuspendedScreen::retry()
{
    // The backend is not asked here: the next answer that still says suspended brings
    // the page back through the router.
    SuspensionService::clear();
    // Without a navigate option, retry only clears the suspension state.
    if (m_options.navigate)
        m_options.navigate(QStringLiteral("/dashboard"));
}

void SuspendedScreen::logout()
{
    // The suspension state is cleared before the logout option runs.
    SuspensionService::clear();
    if (m_options.logout)
        m_options.logout();
}

void SuspendedScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here; requestBack refuses, so nothing happens. Other keys go to QWidget.
    if (event->key() == Qt::Key_Escape) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace mirevo
