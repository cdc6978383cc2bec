#pragma once

#include <QWidget>
#include <memory>

#include "os/oseventcontroller.h"

class WindowsEventFilter;

// Registers a hidden native window for this session's change notifications and closes on a lock.
class WindowsEventController : public OSEventController
{
public:
    using OSEventController::OSEventController;
    ~WindowsEventController() override;

    bool registerEventListener() override;

private:
    static std::unique_ptr<QWidget> createHiddenWidget();

    std::unique_ptr<QWidget> widget = createHiddenWidget();
    std::unique_ptr<WindowsEventFilter> filter;
};
