#include "features/pos/widgets/sheet_pos_dialogs.h"

#include "features/pos/widgets/part_chooser_sheet.h"
#include "shared/widgets/adaptive_sheet.h"

namespace mirevo {

QCoro::Task<std::optional<int>> SheetPosDialogs::choosePart(PartChoiceRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    auto builder = [request]() -> QWidget * { return new PartChooserSheet(request); };
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<int>(m_context, builder, options);
}

} // namespace mirevo
