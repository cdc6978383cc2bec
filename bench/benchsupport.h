#pragma once

// Process and /proc helpers shared by the benchmarks.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Bench {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start);
double median(std::vector<double> values);

struct Spawned
{
    pid_t pid = -1;
    int input = -1;  // our end of its standard input
    int output = -1; // our end of its standard output
};

// Starts args[0] (a path, or a name looked up in PATH) with pipes for its standard input and
// output; without pipes its output goes to outputFile (default /dev/null).
Spawned spawn(const std::vector<std::string> &args, bool pipes, const std::string &outputFile = "/dev/null");

struct Run
{
    double milliseconds = 0;
    double cpuMilliseconds = 0; // user + system
    bool ok = false;
};

// Runs a command to its end with output discarded: its wall and CPU time.
Run runToEnd(const std::vector<std::string> &args);

std::string readStatus(pid_t pid);
// A "Name:   value kB" field of a status text, 0 when missing.
long statusField(const std::string &status, const char *name);
// User + system CPU time of a process and its ended threads, from /proc/PID/stat.
double processCpuMilliseconds(pid_t pid);

// ostrel-loadgen holding loopback TCP pairs and UDP sockets over child processes.
class LoadGenerator
{
public:
    bool start(const std::string &program, int pairs, int udp, int processes);
    void stop();
    ~LoadGenerator() { stop(); }

private:
    Spawned child;
};

}
