/*
 * Each till dialog opens as an adaptive sheet over the context widget, which a QPointer holds so
 * that a destroyed widget is seen as null. With no context, each method returns at once: no part
 * and no points, and a payment calls its onCancel callback so that its caller still gets an
 * outcome.
 */
#include "features/pos/widgets/sheet_pos_dialogs.h"

#include "features/pos/screens/points_redemption_screen.h"
#include "features/pos/widgets/part_chooser_sheet.h"
#include "features/pos/widgets/payment_modal.h"
#include "shared/widgets/adaptive_sheet.h"

namespace mirevo {

QCoro::Task<std::optional<int>> SheetPosDialogs::choosePart(PartChoiceRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    SheetOptions options;
    options.isScrollControlled = true;
    // The lambda captures the request by value, so the sheet is built from its own copy whenever
    // the builder runs.
    auto builder = [request]() -> QWidget * { return new PartChooserSheet(request); };
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<int>(m_context, builder, options);
}

QCoro::Task<void> SheetPosDialogs::pay(PaymentRequest request)
{
    if (!m_context) {
        if (request.onCancel)
            request.onCancel();
        co_return;
    }
    co_await PaymentModal::show(m_context, std::move(request));
}

QCoro::Task<std::optional<std::int64_t>> SheetPosDialogs::redeemPoints(PointsRedemptionRequest request)
{
    if (!m_context)
        co_return std::nullopt;
    co_return co_await PointsRedemptionScreen::showSheet(m_context, request.pointsBalance, std::move(request.pointsRules),
                                                         request.moneyLimit, request.initialPoints);
}

} // namespace mirevo
