/*
 * Maps a game type, lower-cased first, to one Material Icons code point. Three spellings share the
 * stamp card's icon, and any other type gets the game pad, including an empty one.
 */
#include "features/games/game_icons.h"

namespace mirevo::game_icons {

char32_t forType(const QString &type)
{
    const QString t = type.toLower();
    if (t == u"stamps" || t == u"stamp" || t == u"stamp_card")
        return 0xe866; // bookmark
    if (t == u"wheel")
        return 0xeb40; // casino
    if (t == u"quiz")
        return 0xf04c; // quiz
    if (t == u"memory")
        return 0xea4a; // psychology
    if (t == u"scratch")
        return 0xe638; // confirmation_number
    if (t == u"collection")
        return 0xe3b6; // collections
    return 0xea28;     // sports_esports
}

} // namespace mirevo::game_icons
