#include "shared/widgets/logo_mark.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace mirevo {

namespace {

QString logoPath()
{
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
    return {m_height * 4, m_height};
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString path = logoPath();
    if (QFile::exists(path)) {
        // Read as the PNG it is: a reader left to guess loads every image-format plugin (and
        // the SVG module with one) to ask each whether the file is theirs.
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QPixmap pm = QPixmap::fromImage(reader.read());
        const QPixmap scaled = pm.scaledToHeight(m_height, Qt::SmoothTransformation);
        p.drawPixmap((width() - scaled.width()) / 2, 0, scaled);
        return;
    }
    // Drawn mark: a green rounded square with an "M", then the name.
    const int side = m_height;
    QFont font = AppTextStyles::regular().withWeight(700).withSize(int(m_height * 0.5)).font();
    const QString name = QStringLiteral("mirevo");
    const int textW = QFontMetrics(font).horizontalAdvance(name);
    const int gap = m_height / 4;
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
    p.drawText(QRectF(left + side + gap, 0, textW + 4, side), Qt::AlignVCenter | Qt::AlignLeft, name);
}

} // namespace mirevo
