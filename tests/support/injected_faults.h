#pragma once
// Faults of the preferences file's writes, injected at its system calls: what each step of
// the next writes does, in order, from a script such as "write:short write:noSpace"
// (steps: write, sync, rename, renamed; faults: noSpace, short, fail, crash). Steps the
// script does not name run as usual; the hook goes when this object does.
#include "core/services/preferences.h"
#include "core/services/preferences_file.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace mirevo::test {

class InjectedFaults
{
public:
    explicit InjectedFaults(const QString &script)
    {
        auto steps = std::make_shared<std::deque<std::pair<PreferencesFile::Step, PreferencesFile::Fault>>>();
        for (const QString &item : script.split(u' ', Qt::SkipEmptyParts)) {
            const QString step = item.section(u':', 0, 0);
            const QString fault = item.section(u':', 1, 1);
            steps->push_back({step == u"write" ? PreferencesFile::Step::write
                              : step == u"sync" ? PreferencesFile::Step::sync
                              : step == u"rename" ? PreferencesFile::Step::rename
                                                  : PreferencesFile::Step::renamed,
                              fault == u"noSpace" ? PreferencesFile::Fault::noSpace
                              : fault == u"short" ? PreferencesFile::Fault::shortWrite
                              : fault == u"fail"  ? PreferencesFile::Fault::fail
                                                  : PreferencesFile::Fault::crash});
        }
        PreferencesFile::setFaultHookForTesting([steps](PreferencesFile::Step step) {
            if (steps->empty() || steps->front().first != step)
                return PreferencesFile::Fault::none;
            const PreferencesFile::Fault f = steps->front().second;
            steps->pop_front();
            return f;
        });
    }
    ~InjectedFaults() { PreferencesFile::setFaultHookForTesting({}); }
    InjectedFaults(const InjectedFaults &) = delete;
    InjectedFaults &operator=(const InjectedFaults &) = delete;
};

// The copies a write or a crash left beside the preferences file.
inline QStringList strayPreferenceCopies()
{
    const QFileInfo main(Preferences::filePath());
    QStringList out;
    for (const QString &name : main.absoluteDir().entryList(QDir::Files))
        if (PreferencesFile::isStrayCopy(name, main.fileName()))
            out << name;
    return out;
}

} // namespace mirevo::test
