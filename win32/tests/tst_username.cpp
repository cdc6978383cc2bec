#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/username.h"

// DOMAIN\user: one backslash between two non-empty parts, the second being this account's name.
TEST(UserName, IsDomainBackslashUser)
{
    const std::wstring name = win32::samCompatibleUserName();
    const std::size_t separator = name.find(L'\\');
    ASSERT_NE(separator, std::wstring::npos) << "no backslash in the name";
    EXPECT_GT(separator, 0u);
    EXPECT_EQ(name.find(L'\\', separator + 1), std::wstring::npos);

    wchar_t account[257];
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(account, &size));
    EXPECT_EQ(_wcsicmp(name.substr(separator + 1).c_str(), account), 0);
}
