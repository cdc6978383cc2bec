#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The test's own display: X11 under Xvfb, or a headless Wayland compositor.
bool onWayland();

// Runs xdotool on the X display, for at most 15 s; true when it succeeds.
bool xdotool(const QStringList &arguments);
// Whether a window with exactly this title is mapped now, and waiting for one to be (handling events).
bool windowShown(const QString &title);
bool waitForWindow(const QString &title, int timeoutMs = 15000);

// Whether the compositor put the toplevel with this title on an output, read from a client's
// WAYLAND_DEBUG trace: the toplevel's surface gets an enter event.
bool waylandWindowShown(const QString &trace, const QString &title);

// Presses Return in the message box with this window title (there is no window manager). xdotool
// may report an error after the box has gone, so the caller checks what the press caused.
void dismissMessageBox(const QString &title, int timeoutSeconds = 20);
// Dismisses the box until done() holds; done() waits a little itself. A key sent while the box is
// still being mapped can be lost, so the press is repeated a few times. False when done() never holds.
bool dismissUntil(const QString &title, const std::function<bool()> &done);
