#pragma once
// Signing a staff member in with the code of their card: typed or scanned on the sign-in
// page, or scanned on the staff switch (a card is never read as a list choice and PIN
// digits there). One place, so both sign a person in the same way and say the same.
#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirevo {

// Signs in with `code`; the outcome is shown as a toast. Answers the message for the page
// itself when the sign-in failed, none when it succeeded.
QCoro::Task<std::optional<QString>> signInWithCard(QString code);

} // namespace mirevo
