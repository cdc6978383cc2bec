#pragma once

#include <string>

namespace win32 {

// The command line that runs a batch script through cmd.exe from any folder:
// cmd.exe /d /s /c ""<path>"". With /s cmd strips exactly the outer pair of quotes, so the
// inner pair keeps blanks and characters such as "(" and "&" inside the path; /d skips the
// AutoRun commands of the registry.
std::wstring scriptCommandLine(const std::wstring &scriptPath);

// Starts the script with the system's cmd.exe, detached: no window, no inherited handles, no
// handle kept. False when it could not be started.
bool startScriptDetached(const std::wstring &scriptPath);

} // namespace win32
