#pragma once

// Whether the desktop has a system tray now. Safe to ask repeatedly while waiting for a panel that
// comes up after the client, which QSystemTrayIcon::isSystemTrayAvailable() alone is not on Linux.
bool systemTrayAvailable();
