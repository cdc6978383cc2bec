#pragma once

#include <string>
#include <utility>
#include <vector>

namespace win32 {

// name=value pairs for a started script's environment, over those of this process.
using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

// The command line that runs a batch script lying in the working directory by its bare name:
// cmd.exe /d /v:off /c .\<name>. No path passes through cmd's parser, which would expand %VAR%
// (and with delayed expansion !VAR!) even inside quotes; /d skips the registry's AutoRun commands.
// Empty for a name that is not a plain file name (letters, digits, ".", "-", "_").
std::wstring scriptCommandLine(const std::wstring &scriptName);

// A UTF-16 environment block: the variables of `current` (a block as GetEnvironmentStringsW gives
// it) with those of `extra` added, replacing any of the same name in any case, sorted by name
// without regard to case as Windows expects, ending in two NULs.
std::wstring environmentBlock(const wchar_t *current, const Environment &extra);

// Starts folder\scriptName with the system's cmd.exe, in that folder, with this process's
// environment and `extra` (so that paths in any letters reach the script whole), detached: no
// window, no inherited handles, no handle kept. False when it could not be started.
bool startScriptDetached(const std::wstring &folder, const std::wstring &scriptName, const Environment &extra);

} // namespace win32
