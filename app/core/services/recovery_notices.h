#pragma once
// Damage the program repaired on its own and staff must hear about once: a secure store
// that could not be read back, a catalogue database that was rebuilt. Reported from deep
// in the services (often before any window exists); the application object shows each
// notice once and takes it off the list.
#include <QObject>
#include <QString>

#include <vector>

namespace mirevo {

enum class RecoveryNotice {
    secureStoreReset,  // the secure store was set aside: this till starts as a new device
    catalogueRebuilt,  // the catalogue database was set aside, created anew and synced
    shopPosTypeNotSaved, // the shop's till type holds for this run only
};

class RecoveryNotices : public QObject
{
    Q_OBJECT
public:
    static RecoveryNotices &instance();

    // Adds the notice unless the same one already waits to be shown.
    static void report(RecoveryNotice notice);
    // The notices not yet shown, oldest first; the list is emptied.
    static std::vector<RecoveryNotice> take();
    static const std::vector<RecoveryNotice> &pending() { return instance().m_pending; }

    // The translation key of a notice's text.
    static QString textKey(RecoveryNotice notice);

signals:
    void reported();

private:
    RecoveryNotices() = default;
    std::vector<RecoveryNotice> m_pending;
};

} // namespace mirevo
