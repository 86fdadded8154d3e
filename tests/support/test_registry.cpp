/*
 * Keeps the test classes that files register at static initialization and runs each through QTest
 * after preparing test paths, resources, preferences and localization; each object is made by its
 * factory and deleted after its run.
 */
#include "test_registry.h"
#include "no_network.h"

#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "core/services/preferences.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace mirevo::test {

namespace {
struct Entry
{
    const char *name;
    std::function<QObject *()> factory;
};
std::vector<Entry> &entries()
{
    // A function-local static exists before its first use, so registrations from other files'
    // initializers work in any order.
    static std::vector<Entry> e;
    return e;
}
} // namespace

int registerTest(const char *name, std::function<QObject *()> factory)
{
    entries().push_back({name, std::move(factory)});
    // The count gives MIREVO_TEST a value to store.
    return int(entries().size());
}

int runAll(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    mirevoInitResources();
    // Preferences of a test run never touch the developer's own files.
    static QTemporaryDir prefsDir;
    Preferences::setFilePath(prefsDir.filePath(QStringLiteral("preferences.ini")));
    Localization::instance().initialize();
    leaveNoNetwork(); // no test looks up the machine's own network unless it says so

    QStringList only;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        // Each "-class Name" pair is taken out; everything else, program name included, goes on to
        // QTest.
        if (qstrcmp(argv[i], "-class") == 0 && i + 1 < argc) {
            only << QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        rest.push_back(argv[i]);
    }
    int failures = 0;
    for (const auto &e : entries()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(e.name)))
            continue;
        std::unique_ptr<QObject> obj(e.factory());
        failures += QTest::qExec(obj.get(), int(rest.size()), rest.data());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace mirevo::test
