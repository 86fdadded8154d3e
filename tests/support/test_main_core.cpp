/*
 * Runs every registered test class under a non-GUI Qt application.
 */
#include "test_registry.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return mirevo::test::runAll(argc, argv);
}
