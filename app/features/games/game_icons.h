#pragma once
// The icon of a game type, shared by the game sheet's header and the till's game cards.
#include <QString>

namespace mirevo::game_icons {

// Material Icons code point for a type, compared lower-cased: a bookmark for the stamp
// card, a die for the wheel, a quiz sign, a head for memory, a ticket for the scratch
// card, a picture collection, and a game pad for anything else.
char32_t forType(const QString &type);

} // namespace mirevo::game_icons
