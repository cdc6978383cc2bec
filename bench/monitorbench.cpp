// Measures the Linux connection table reader against `ss -tuanp` on the same load, and the
// engine's compare-and-report step. Prints its figures and whether each goal is met.
//
//   ostrel-monitor-bench [--rounds R] [--quick]
//
// It starts ostrel-loadgen (next to this program) for each load point; run it as a user that may
// open ~21,000 descriptors over 200 processes. Exit status 1 when a goal is missed.

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "monitoring/linuxmonitor.h"
#include "monitoring/monitoring.h"

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Spawned
{
    pid_t pid = -1;
    int input = -1;  // our end of its standard input
    int output = -1; // our end of its standard output
};

// Starts argv[0] (a path, or a name looked up in PATH) with optional pipes for input and output;
// without a pipe, output goes to /dev/null.
Spawned spawn(const std::vector<std::string> &args, bool pipes)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Spawned child;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        close(in[0]);
        close(out[1]);
        child.input = in[1];
        child.output = out[0];
    }
    return child;
}

struct Run
{
    double milliseconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs a command to its end with output discarded; wall time and peak resident memory.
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
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

class LoadGenerator
{
public:
    bool start(const std::string &program, int pairs, int udp, int processes)
    {
        child = spawn({program, "--pairs", std::to_string(pairs), "--udp", std::to_string(udp),
                       "--processes", std::to_string(processes), "--lifetime", "900"},
                      true);
        if (child.pid < 0)
            return false;
        char line[128] = {};
        size_t used = 0;
        while (used + 1 < sizeof line) {
            const ssize_t n = read(child.output, line + used, 1);
            if (n <= 0 || line[used] == '\n')
                break;
            ++used;
        }
        return std::strncmp(line, "ready", 5) == 0;
    }
    void stop()
    {
        if (child.pid < 0)
            return;
        close(child.input);
        close(child.output);
        waitpid(child.pid, nullptr, 0);
        child = Spawned();
    }
    ~LoadGenerator() { stop(); }

private:
    Spawned child;
};

struct PointResult
{
    int pairs = 0;
    int records = 0;
    int generatorRecords = 0;
    double ssMs = 0;
    double coldMs = 0;
    double coldRatio = 0;
    double warmMs = 0;
    double warmRatio = 0;
    long ssPeakKiB = 0;
    long readerPeakKiB = 0;
};

const std::vector<std::string> SsCommand = {"ss", "-tuanp"};

int countGeneratorRecords(const ConnectionSnapshot &snapshot)
{
    int count = 0;
    for (const ConnectionInfo &info : snapshot)
        count += info.application == QLatin1String("ostrel-loadgen") && info.protocol == QLatin1String("TCP");
    return count;
}

PointResult measurePoint(const std::string &selfPath, const std::string &generatorPath, int pairs,
                         int processes, int rounds)
{
    PointResult result;
    result.pairs = pairs;
    LoadGenerator load;
    if (!load.start(generatorPath, pairs, processes, processes)) {
        std::fprintf(stderr, "the load generator did not get ready (%d pairs)\n", pairs);
        return result;
    }
    runToEnd(SsCommand); // let both start from warm kernel caches

    std::vector<double> ssTimes, coldTimes, coldRatios, warmTimes, warmRatios;
    for (int i = 0; i < rounds; ++i) {
        LinuxMonitor fresh(nullptr);
        const auto start = Clock::now();
        const ConnectionSnapshot snapshot = fresh.readConnections();
        const double cold = millisecondsSince(start);
        const Run ss = runToEnd(SsCommand);
        coldTimes.push_back(cold);
        coldRatios.push_back(cold / ss.milliseconds);
        ssTimes.push_back(ss.milliseconds);
        result.ssPeakKiB = std::max(result.ssPeakKiB, ss.peakKiB);
        result.records = snapshot.size();
        result.generatorRecords = countGeneratorRecords(snapshot);
    }
    LinuxMonitor warm(nullptr);
    warm.readConnections();
    for (int i = 0; i < rounds; ++i) {
        const Run ss = runToEnd(SsCommand);
        const auto start = Clock::now();
        const ConnectionSnapshot snapshot = warm.readConnections();
        const double elapsed = millisecondsSince(start);
        warmTimes.push_back(elapsed);
        warmRatios.push_back(elapsed / ss.milliseconds);
        ssTimes.push_back(ss.milliseconds);
        result.ssPeakKiB = std::max(result.ssPeakKiB, ss.peakKiB);
    }
    result.ssMs = median(ssTimes);
    result.coldMs = median(coldTimes);
    result.coldRatio = median(coldRatios);
    result.warmMs = median(warmTimes);
    result.warmRatio = median(warmRatios);
    result.readerPeakKiB = runToEnd({selfPath, "--memory-probe"}).peakKiB;
    load.stop();
    return result;
}

// A reader-only run: one cold and several warm snapshots, for the peak memory figure.
int memoryProbe()
{
    LinuxMonitor monitor(nullptr);
    int records = 0;
    for (int i = 0; i < 6; ++i)
        records = monitor.readConnections().size();
    return records > 0 ? 0 : 1;
}

class FixedSnapshots : public Monitoring
{
public:
    FixedSnapshots() : Monitoring(nullptr, nullptr) {}
    ConnectionSnapshot readConnections() override { return next; }

