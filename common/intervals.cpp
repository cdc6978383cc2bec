/*
 * Each accessor reads its environment variable afresh on every call and falls back to the header's
 * constant, so a changed variable counts from the next call on.
 */
#include "common/intervals.h"

#include <QtGlobal>

namespace {

// Tests shorten the product's periods and time-outs through these variables.
int shortened(const char *variable, int period)
{
    bool ok = false;
    const int testPeriod = qEnvironmentVariableIntValue(variable, &ok);
    // Unset, non-numeric, zero and negative values all leave the period as it is.
    return ok && testPeriod > 0 ? testPeriod : period;
}

} // namespace

int Intervals::reconnectMs()
{
    return shortened("OSTREL_TEST_INTERVAL_MS", Reconnect);
}

int Intervals::statisticMs()
{
    return shortened("OSTREL_TEST_INTERVAL_MS", Statistic);
}

int Intervals::handshakeMs()
{
    return shortened("OSTREL_TEST_TIMEOUT_MS", Handshake);
}

int Intervals::updateReplyMs()
{
    return shortened("OSTREL_TEST_TIMEOUT_MS", UpdateReply);
}

int Intervals::downloadIdleMs()
{
    return shortened("OSTREL_TEST_TIMEOUT_MS", DownloadIdle);
}

int Intervals::downloadDeadlineMs()
{
    return shortened("OSTREL_TEST_DEADLINE_MS", DownloadDeadline);
}

QString Intervals::inSeconds(int ms)
{
    // Dividing by 1000.0 keeps the fraction: 500 gives "0.5 s", where integer division would give
    // 0.
    return QString::number(ms / 1000.0) + QStringLiteral(" s");
}
