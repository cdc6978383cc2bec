#include "os/eventcontroller_windows.h"

bool WindowsEventController::registerEventListener()
{
    if (!watcher.start()) {
        logNotRegistered();
        return false;
    }
    log(QStringLiteral("Event listener is registerd"), QtDebugMsg);
    return true;
}