    ConnectionSnapshot next;
    int reports = 0;

protected:
    void deliver(const QString &, const QString &) override { ++reports; }
};

ConnectionInfo syntheticConnection(int n)
{
    ConnectionInfo info;
    info.application = QStringLiteral("application-%1.exe").arg(n % 40);
    info.srcIp = QStringLiteral("10.1.%1.%2").arg((n >> 8) & 0xFF).arg(n & 0xFF);
    info.srcPort = 1024 + n % 50000;
    info.dstIp = QStringLiteral("192.0.2.%1").arg(n % 250);
    info.dstPort = 443;
    info.pid = 1000 + n % 40;
    info.parentPid = 1;
    info.state = QStringLiteral("ESTABLISHED");
    return info;
}

struct EngineResult
{
    double medianMs = 0;
    double maxMs = 0;
    int reports = 0;
};

EngineResult measureEngine(int known, double churn, int steps)
{
    FixedSnapshots engine;
    int serial = 0;
    for (; serial < known; ++serial) {
        const ConnectionInfo info = syntheticConnection(serial);
        engine.next.insert(info.key(), info);
    }
    std::vector<ConnectionSnapshot> sequence;
    ConnectionSnapshot current = engine.next;
    const int changed = int(known * churn);
    for (int s = 0; s < steps; ++s) {
        auto it = current.begin();
        std::advance(it, (s * 7919) % (current.size() - changed));
        for (int i = 0; i < changed; ++i)
            it = current.erase(it);
        for (int i = 0; i < changed; ++i, ++serial) {
            const ConnectionInfo info = syntheticConnection(serial);
            current.insert(info.key(), info);
        }
        sequence.push_back(current);
    }

    QMetaObject::invokeMethod(&engine, "process", Qt::DirectConnection); // the initial report
    std::vector<double> times;
    for (const ConnectionSnapshot &snapshot : sequence) {
        engine.next = snapshot;
        const auto start = Clock::now();
        QMetaObject::invokeMethod(&engine, "process", Qt::DirectConnection);
        times.push_back(millisecondsSince(start));
    }
    EngineResult result;
    result.medianMs = median(times);
    result.maxMs = *std::max_element(times.begin(), times.end());
    result.reports = engine.reports;
    return result;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--memory-probe")))
        return memoryProbe();
    int rounds = 15;
    const int roundsAt = args.indexOf(QStringLiteral("--rounds"));
    if (roundsAt > 0 && roundsAt + 1 < args.size())
        rounds = std::max(3, args.at(roundsAt + 1).toInt());
    const bool quick = args.contains(QStringLiteral("--quick"));

    if (runToEnd({"ss", "-V"}).ok == false) {
        std::fprintf(stderr, "`ss` (iproute2) is needed: apt-get install iproute2\n");
        return 2;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string generator =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel-loadgen")).toStdString();

    struct Point
    {
        int pairs;
        double warmGoal;
    };
    std::vector<Point> points = {{1000, 0.20}, {10000, 0.10}};
    if (quick)
        points.pop_back();
    constexpr int Processes = 200;
    constexpr double ColdGoal = 0.5;

    bool allMet = true;
    std::vector<PointResult> results;
    std::printf("Connection table reader vs `ss -tuanp`, %d rounds, median of pair-by-pair ratios\n",
                rounds);
    std::printf("%-28s %8s %8s %9s %8s %9s %8s %9s %9s\n", "load", "records", "ss ms", "cold ms",
                "cold x", "warm ms", "warm x", "ss KiB", "own KiB");
    for (const Point &point : points) {
        const PointResult r = measurePoint(self, generator, point.pairs, Processes, rounds);
        results.push_back(r);
        std::printf("%5d pairs / %d processes   %8d %8.1f %9.2f %8.3f %9.2f %8.3f %9ld %9ld\n",
                    r.pairs, Processes, r.records, r.ssMs, r.coldMs, r.coldRatio, r.warmMs,
                    r.warmRatio, r.ssPeakKiB, r.readerPeakKiB);
        const bool seen = r.generatorRecords == 2 * point.pairs;
        std::printf("    generator connections seen: %d of %d (%s)\n", r.generatorRecords,
                    2 * point.pairs, verdict(seen));
        std::printf("    cold <= %.2fx: %s   warm <= %.2fx: %s   peak memory below ss: %s\n",
                    ColdGoal, verdict(r.coldRatio <= ColdGoal), point.warmGoal,
                    verdict(r.warmRatio <= point.warmGoal), verdict(r.readerPeakKiB < r.ssPeakKiB));
        allMet = allMet && seen && r.coldRatio <= ColdGoal && r.warmRatio <= point.warmGoal
            && r.readerPeakKiB < r.ssPeakKiB;
    }
    if (results.size() == 2) {
        const double perSocketUs = (results[1].warmMs - results[0].warmMs) * 1000.0
            / (results[1].records - results[0].records);
        std::printf("Warm cost per added socket: %.3f us (goal <= 2 us): %s\n", perSocketUs,
                    verdict(perSocketUs <= 2.0));
        allMet = allMet && perSocketUs <= 2.0;
    }

    const EngineResult engine = measureEngine(20000, 0.01, 30);
    std::printf("compareSnapshot + sendReport, 20000 known, 1%% churn: median %.2f ms, max %.2f ms, "
                "%d reports (goal < 10 ms): %s\n",
                engine.medianMs, engine.maxMs, engine.reports, verdict(engine.medianMs < 10.0));
    allMet = allMet && engine.medianMs < 10.0;
    return allMet ? 0 : 1;
}
