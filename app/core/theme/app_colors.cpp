#include "core/theme/app_colors.h"

namespace mirevo {

QString AppColors::css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace mirevo
