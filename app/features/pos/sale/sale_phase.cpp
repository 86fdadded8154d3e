#include "features/pos/sale/sale_phase.h"

#include <array>

namespace mirevo {

namespace {

constexpr SaleRule A = SaleRule::allow;
constexpr SaleRule R = SaleRule::refuse;
constexpr SaleRule C = SaleRule::closeSheetFirst;
constexpr SaleRule P = SaleRule::parkFirst;

// Rows in the order of SaleChange; columns in the order of SalePhase:
//                                  editing  sheet  sending  accepted  unknown  reset
constexpr std::array<std::array<SaleRule, kSalePhaseCount>, kSaleChangeCount> kTable{{
    /* customer       */ {{A, R, R, R, R, A}},
    /* customerRecord */ {{A, R, R, R, R, A}},
    /* amount         */ {{A, R, R, R, R, A}},
    /* cart           */ {{A, R, R, R, R, A}},
    /* reserveCoupon  */ {{A, R, R, R, R, A}},
    /* releaseCoupons */ {{A, R, R, R, R, A}},
    /* takeOutReleased*/ {{A, A, R, R, R, A}},
    /* points         */ {{A, R, R, R, R, A}},
    /* paymentMethod  */ {{A, A, R, R, R, A}},
    /* description    */ {{A, R, R, R, R, A}},
    /* selection      */ {{A, A, A, A, A, A}},
    /* openSheet      */ {{A, R, R, R, R, A}},
    /* park           */ {{A, C, R, R, A, A}},
    /* resume         */ {{A, R, R, R, R, A}},
    /* reset          */ {{A, C, R, A, P, A}},
    /* closeSheet     */ {{R, A, R, R, R, R}},
    /* send           */ {{A, A, R, R, R, A}},
    /* resend         */ {{R, R, R, R, A, R}},
    /* accept         */ {{R, R, A, R, R, R}},
    /* markUnknown    */ {{R, R, A, R, R, R}},
    /* sendFailed     */ {{R, R, A, R, R, R}},
    /* closeRecorded  */ {{R, R, R, R, A, R}},
    /* cancelRecorded */ {{R, R, R, R, A, R}},
    /* freezeUnknown  */ {{A, R, R, R, R, R}},
}};

} // namespace

SaleRule saleRule(SalePhase phase, SaleChange change)
{
    return kTable[std::size_t(change)][std::size_t(phase)];
}

const char *saleRefusalKey(SalePhase phase)
{
    switch (phase) {
    // Each phase in its own words: a sheet merely open is no payment under way.
    case SalePhase::paymentSheetOpen:
        return "pos.sale_sheet_open";
    case SalePhase::sending:
        return "pos.sale_being_sent";
    case SalePhase::accepted:
        return "pos.sale_paid";
    case SalePhase::unknown:
        return "pos.sale_may_be_recorded";
    case SalePhase::editing:
    case SalePhase::reset:
        break;
    }
    return nullptr;
}

QString salePhaseName(SalePhase phase)
{
    switch (phase) {
    case SalePhase::editing: return QStringLiteral("editing");
    case SalePhase::paymentSheetOpen: return QStringLiteral("payment sheet open");
    case SalePhase::sending: return QStringLiteral("sending");
    case SalePhase::accepted: return QStringLiteral("accepted");
    case SalePhase::unknown: return QStringLiteral("unknown");
    case SalePhase::reset: return QStringLiteral("reset");
    }
    return {};
}

QString saleChangeName(SaleChange change)
{
    static const std::array<const char *, kSaleChangeCount> names{
        "customer",   "customer record", "amount",        "cart",       "reserve coupon", "release coupons",
        "take out released", "points",     "payment method",  "description",   "selection",  "open sheet",     "park",
        "resume",     "reset",           "close sheet",   "send",       "resend",         "accept",
        "mark unknown", "send failed",   "close recorded", "cancel recorded", "freeze unknown"};
    return QString::fromLatin1(names[std::size_t(change)]);
}

} // namespace mirevo
