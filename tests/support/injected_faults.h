#pragma once
// Faults of the stores' writes (AtomicFile), injected at their system calls: what each step
// of the next writes does, in order, from a script such as "write:short write:noSpace"
// (steps: write, sync, rename, renamed; faults: noSpace, short, fail, crash). Steps the
// script does not name run as usual. With `onlyFile`, only writes of files whose name
// begins with it meet the script. The hook goes when this object does.
#include "core/services/preferences.h"
#include "core/services/sales_in_flight.h"
#include "core/utils/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace mirevo::test {

class InjectedFaults
{
public:
    explicit InjectedFaults(const QString &script, const QString &onlyFile = QString())
    {
        auto steps = std::make_shared<std::deque<std::pair<AtomicFile::Step, AtomicFile::Fault>>>();
        for (const QString &item : script.split(u' ', Qt::SkipEmptyParts)) {
            const QString step = item.section(u':', 0, 0);
            const QString fault = item.section(u':', 1, 1);
            steps->push_back({step == u"write" ? AtomicFile::Step::write
                              : step == u"sync" ? AtomicFile::Step::sync
                              : step == u"rename" ? AtomicFile::Step::rename
                                                  : AtomicFile::Step::renamed,
                              fault == u"noSpace" ? AtomicFile::Fault::noSpace
                              : fault == u"short" ? AtomicFile::Fault::shortWrite
                              : fault == u"fail"  ? AtomicFile::Fault::fail
                                                  : AtomicFile::Fault::crash});
        }
        // A paid sale's writes still running in the background meet no fault of this script.
        SalesInFlight::awaitBackground();
        AtomicFile::setFaultHookForTesting([steps, onlyFile](AtomicFile::Step step, const QString &path) {
            if (!onlyFile.isEmpty() && !QFileInfo(path).fileName().startsWith(onlyFile))
                return AtomicFile::Fault::none;
            if (steps->empty() || steps->front().first != step)
                return AtomicFile::Fault::none;
            const AtomicFile::Fault f = steps->front().second;
            steps->pop_front();
            return f;
        });
    }
    ~InjectedFaults()
    {
        SalesInFlight::awaitBackground();
        AtomicFile::setFaultHookForTesting({});
    }
    InjectedFaults(const InjectedFaults &) = delete;
    InjectedFaults &operator=(const InjectedFaults &) = delete;
};

// Every fault a store's write can meet: what the write then answers ("written", "refused",
// "refused, disk full", "killed") and whether the next start finds the new content.
struct WriteFault
{
    const char *name, *script, *outcome;
    bool restartFindsNew;
};
inline const std::vector<WriteFault> &writeFaults()
{
    static const std::vector<WriteFault> faults = {
        {"no space at the write", "write:noSpace", "refused, disk full", false},
        {"short write, then no space", "write:short write:noSpace", "refused, disk full", false},
        {"short write, the rest fits", "write:short", "written", true},
        {"no space at the sync", "sync:noSpace", "refused, disk full", false},
        {"sync fails", "sync:fail", "refused", false},
        {"rename fails", "rename:fail", "refused", false},
        {"killed while writing", "write:short write:crash", "killed", false},
        // The new copy was whole beside the file: the next start puts it in place.
        {"killed before the sync", "sync:crash", "killed", true},
        {"killed before the rename", "rename:crash", "killed", true},
        {"killed after the rename", "renamed:crash", "killed", true},
    };
    return faults;
}

// The copies a write or a crash left beside the preferences file or a record of a sale in
// flight.
inline QStringList strayPreferenceCopies()
{
    SalesInFlight::awaitBackground(); // a write under way has its copy beside its record
    QStringList out;
    for (const QString &copy : AtomicFile::strayCopies(Preferences::filePath()))
        out << QFileInfo(copy).fileName();
    const QDir records(SalesInFlight::folder());
    for (const QString &name : records.entryList(QStringList{QStringLiteral("*.json.*")}, QDir::Files | QDir::Hidden))
        if (AtomicFile::isStrayCopy(name, name.left(name.size() - 7)))
            out << name;
    return out;
}

} // namespace mirevo::test
