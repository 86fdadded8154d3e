/*
 * Builds the keyboard help as a sheet: a title, one grid row per shortcut with the key combination
 * beside its translated description, and a close button. The card draws its own rounded surface
 * and sits on a transparent sheet background.
 */
#include "features/pos/sheets/shortcuts_help_dialog.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "moc_shortcuts_help_dialog.cpp"

namespace mirevo {

// Each pair is a key label shown as given and a localisation key for its description. The key
// column is fixed at 150 px, and descriptions wrap in the stretching second column.
ShortcutsHelpDialog::ShortcutsHelpDialog(const QList<QPair<QString, QString>> &rows, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shortcutsHelpDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);

    auto *title = new QLabel(t(QStringLiteral("pos.shortcuts_title")), this);
    title->setObjectName(QStringLiteral("shortcutsTitle"));
    title->setTextFormat(Qt::PlainText);
    AppTextStyles::heading5().applyTo(title);
    column->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(1, 1);
    int r = 0;
    for (const auto &[keys, descriptionKey] : rows) {
        auto *k = new QLabel(keys, this);
        k->setTextFormat(Qt::PlainText);
        k->setFixedWidth(150);
        AppTextStyles::body2().withWeight(700).withColor(AppColors::ink()).applyTo(k);
        auto *d = new QLabel(t(descriptionKey), this);
        d->setTextFormat(Qt::PlainText);
        d->setWordWrap(true);
        AppTextStyles::body2().withColor(AppColors::textBody()).applyTo(d);
        grid->addWidget(k, r, 0, Qt::AlignTop);
        grid->addWidget(d, r, 1);
        ++r;
    }
    column->addLayout(grid);

    // Closes whichever sheet holds this widget.
    auto *close = new CustomButton(t(QStringLiteral("common.close")), [this] { AdaptiveSheet::close(this); },
                                   ButtonVariant::text);
    close->setObjectName(QStringLiteral("shortcutsClose"));
    column->addWidget(close, 0, Qt::AlignRight);
}

void ShortcutsHelpDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::surface());
    // The rectangle reaches 20 px below the widget's bottom, so only the top corners show rounded;
    // the bottom ones are clipped away.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
}

// The sheet background is transparent so only the painted card shows. The rows are captured by
// value for the builder, and the call waits until the help is closed.
QCoro::Task<> ShortcutsHelpDialog::show(QWidget *context, QList<QPair<QString, QString>> rows)
{
    SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    options.isScrollControlled = true;
    // A named builder: GCC destroys a temporary made inside a co_await expression twice.
    const std::function<QWidget *()> builder = [rows] { return new ShortcutsHelpDialog(rows); };
    co_await adaptive_sheet::showAdaptiveSheet(context, builder, options);
}

} // namespace mirevo
