/*
 * Registers the asset resources once per process, however often it is called.
 */
#include "core/utils/resources.h"

#include <QtCore/QtGlobal>
#include <QtCore/QDir>

void mirevoInitResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Q_INIT_RESOURCE(assets);
}
