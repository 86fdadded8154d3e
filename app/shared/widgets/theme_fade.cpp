#include "shared/widgets/theme_fade.h"

#include <QEvent>
#include <QPainter>

namespace mirevo {

ThemeFade *ThemeFade::run(QWidget *window, const std::function<void()> &change)
{
    if (!window || !window->isVisible() || window->size().isEmpty()) {
        change();
        return nullptr;
    }
    // A fade still running ends here: the picture is of the window as it is now.
    for (ThemeFade *earlier : window->findChildren<ThemeFade *>(QString(), Qt::FindDirectChildrenOnly))
        delete earlier;
    const QPixmap picture = window->grab();
    change();
    auto *fade = new ThemeFade(window, picture);
    fade->m_animation.start();
    return fade;
}

ThemeFade::ThemeFade(QWidget *window, QPixmap picture)
    : QWidget(window)
    , m_picture(std::move(picture))
{
    setObjectName(QStringLiteral("themeFade"));
    // A picture only: every press and key goes to the page under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    m_animation.setDuration(kDurationMs);
    m_animation.setStartValue(1.0);
    m_animation.setEndValue(0.0);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    raise();
    show();
}

void ThemeFade::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.drawPixmap(rect(), m_picture);
}

bool ThemeFade::eventFilter(QObject *watched, QEvent *event)
{
    // A resize during the fade ends it: the picture no longer fits the window.
    if (watched == parent() && event->type() == QEvent::Resize)
        deleteLater();
    return QWidget::eventFilter(watched, event);
}

} // namespace mirevo
