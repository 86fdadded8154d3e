#include "core/navigation/placeholder_page.h"

#include "core/theme/app_text_styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mirevo {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholder_") + title);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    // Font only: the colour comes from the palette, so a theme change reaches it.
    m_title->setFont(AppTextStyles::heading3().font());
    column->addWidget(m_title);
}

QString PlaceholderPage::title() const
{
    return m_title->text();
}

} // namespace mirevo
