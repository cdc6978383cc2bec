#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Makes a connected TCP socket notice a link that died silently within about a minute:
// keep-alive probes after a short silence, and a limit on how long sent data may stay
// unacknowledged. Returns an error text, empty on success; options that this system lacks (an
// older Windows) go to unavailable, their system defaults standing.
QString applyKeepAlive(qintptr descriptor, QStringList &unavailable);

// Reads and drops what the peer sent that nobody has read yet. Closing a socket with unread bytes
// makes the system reset the connection, and the reset loses what is still on its way out.
void discardUnreadBytes(qintptr descriptor);
