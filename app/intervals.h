#pragma once

// Periods the product fixes. OSTREL_TEST_INTERVAL_MS (tests only) shortens both.
namespace Intervals {
constexpr int Reconnect = 5000;
constexpr int Statistic = 5000;

int reconnectMs();
int statisticMs();
}
