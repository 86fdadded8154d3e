/*
 * Builds the face a region shows while it has nothing to list: a 48-pixel icon in the inactive
 * colour, centred over one centred line of hint text.
 */
#include "features/pos/screens/pos_areas.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace mirevo::pos_areas {

QWidget *emptyRegion(const QString &icon, const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(8);
    // The stretches above and below keep the pair centred vertically however tall the region is.
    col->addStretch(1);
    col->addWidget(wt::iconLabel(icon, 48, AppColors::inactive(), w), 0, Qt::AlignHCenter);
    QLabel *label = wt::textLabel(text, AppTextStyles::hint(), w, true);
    label->setObjectName(QStringLiteral("emptyRegionText"));
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    col->addStretch(1);
    return w;
}

} // namespace mirevo::pos_areas
