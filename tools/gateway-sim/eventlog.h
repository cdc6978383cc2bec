#pragma once

#include <QJsonObject>

// Writes one compact JSON object per line on standard output and flushes it at once,
// so that a test or a person watching the simulator sees every event as it happens.
void printEvent(const QJsonObject &event);
