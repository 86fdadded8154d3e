#pragma once
// The till's dialogs as adaptive sheets over the window that holds `context`.
#include "features/pos/pos_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace mirevo {

class SheetPosDialogs final : public PosDialogs
{
public:
    explicit SheetPosDialogs(QWidget *context)
        : m_context(context)
    {
    }

    QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) override;
    QCoro::Task<void> pay(PaymentRequest request) override;
    QCoro::Task<std::optional<std::int64_t>> redeemPoints(PointsRedemptionRequest request) override;

private:
    QPointer<QWidget> m_context;
};

} // namespace mirevo
