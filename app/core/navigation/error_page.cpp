/*
 * Builds the page shown for a location with no route: an app bar titled "Error" over a column
 * holding an icon, a heading, a message naming the asked-for location, and a button that is handed
 * the caller's action. Its one method reads back the message text, for example to check which
 * location it named.
 */
#include "core/navigation/error_page.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/unified_app_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirevo {

ErrorPage::ErrorPage(const QString &location, std::function<void()> goToDashboard, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("errorPage"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new UnifiedAppBar(QStringLiteral("Error")));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(16);
    // The stretches added here and after the button share the spare height equally, so the block
    // stays vertically centred at any window size.
    body->addStretch(1);

    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("errorIcon"));
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("error_outline"), 64, AppColors::error()));
    icon->setAlignment(Qt::AlignCenter);
    body->addWidget(icon);

    auto *heading = new QLabel(QStringLiteral("Page not found"));
    heading->setObjectName(QStringLiteral("errorHeading"));
    heading->setFont(AppTextStyles::heading4().font());
    heading->setAlignment(Qt::AlignCenter);
    body->addWidget(heading);

    // The location comes from outside (any text can be asked for): plain text only.
    m_message = new QLabel(QStringLiteral("The page \"") + location + QStringLiteral("\" does not exist."));
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(AppTextStyles::body2().font());
    m_message->setAlignment(Qt::AlignCenter);
    body->addWidget(m_message);

    // The caller's action is moved into the button as given; this page adds no behaviour of its
    // own around it.
    m_button = new CustomButton(QStringLiteral("Go to Dashboard"), std::move(goToDashboard));
    m_button->setObjectName(QStringLiteral("errorGoToDashboard"));
    body->addWidget(m_button, 0, Qt::AlignHCenter);
    body->addStretch(1);
    column->addLayout(body, 1);
}

// Returns the text as built: for location "/x?a=1" it is: The page "/x?a=1" does not exist.
QString ErrorPage::messageText() const
{
    return m_message->text();
}

} // namespace mirevo
