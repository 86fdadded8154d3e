/*
 * Builds a centred column over the themed background: a spinner, a title, a text, a signed-in-as
 * line and a sign-out button. The texts are filled by retranslate, which runs at construction and
 * again on each language change and each auth change, so the name line follows whoever is signed
 * in. When shown, the page takes the keyboard focus. Escape and the button both call the stored
 * sign-out callback.
 */
#include "features/auth/kept_sale_wait_screen.h"

#include "core/providers/auth_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace mirevo {

namespace {
// Caps the column's width; the stretches on both sides centre it, and a narrower window shrinks it
// instead.
constexpr int kColumnWidth = 440;
} // namespace

KeptSaleWaitScreen::KeptSaleWaitScreen(std::function<void()> signOut, QWidget *parent)
    : QWidget(parent)
    , m_signOut(std::move(signOut))
{
    setObjectName(QStringLiteral("keptSaleWaitScreen"));
    // The page holds the keys itself: Escape signs out, Tab reaches the button.
    setFocusPolicy(Qt::StrongFocus);
    wt::themedBackground(this, &AppColors::screenBg);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // The stretches above and below the column centre it vertically.
    outer->addStretch();
    auto *column = new QWidget(this);
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *c = new QVBoxLayout(column);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    auto *spinner = new BusySpinner(40, AppColors::primary(), column);
    // The spinner's colour is given once at build time, so each theme change has to set it again.
    wt::followTheme(spinner, [spinner] { spinner->setColor(AppColors::primary()); });
    c->addWidget(spinner, 0, Qt::AlignHCenter);
    c->addSpacing(20);
    m_title = wt::themedTextLabel(
        QString(), [] { return AppTextStyles::heading5().withColor(AppColors::ink()); }, column, true);
    m_title->setObjectName(QStringLiteral("keptSaleWaitTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    c->addWidget(m_title);
    c->addSpacing(8);
    m_text = wt::themedTextLabel(
        QString(), [] { return AppTextStyles::dialogText().withColor(AppColors::textBody()); }, column, true);
    m_text->setObjectName(QStringLiteral("keptSaleWaitText"));
    m_text->setAlignment(Qt::AlignCenter);
    c->addWidget(m_text);
    c->addSpacing(8);
    m_who = wt::themedTextLabel(
        QString(), [] { return AppTextStyles::hint().withColor(AppColors::grayText()); }, column, true);
    m_who->setObjectName(QStringLiteral("keptSaleWaitWho"));
    m_who->setAlignment(Qt::AlignCenter);
    c->addWidget(m_who);
    c->addSpacing(24);
    m_signOutButton = new CustomButton(QString(), [this] {
        // With an empty callback the button and Escape both do nothing instead of failing.
        if (m_signOut)
            m_signOut();
    }, ButtonVariant::outline, ButtonSize::large, QString(), {}, column);
    m_signOutButton->setObjectName(QStringLiteral("keptSaleSignOut"));
    c->addWidget(m_signOutButton);
    auto *centre = new QHBoxLayout;
    centre->addStretch();
    centre->addWidget(column, 1);
    centre->addStretch();
    outer->addLayout(centre);
    outer->addStretch();

    connect(&Localization::instance(), &Localization::languageChanged, this, &KeptSaleWaitScreen::retranslate);
    // The name line depends on the current user, so an auth change re-reads it along with the
    // other texts.
    connect(&AuthProvider::instance(), &AuthProvider::changed, this, &KeptSaleWaitScreen::retranslate);
    retranslate();
}

void KeptSaleWaitScreen::retranslate()
{
    m_title->setText(t(QStringLiteral("auth.kept_sale_wait_title")));
    m_text->setText(t(QStringLiteral("auth.kept_sale_wait_text")));
    const auto &user = AuthProvider::instance().user();
    // With no user the line is left empty rather than naming anyone.
    m_who->setText(user ? t(QStringLiteral("auth.kept_sale_signed_in_as"), {{QStringLiteral("name"), user->name}}) : QString());
    m_signOutButton->setText(t(QStringLiteral("auth.kept_sale_sign_out")));
}

void KeptSaleWaitScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The sign-in field that had the keys is gone: the page takes them.
    setFocus(Qt::OtherFocusReason);
}

void KeptSaleWaitScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_signOut)
            m_signOut();
        // Escape is accepted here, so it does not travel on to the parent widgets.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace mirevo
