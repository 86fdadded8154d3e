#pragma once
// Where the sale on the till stands, and which change each of its phases allows. One table
// (sale_phase.cpp): the sale asks it before every change of its own, the till asks it for
// the banner of a refusal, and the tests read it as the table it is.
#include <QString>

namespace mirevo {

enum class SalePhase {
    editing,          // being rung up
    paymentSheetOpen, // its payment sheet shows the amount to pay
    sending,          // create-transaction is out, its answer awaited
    accepted,         // recorded (by the backend's answer or as staff found it); the reset is due
    unknown,          // sent without a readable answer: it may be recorded
    reset,            // the till was cleared: a new sale, nothing rung up yet
};

enum class SaleChange {
    // What staff, a scanner, a sheet or the customer's app change.
    customer,       // a customer taken over or cleared (the lines are re-bound, never wiped)
    customerRecord, // the held customer's record refreshed: counts, balance, tier, rules
    amount,         // the typed amount, purchase lines, sale discounts and what follows from them
    cart,           // catalogue lines in or out
    reserveCoupon,  // a reserved free-product line in
    releaseCoupons, // reserved free-product lines out, their reservations released
    takeOutReleased, // the lines whose reservations the sheet released after the backend refused the sale
    points,         // points to redeem
    paymentMethod,
    description,
    selection,      // which purchase line is picked (nothing that is sent)
    openSheet,      // the payment sheet opens over the sale
    park,           // the sale put aside whole and the till cleared
    resume,         // a parked sale restored onto the empty till
    reset,          // the till cleared for the next customer
    // The payment's own steps.
    closeSheet,     // the payment sheet went without a payment
    send,           // Pay: the sale goes to the backend
    resend,         // staff found a sale of unknown outcome not recorded: it goes again as recorded
    accept,         // the backend recorded it
    markUnknown,    // no readable answer came
    sendFailed,     // the backend refused it, or it could not leave: back to where it was sent from
    closeRecorded,  // staff found a sale of unknown outcome recorded
    cancelRecorded, // staff found a sale of unknown outcome not recorded and cancel it
    freezeUnknown,  // a resumed sale that was parked with its unknown mark
};

enum class SaleRule {
    allow,
    refuse,
    // Close the payment sheet the way its close button does, then apply: a way out of the
    // till (parking, locking, the shell's cancel) never waits on a sheet nobody pays.
    closeSheetFirst,
    // Park the sale whole first, with its mark: a sale that may be recorded is never
    // dropped by a way out of the till, only settled in the review.
    parkFirst,
};

SaleRule saleRule(SalePhase phase, SaleChange change);

// The translation key of what staff are told when a change is refused in `phase`; none in
// the phases that refuse nothing staff do.
const char *saleRefusalKey(SalePhase phase);

// Names for logs and test tables: "editing", "payment sheet open", ...; "customer", ...
QString salePhaseName(SalePhase phase);
QString saleChangeName(SaleChange change);

inline constexpr int kSalePhaseCount = 6;
inline constexpr int kSaleChangeCount = int(SaleChange::freezeUnknown) + 1;

} // namespace mirevo
