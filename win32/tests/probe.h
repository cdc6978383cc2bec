#pragma once

#include <string>

// The probe programs built beside the tests: "<brand>-probe.exe" carries a brand's resource script.
// Started without arguments a probe writes "started.marker" beside itself; with "--linger" it
// runs until a file "stop" appears beside it (or two minutes have passed).
std::wstring testFolder();
std::wstring probePath(const std::wstring &name);
std::string toAnsi(const std::wstring &text);
