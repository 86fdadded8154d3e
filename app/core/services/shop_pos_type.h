#pragma once
// The type of till ("simple", "full", "games") of the shop the till works for. The
// preference "selected_shop_pos_type" keeps it, so the till opens with it next time. A
// sign-in whose write the disk refuses still completes: this run keeps the type in memory
// and staff are told once that it could not be saved.
#include <QString>

namespace mirevo {

class ShopPosType
{
public:
    static constexpr const char *kKey = "selected_shop_pos_type";

    // The type of this run: the one kept in memory after a refused write, else the
    // preference, else "simple".
    static QString current();
    // Writes the type; a refused write throws PreferencesWriteError and leaves things
    // as they were.
    static void store(const QString &type);
    // Writes the type; a refused write keeps it for this run and reports the notice
    // RecoveryNotice::shopPosTypeNotSaved instead of throwing.
    static void storeOrKeepForRun(const QString &type);

    static void resetForTesting();
};

} // namespace mirevo
