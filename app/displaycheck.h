#pragma once

#include <QString>

// Makes sure the client has a display to show its tray on before Qt looks for one (Qt aborts
// without it). Returns the one line to print when there is none, empty when start-up can go on.
// A platform chosen on purpose that needs no display (offscreen, vnc) counts as one; a session
// that offers only Wayland gets Qt's Wayland platform, since Qt 5 would try X11 first.
QString prepareDisplay(int argc, char **argv);
