#pragma once

#include <string>

namespace win32 {

// The logged-on user as DOMAIN\user (outside a domain the computer name takes the domain's
// place); empty when the name cannot be had or does not fit 256 characters.
std::wstring samCompatibleUserName();

} // namespace win32
