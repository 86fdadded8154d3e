#pragma once
// Damage the program repaired on its own, or could not help, and staff must hear about
// once: a secure store that could not be read back, a catalogue database that was rebuilt,
// a disk that is full, a settings file that cannot be read or was damaged. Reported from
// deep in the services (often before any window exists or any language is loaded); the
// application object shows each notice once, as an amber banner at the top of the window,
// and takes it off the list.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace mirevo {

enum class RecoveryNotice {
    secureStoreReset,  // the secure store was set aside: this till starts as a new device
    catalogueRebuilt,  // the catalogue database was set aside, created anew and synced
    shopPosTypeNotSaved, // the shop's till type holds for this run only
    diskFull,          // the disk of the data folder has no room: what the till saves now is not kept
    dataFolderNotWritable, // the data folder cannot be written for another reason
    preferencesUnreadable, // the settings file cannot be read: defaults are used
    preferencesDamaged,    // the settings file was damaged: it was kept aside, what could be read is used
};

class RecoveryNotices : public QObject
{
    Q_OBJECT
public:
    // Composes a notice's text when it is shown, in the language of that moment.
    using Text = std::function<QString()>;

    static RecoveryNotices &instance();

    // Adds the notice unless the same one already waits to be shown; `text` (when given)
    // replaces its fixed text, so a notice can name a file or a reason.
    static void report(RecoveryNotice notice, Text text = {});
    // The notices not yet shown, oldest first; the list is emptied.
    static std::vector<RecoveryNotice> take();
    static const std::vector<RecoveryNotice> &pending() { return instance().m_pending; }

    // The translation key of a notice's fixed text.
    static QString textKey(RecoveryNotice notice);
    // The text staff read: the one given with the last report, else the fixed one.
    static QString text(RecoveryNotice notice);

signals:
    void reported();

private:
    RecoveryNotices() = default;
    std::vector<RecoveryNotice> m_pending;
    std::map<RecoveryNotice, Text> m_texts;
};

} // namespace mirevo
