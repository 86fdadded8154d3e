/*
 * Two small painted widgets for the sign-in screens. BusySpinner is a turning arc driven by a
 * timer that runs only while the widget is shown. LogoMark draws the theme's logo image from
 * resources, or a drawn mark and name when the image is not there.
 */
#include "features/auth/auth_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/widget_theme.h"

#include <QFile>
#include <QPainter>

namespace mirevo {

BusySpinner::BusySpinner(int diameter, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // At 24° every 50 ms, one full turn takes 15 ticks, which is 750 ms.
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a twelfth of the diameter but at least 2; a diameter of 36 gives 3.
    const qreal pen = std::max(2.0, m_diameter / 12.0);
    // An inset of half the pen keeps the stroke inside the widget.
    const QRectF r = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = m_color;
    track.setAlphaF(0.2);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counted anticlockwise; negating m_angle turns the
    // arc clockwise. The arc spans 100°.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

namespace {

QString logoPath()
{
    // Chosen at each paint, so a theme switch shows the other logo on the next repaint.
    return AppColors::isDark() ? QStringLiteral(":/assets/images/logo_dark.png")
                               : QStringLiteral(":/assets/images/logo_light.png");
}

} // namespace

LogoMark::LogoMark(int height, QWidget *parent)
    : QWidget(parent)
    , m_height(height)
{
    setObjectName(QStringLiteral("logo"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize LogoMark::sizeHint() const
{
    // Suggests a width four times the height.
    return {m_height * 4, m_height};
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString path = logoPath();
    if (QFile::exists(path)) {
        QPixmap pm(path);
        const QPixmap scaled = pm.scaledToHeight(m_height, Qt::SmoothTransformation);
        // Scaled to the widget's height and centred horizontally.
        p.drawPixmap((width() - scaled.width()) / 2, 0, scaled);
        return;
    }
    // Drawn mark: a green rounded square with an "M", then the name.
    const int side = m_height;
    QFont font = AppTextStyles::regular().withWeight(700).withSize(int(m_height * 0.5)).font();
    const QString name = QStringLiteral("mirevo");
    const int textW = QFontMetrics(font).horizontalAdvance(name);
    const int gap = m_height / 4;
    // The square, the gap and the name are measured together so the whole mark is centred as one.
    const int total = side + gap + textW;
    const int left = (width() - total) / 2;
    const QRectF square(left, 0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::primaryFixed());
    p.drawRoundedRect(square, side * 0.28, side * 0.28);
    p.setPen(AppColors::white());
    p.setFont(AppTextStyles::regular().withWeight(700).withSize(int(side * 0.55)).font());
    p.drawText(square, Qt::AlignCenter, QStringLiteral("M"));
    p.setPen(AppColors::ink());
    p.setFont(font);
    // Four extra pixels keep the last letter from being clipped by the rectangle.
    p.drawText(QRectF(left + side + gap, 0, textW + 4, side), Qt::AlignVCenter | Qt::AlignLeft, name);
}

} // namespace mirevo
