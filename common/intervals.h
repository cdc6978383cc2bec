#pragma once

#include <QString>

// Periods, time-outs and limits the product fixes, in one place.
// Tests shorten some of them through variables that are never set in normal use:
// OSTREL_TEST_INTERVAL_MS replaces the 5000 ms periods, OSTREL_TEST_TIMEOUT_MS the 30 s time-outs,
// OSTREL_TEST_DEADLINE_MS the update download's deadline.
namespace Intervals {
// Periods, ms.
constexpr int Reconnect = 5000;
constexpr int Statistic = 5000;

// A silent peer: how long a connection may take to complete its TLS handshake, and the update
// check to get its reply, ms.
constexpr int Handshake = 30000;
constexpr int UpdateReply = 30000;

// A link that died silently: keep-alive probes after this many seconds of silence, this many
// seconds apart, this many unanswered; and how long written data may stay unacknowledged, ms.
constexpr int KeepAliveIdle = 30;
constexpr int KeepAliveInterval = 10;
constexpr int KeepAliveProbes = 3;
constexpr int UserTimeout = 60000;

// How long an incomplete server message waits for more bytes before it counts as complete, ms.
constexpr int TailFlush = 300;

// What the user sees: at least this long between two balloons, ms; texts in balloons cut to
// this many lines and characters.
constexpr int NoticeGap = 1000;
constexpr int ShownTextLines = 10;
constexpr int ShownTextLength = 1000;

// An update download: given up after this long without a byte, or this long in all, ms.
constexpr int DownloadIdle = 30000;
constexpr int DownloadDeadline = 10 * 60 * 1000;

int reconnectMs();
int statisticMs();
int handshakeMs();
int updateReplyMs();
int downloadIdleMs();
int downloadDeadlineMs();

// A time-out for a log line: "30 s", "0.5 s".
QString inSeconds(int ms);
}
