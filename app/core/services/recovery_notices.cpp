/*
 * Holds the run's single list of recovery notices waiting to be shown, plus any custom text per
 * notice. report appends a notice at most once and emits reported; take hands the list over and
 * empties it; text prefers the stored custom text, else translates the fixed key.
 */
#include "core/services/recovery_notices.h"

#include "core/utils/localization.h"

#include <algorithm>

namespace mirevo {

RecoveryNotices &RecoveryNotices::instance()
{
    static RecoveryNotices *notices = new RecoveryNotices; // lives for the whole run
    return *notices;
}

void RecoveryNotices::report(RecoveryNotice notice, Text text)
{
    auto &self = instance();
    // The text is stored even when the notice already waits, so a repeated report updates the
    // wording without a second entry or signal.
    if (text)
        self.m_texts[notice] = std::move(text);
    auto &list = self.m_pending;
    if (std::find(list.begin(), list.end(), notice) != list.end())
        return;
    list.push_back(notice);
    emit self.reported();
}

std::vector<RecoveryNotice> RecoveryNotices::take()
{
    std::vector<RecoveryNotice> out;
    // Swapping with an empty vector leaves m_pending empty, so a later report emits again.
    out.swap(instance().m_pending);
    return out;
}

QString RecoveryNotices::textKey(RecoveryNotice notice)
{
    switch (notice) {
    case RecoveryNotice::secureStoreReset: return QStringLiteral("recovery.secure_store_reset");
    case RecoveryNotice::catalogueRebuilt: return QStringLiteral("recovery.catalogue_rebuilt");
    case RecoveryNotice::shopPosTypeNotSaved: return QStringLiteral("recovery.shop_pos_type_not_saved");
    case RecoveryNotice::diskFull: return QStringLiteral("recovery.disk_full");
    case RecoveryNotice::dataFolderNotWritable: return QStringLiteral("recovery.data_folder_not_writable");
    case RecoveryNotice::preferencesUnreadable: return QStringLiteral("recovery.preferences_unreadable");
    case RecoveryNotice::preferencesDamaged: return QStringLiteral("recovery.preferences_damaged");
    }
    // A value outside the listed cases gets an empty key.
    return QString();
}

QString RecoveryNotices::text(RecoveryNotice notice)
{
    const auto &texts = instance().m_texts;
    if (const auto it = texts.find(notice); it != texts.end())
        return it->second();
    return t(textKey(notice));
}

} // namespace mirevo
