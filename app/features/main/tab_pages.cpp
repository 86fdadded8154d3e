#include "features/main/tab_pages.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mirevo {

TabPlaceholderPage::TabPlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
{
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    // Plain text makes a title containing markup characters show literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(AppTextStyles::screenTitle().withWeight(600).font());
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grayText())));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_title);
    layout->addStretch();
}

QString TabPlaceholderPage::title() const
{
    return m_title->text();
}

TillPlaceholderPage::TillPlaceholderPage(QVariantMap scanData, QString shopId, bool autoOpenCoupon, ResetCallback onReset,
                                         QWidget *parent)
    : TabPlaceholderPage(QStringLiteral("POS · shop %1").arg(shopId), parent)
    , m_scanData(std::move(scanData))
    , m_shopId(std::move(shopId))
    , m_autoOpenCoupon(autoOpenCoupon)
{
    setObjectName(QStringLiteral("tillPage"));
    if (onReset) {
        // As the real till does: the reset is handed over after the first frame.
        QPointer<TillPlaceholderPage> self(this);
        // A zero-delay single shot runs after construction, once the event loop resumes; the
        // QPointer check skips the hand-over if the page was already deleted.
        QTimer::singleShot(0, this, [self, onReset] {
            if (self)
                onReset([self] {
                    if (self)
                        self->resetFull();
                    return TillReset::cleared;
                });
        });
    }
}

void TillPlaceholderPage::resetFull()
{
    ++m_resets;
    emit resetDone();
}

TillFactory defaultTillFactory()
{
    // The page is created without a parent, so whoever receives it must parent or delete it.
    return [](QVariantMap scanData, QString shopId, bool autoOpenCoupon, ResetCallback onReset) -> QWidget * {
        return new TillPlaceholderPage(std::move(scanData), std::move(shopId), autoOpenCoupon, std::move(onReset));
    };
}

} // namespace mirevo
