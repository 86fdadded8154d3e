/*
 * Runs every registered test class under a widget application, offscreen by default.
 */
#include "test_registry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return mirevo::test::runAll(argc, argv);
}
