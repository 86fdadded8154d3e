/*
 * Stores new inputs and emits changed() so the element redraws; say() drops banners while notify
 * is unset.
 */
#include "features/games/game_state.h"

namespace mirevo {

void GameState::setInputs(GameInputs inputs)
{
    m_inputs = std::move(inputs);
    emit changed();
}

void GameState::say(const char *kind, const QString &message)
{
    if (notify)
        notify(QString::fromLatin1(kind), message);
}

} // namespace mirevo
