// Kept apart from the rest of the listener, so that programs which close through their own call
// do not need the session controller linked in.
#include "app/ostrel.h"
#include "os/oseventcontroller.h"

OSEventController::OSEventController(QObject *parent, QCoreApplication *application, Ostrel *controller,
                                     Logger *logger)
    : OSEventController(parent, application, [controller] { controller->closeApplication(); }, logger)
{
    this->controller = controller;
}
