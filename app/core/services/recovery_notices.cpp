#include "core/services/recovery_notices.h"

#include <algorithm>

namespace mirevo {

RecoveryNotices &RecoveryNotices::instance()
{
    static RecoveryNotices *notices = new RecoveryNotices; // lives for the whole run
    return *notices;
}

void RecoveryNotices::report(RecoveryNotice notice)
{
    auto &list = instance().m_pending;
    if (std::find(list.begin(), list.end(), notice) != list.end())
        return;
    list.push_back(notice);
    emit instance().reported();
}

std::vector<RecoveryNotice> RecoveryNotices::take()
{
    std::vector<RecoveryNotice> out;
    out.swap(instance().m_pending);
    return out;
}

QString RecoveryNotices::textKey(RecoveryNotice notice)
{
    switch (notice) {
    case RecoveryNotice::secureStoreReset: return QStringLiteral("recovery.secure_store_reset");
    case RecoveryNotice::catalogueRebuilt: return QStringLiteral("recovery.catalogue_rebuilt");
    case RecoveryNotice::shopPosTypeNotSaved: return QStringLiteral("recovery.shop_pos_type_not_saved");
    }
    return QString();
}

} // namespace mirevo
