#pragma once
// What the till asks of a person: each call opens one sheet and completes with its answer
// (nullopt when the sheet is dismissed). The till state only talks to this interface, so
// its tests answer from a script and the real one opens sheets in the window.
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace mirevo {

// One row of the purchase-part chooser, already worded by the till.
struct PartChoiceRow
{
    QString code;     // "goods", "services", "excluded" or any other code (picks the icon)
    QString title;    // the part's name in the current language
    QString subtitle; // what the line would get on this part
};

struct PartChoiceRequest
{
    double amount = 0;           // the amount to book, shown in the title
    QString pendingDiscount;     // label of the whole-sale discount waiting for a line, or ""
    QList<PartChoiceRow> rows;   // in the order of the sale's parts
    int selected = 0;            // the row highlighted at first
    bool desk = false;           // desk till: key caps 1..9 and the key hint row
};

class PosDialogs
{
public:
    virtual ~PosDialogs() = default;

    // The part a typed amount is booked to: the chosen row's index.
    virtual QCoro::Task<std::optional<int>> choosePart(PartChoiceRequest request) = 0;
};

} // namespace mirevo
