#include "app/intervals.h"

#include <QtGlobal>

namespace {

// Tests shorten the product's periods through this variable; it is never set in normal use.
int shortened(int period)
{
    bool ok = false;
    const int testPeriod = qEnvironmentVariableIntValue("OSTREL_TEST_INTERVAL_MS", &ok);
    return ok && testPeriod > 0 ? testPeriod : period;
}

} // namespace

int Intervals::reconnectMs()
{
    return shortened(Reconnect);
}

int Intervals::statisticMs()
{
    return shortened(Statistic);
}
