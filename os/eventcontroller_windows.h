#pragma once

#include "os/oseventcontroller.h"
#include "win32/sessionlockwatcher.h"

// Hears this session's lock through the Win32 layer's hidden message-only window, which the GUI
// thread's event loop serves, and closes the client once.
class WindowsEventController : public OSEventController
{
public:
    using OSEventController::OSEventController;

    bool registerEventListener() override;

private:
    win32::SessionLockWatcher watcher{[this] { onLock(); }};
};
