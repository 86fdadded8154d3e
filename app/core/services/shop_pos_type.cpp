/*
 * Stores the shop's till type in the preferences, with a fallback kept in memory for the run:
 * current reads the fallback first, store clears it once a write succeeds, and storeOrKeepForRun
 * sets it when store throws.
 */
#include "core/services/shop_pos_type.h"

#include "core/services/preferences.h"
#include "core/services/recovery_notices.h"
#include "core/utils/log.h"

#include <optional>

namespace mirevo {

namespace {

std::optional<QString> &keptForRun()
{
    static std::optional<QString> type;
    return type;
}

QString key() { return QString::fromLatin1(ShopPosType::kKey); }

} // namespace

QString ShopPosType::current()
{
    if (keptForRun())
        return *keptForRun();
    return Preferences::getString(key(), QStringLiteral("simple"));
}

void ShopPosType::store(const QString &type)
{
    Preferences::setString(key(), type);
    // Reset only after setString returned, so a refused write leaves any type already kept for the
    // run in place.
    keptForRun().reset();
}

void ShopPosType::storeOrKeepForRun(const QString &type)
{
    try {
        store(type);
    } catch (const PreferencesWriteError &) {
        logCaught(lcStorage, "the shop's till type could not be saved");
        keptForRun() = type;
        RecoveryNotices::report(RecoveryNotice::shopPosTypeNotSaved);
    }
}

void ShopPosType::resetForTesting() { keptForRun().reset(); }

} // namespace mirevo
