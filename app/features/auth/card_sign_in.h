#pragma once
// Signing a staff member in with the code of their card: typed or scanned on the sign-in
// page, or scanned on the staff switch (a card is never read as a list choice and PIN
// digits there). One place, so both sign a person in the same way and say the same.
#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirevo {

struct CardSignIn
{
    bool signedIn = false;
    // What the page shows under the code: none when signed in, or when the card was not the
    // fault (the device could not keep the session): the banner alone says why.
    std::optional<QString> pageText;
};

// Signs in with `code`; the outcome is shown as a toast.
QCoro::Task<CardSignIn> signInWithCard(QString code);

} // namespace mirevo
