/*
 * Starts programs, times them and reads their figures from /proc. Both runToEnd and LoadGenerator
 * start their child through spawn: the first waits for it and takes its CPU time from wait4, the
 * second keeps it running over pipes until stop. The /proc readers give empty text or 0 for a
 * process they cannot read, so a zero may also mean that there was no figure.
 */
#include "benchsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Bench {

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. An
    // empty list gives 0.
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Spawned spawn(const std::vector<std::string> &args, bool pipes, const std::string &outputFile)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    // posix_spawnp finds the end of the arguments by this null. The other pointers borrow from
    // args, which outlives the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Spawned child;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // The pipe ends close on exec, but the copies made by dup2 stay open. Otherwise the child
    // would hold the write end of its own input and never see it end.
    if (pipes && pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        // The parent drops the child's ends, so reading its output ends once the child has gone.
        close(in[0]);
        close(out[1]);
        child.input = in[1];
        child.output = out[0];
    }
    return child;
}

Run runToEnd(const std::vector<std::string> &args)
{
    Run run;
    const auto start = Clock::now();
    const Spawned child = spawn(args, false);
    if (child.pid < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(child.pid, &status, 0, &usage) < 0)
        return run;
    run.milliseconds = millisecondsSince(start);
    // Seconds and microseconds both become milliseconds: 1 s and 250000 us give 1250.
    run.cpuMilliseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string readStatus(pid_t pid)
{
    std::string text;
    const int fd = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(n));
    close(fd);
    return text;
}

long statusField(const std::string &status, const char *name)
{
    const size_t at = status.find(name);
    // strtol skips the blanks and stops at the unit, so "VmHWM:   1234 kB" gives 1234 when the
    // name includes the colon.
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
}

double processCpuMilliseconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return 0;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // Fields after the name, which may hold blanks: the 14th and 15th are utime and stime.
    const char *p = std::strrchr(text, ')');
    if (!p)
        return 0;
    unsigned long long utime = 0, stime = 0;
    // p + 2 steps over the bracket and the blank to field 3; eleven skipped fields then lead to
    // field 14.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    // Clock ticks become milliseconds: at 100 ticks a second, 25 ticks are 250 ms.
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool LoadGenerator::start(const std::string &program, int pairs, int udp, int processes)
{
    child = spawn({program, "--pairs", std::to_string(pairs), "--udp", std::to_string(udp),
                   "--processes", std::to_string(processes), "--lifetime", "900"},
                  true);
    if (child.pid < 0)
        return false;
    char line[128] = {};
    size_t used = 0;
    // Blocks until a whole line has come or the generator has closed its output by exiting, which
    // leaves no "ready" to match.
    while (used + 1 < sizeof line) {
        const ssize_t n = read(child.output, line + used, 1);
        if (n <= 0 || line[used] == '\n')
            break;
        ++used;
    }
    return std::strncmp(line, "ready", 5) == 0;
}

void LoadGenerator::stop()
{
    if (child.pid < 0)
        return;
    // The closed input tells the generator to end, so this must come before the wait.
    close(child.input);
    close(child.output);
    waitpid(child.pid, nullptr, 0);
    // Clears the pid, so the destructor's stop after an explicit one does nothing.
    child = Spawned();
}

}
