/*
 * Shows a message as a plain dialog in the adaptive sheet: a DialogCard with the title, a wrapped
 * body text and one text button for each entry in actions. Each button carries its position as its
 * value, and the sheet's task for int is awaited and its result passed on unchanged to the caller.
 */
#include "shared/widgets/message_dialog.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/widget_theme.h"

#include <QLabel>

namespace mirevo {

QCoro::Task<std::optional<int>> showMessageDialog(QWidget *context, QString title, QString text,
                                                 QList<DialogAction> actions, bool waitsForItsPage,
                                                 std::optional<int> cornerRadius)
{
    // Captures copies of the title, text and actions, so the card can be built whenever the sheet
    // calls the builder.
    auto build = [title, text, actions]() -> QWidget * {
        auto *card = new DialogCard(title);
        card->setObjectName(QStringLiteral("messageDialog"));
        card->setSpacing(AppDimensions::spacingMd());
        card->titleLabel()->setObjectName(QStringLiteral("messageDialogTitle"));
        auto *body = wt::textLabel(text, AppTextStyles::dialogText().withColor(AppColors::textBody()), card, true);
        body->setObjectName(QStringLiteral("messageDialogText"));
        card->addContent(body);
        // Buttons follow the order of actions: the first gets the value 0 and the name
        // messageDialogAction0, the second 1, and so on.
        for (int i = 0; i < actions.size(); ++i) {
            auto *b = card->addTextAction(actions[i].label, actions[i].color, QVariant(i));
            b->setObjectName(QStringLiteral("messageDialogAction%1").arg(i));
        }
        return card;
    };
    SheetOptions options;
    options.waitsForItsPage = waitsForItsPage;
    options.plainDialog = true;
    options.dialogRadius = cornerRadius;
    // Kept in a named task and moved into the await, so the optional index is forwarded unchanged.
    QCoro::Task<std::optional<int>> asking = adaptive_sheet::showAdaptiveSheetFor<int>(context, build, options);
    co_return co_await std::move(asking);
}

} // namespace mirevo
