#pragma once

#include <string>

// The probe programs built beside the tests: "<brand>-probe.exe" carries a brand's resource script.
// Started without arguments a probe writes "started.marker" beside itself; with "--linger" it
// runs until a file "stop" appears beside it (or two minutes have passed); with "--hold FILE MS" it
// keeps FILE open with read sharing only, writes "holding.marker" beside itself, and closes FILE
// after MS milliseconds or when "stop" appears.
std::wstring testFolder();
std::wstring probePath(const std::wstring &name);
std::string toAnsi(const std::wstring &text);
