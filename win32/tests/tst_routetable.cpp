/*
 * Checks the choice of the default route on made-up tables, then the reading of the real table on
 * the machine that runs the test. The table cases need no network, since preferredDefaultRoute
 * works on the rows it is given. The last test depends on the machine's routes and on an
 * environment variable that may name the expected gateway.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "win32/routetable.h"

using win32::RouteRow;

namespace {

constexpr std::uint32_t address(int a, int b, int c, int d)
{
    // Each part is made unsigned before the shift, as 192 << 24 would not fit a signed int.
    // address(192, 168, 1, 1) gives 0xC0A80101, the host byte order that RouteRow uses.
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

struct ChoiceCase
{
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char *name;
    std::vector<RouteRow> rows;
    int expected; // index of the chosen row, -1 for none
};

class PreferredDefaultRoute : public testing::TestWithParam<ChoiceCase>
{
};

} // namespace

TEST_P(PreferredDefaultRoute, ChoosesTheLowestMetricFirstOnTies)
{
    const ChoiceCase &choice = GetParam();
    const RouteRow *chosen = win32::preferredDefaultRoute(choice.rows);
    // Pointers are compared, not contents: the result has to be the very element of the given
    // vector, which also tells apart rows that look alike.
    if (choice.expected < 0)
        EXPECT_EQ(chosen, nullptr);
    else
        EXPECT_EQ(chosen, &choice.rows[std::size_t(choice.expected)]);
}

// Rows list destination, mask, next hop, metric and onLink in that order; where the last is left
// out it is false. The metric 0xFFFFFFFF would be -1 if compared as signed and would wrongly win
// over 1.
INSTANTIATE_TEST_SUITE_P(
    Tables, PreferredDefaultRoute,
    testing::Values(
        ChoiceCase{"LowerMetricLater", {{0, 0, address(192, 168, 1, 1), 25}, {0, 0, address(10, 0, 0, 1), 10}}, 1},
        ChoiceCase{"TieTakesTheFirst", {{0, 0, address(192, 168, 1, 1), 10}, {0, 0, address(10, 0, 0, 1), 10}}, 0},
        ChoiceCase{"OtherDestinationsIgnored",
                   {{address(10, 0, 0, 0), address(255, 0, 0, 0), address(10, 0, 0, 254), 0},
                    {0, 0, address(10, 0, 0, 1), 50}},
                   1},
        ChoiceCase{"AnyMaskCounts", {{0, address(128, 0, 0, 0), address(10, 0, 0, 1), 5}, {0, 0, address(10, 0, 0, 2), 6}}, 0},
        ChoiceCase{"MetricComparedUnsigned", {{0, 0, address(10, 0, 0, 1), 0xFFFFFFFFu}, {0, 0, address(10, 0, 0, 2), 1}}, 1},
        ChoiceCase{"OnLinkRouteWithOwnAddressPassedOver",
                   {{0, 0, address(10, 8, 0, 6), 1, true}, {0, 0, address(192, 168, 1, 1), 25}},
                   1},
        ChoiceCase{"NextHopZeroPassedOver", {{0, 0, 0, 1}, {0, 0, address(192, 168, 1, 1), 25}}, 1},
        ChoiceCase{"OnlyOnLinkRoutes", {{0, 0, address(10, 8, 0, 6), 1, true}, {0, 0, 0, 2}}, -1},
        ChoiceCase{"NoDefaultRoute", {{address(10, 0, 0, 0), address(255, 0, 0, 0), address(10, 0, 0, 254), 0}}, -1},
        ChoiceCase{"EmptyTable", {}, -1}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST(RouteTable, GatewayIsTheNextHopOfThePreferredDefaultRoute)
{
    std::vector<RouteRow> rows;
    ASSERT_TRUE(win32::readRouteTable(rows));
    const RouteRow *route = win32::preferredDefaultRoute(rows);
    // scripts/test-win32 sets up two default routes through gateways and a third, on-link one with
    // the lowest metric in its network namespace, and names the gateway with the lower metric here.
    const char *expected = std::getenv("OSTREL_TEST_GATEWAY");
    // Skipped only when no gateway is expected either; with the variable set, a missing route
    // fails the test.
    if (!route && !expected)
        GTEST_SKIP() << "this machine has no IPv4 default route";
    ASSERT_NE(route, nullptr);
    // defaultGateway reads the table anew, so this holds as long as the routes do not change in
    // between.
    EXPECT_EQ(win32::defaultGateway(), win32::ipv4Text(route->nextHop));
    if (expected)
        EXPECT_EQ(win32::defaultGateway(), expected);
}
