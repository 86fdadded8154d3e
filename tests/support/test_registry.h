#pragma once
// Several QtTest classes share one executable per area: each test file registers its
// class here and the area's main runs them all (filter with "-class Name").
#include <QObject>

#include <functional>

namespace mirevo::test {

int registerTest(const char *name, std::function<QObject *()> factory);
int runAll(int argc, char **argv);

} // namespace mirevo::test

#define MIREVO_TEST(Class) \
    static const int Class##Registered = ::mirevo::test::registerTest(#Class, [] { return static_cast<QObject *>(new Class); });
