#pragma once

#include <QString>

// A loopback address 127.x.y.z (never 127.0.0.1) on which nothing listens at this port now, and
// which this process has not handed out before: what a test binds its servers to, so that two
// copies of the suite on one machine never meet. Empty when a bounded number of draws found none.
QString freeLoopbackAddress(quint16 port = 4888);
