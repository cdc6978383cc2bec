#pragma once

#include <gtest/gtest.h>

// True under Wine, whose ntdll exports wine_get_version; Windows' does not.
bool runningUnderWine();

// Where Wine is known to differ from Windows, a test says so and stops there; on Windows it goes on.
#define SKIP_UNDER_WINE(reason)                                                                    \
    if (runningUnderWine())                                                                        \
    GTEST_SKIP() << "skipped under Wine: " << (reason)
