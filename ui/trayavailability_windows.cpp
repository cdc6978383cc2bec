#include "ui/trayavailability.h"

#include <QSystemTrayIcon>

// The taskbar's notification area answers every time it is asked.
bool systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
