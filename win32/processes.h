#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct ProcessInfo
{
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    std::wstring exeName; // the executable's file name, without its folder
};

// The running processes in the order of a Tool Help snapshot; false when no snapshot can be taken.
bool listProcesses(std::vector<ProcessInfo> &processes);

// The full path of a process's executable, whatever letters its folders have; empty when the process
// cannot be queried (exited, or the system's own) or its path cannot be read. Limited query rights
// are enough, so elevated and protected processes of the desk are named too.
std::wstring processImagePath(std::uint32_t pid);

} // namespace win32
