#pragma once

#include <QString>
#include <QtGlobal>

// Makes a connected TCP socket notice a link that died silently within about a minute:
// keep-alive probes after a short silence, and a limit on how long sent data may stay
// unacknowledged. Returns an error text, empty on success.
QString applyKeepAlive(qintptr descriptor);
