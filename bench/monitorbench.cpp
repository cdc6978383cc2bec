// Measures the Linux connection table reader against `ss -tuanp` on the same load, and the
// engine's compare-and-report step. Prints its figures and whether each goal is met.
//
//   ostrel-monitor-bench [--rounds R] [--quick]
//
// It starts ostrel-loadgen (next to this program) for each load point; run it as a user that may
// open ~21,000 descriptors over 200 processes. Exit status 1 when a goal is missed.

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "benchsupport.h"
#include "monitoring/monitor_linux.h"
#include "monitoring/monitoring.h"

namespace {
using namespace Bench;

// Peak resident memory and the part of it that is not file-backed (shared libraries and
// program text), in KiB. Shared library pages count in a process's resident size but are
// shared with every other program that uses them.
struct Memory
{
    long peakKiB = 0;
    long privateKiB = 0;
};

// Runs a command whose output goes to a pipe that is read only once the command has produced
// its first output: `ss` writes its report after collecting everything, so it then stands at
// its peak and waits on the full pipe while /proc shows its figures. (The resource usage that
// wait4 reports is no help: a spawned child's maximum includes its parent's size at the spawn.)
Memory measureMemory(const std::vector<std::string> &args)
{
    Memory memory;
    const Spawned child = spawn(args, true);
    if (child.pid < 0)
        return memory;
    close(child.input);
    pollfd ready{child.output, POLLIN, 0};
    poll(&ready, 1, 60000);
    usleep(20000);
    const std::string status = readStatus(child.pid);
    char sink[65536];
    std::string output;
    ssize_t n;
    while ((n = read(child.output, sink, sizeof sink)) > 0) {
        if (output.size() < 256)
            output.append(sink, size_t(n));
    }
    close(child.output);
    waitpid(child.pid, nullptr, 0);
    // The probe reports its own figures, "probe PEAK FILE", when it is done.
    long peak = statusField(status, "VmHWM:"), file = statusField(status, "RssFile:");
    std::sscanf(output.c_str(), "probe %ld %ld", &peak, &file);
    memory.peakKiB = peak;
    memory.privateKiB = peak - file;
    return memory;
}

struct PointResult
{
    int pairs = 0;
    int records = 0;
    int generatorRecords = 0;
    double ssMs = 0;
    double coldMs = 0;
    double coldRatio = 0;
    double warmMs = 0;
    double warmMaxMs = 0; // includes the periodic full rescans
    double warmRatio = 0;
    Memory ss;
    Memory reader;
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
    }
    result.ssMs = median(ssTimes);
    result.coldMs = median(coldTimes);
    result.coldRatio = median(coldRatios);
    result.warmMs = median(warmTimes);
    result.warmRatio = median(warmRatios);
    result.warmMaxMs = *std::max_element(warmTimes.begin(), warmTimes.end());
    result.ss = measureMemory(SsCommand);
    result.reader = measureMemory({selfPath, "--memory-probe"});
    load.stop();
    return result;
}

// A reader-only run: one cold and several warm snapshots. Prints "probe PEAK FILE" (KiB):
// its peak resident size and its file-backed part.
int memoryProbe()
{
    int records = 0;
    {
        LinuxMonitor monitor(nullptr);
        for (int i = 0; i < 6; ++i)
            records = monitor.readConnections().size();
    }
    const std::string status = readStatus(getpid());
    std::printf("probe %ld %ld\n", statusField(status, "VmHWM:"), statusField(status, "RssFile:"));
    return records > 0 ? 0 : 1;
}

class FixedSnapshots : public Monitoring
{
public:
    FixedSnapshots() : Monitoring(nullptr, nullptr) {}
    ~FixedSnapshots() override { finishScans(); }
    ConnectionSnapshot readConnections() override { return next; }

    // One periodic scan, run to its end.
    void scan()
    {
        QEventLoop loop;
        QObject::connect(this, &Monitoring::scanFinished, &loop, &QEventLoop::quit);
        QMetaObject::invokeMethod(this, "process", Qt::DirectConnection);
        loop.exec();
    }

    ConnectionSnapshot next;
    int reports = 0;

protected:
    void deliver(const QByteArray &, const QString &) override { ++reports; }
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

    engine.scan(); // the initial report
    std::vector<double> times;
    for (const ConnectionSnapshot &snapshot : sequence) {
        engine.next = snapshot;
        const auto start = Clock::now();
        engine.scan();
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
    // The probe keeps to what the reader itself needs.
    if (argc == 2 && std::strcmp(argv[1], "--memory-probe") == 0)
        return memoryProbe();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
    std::printf("%-28s %8s %8s %8s %7s %8s %7s %9s\n", "load", "records", "ss ms", "cold ms", "cold x",
                "warm ms", "warm x", "warm max");
    for (const Point &point : points) {
        const PointResult r = measurePoint(self, generator, point.pairs, Processes, rounds);
        results.push_back(r);
        std::printf("%5d pairs / %d processes   %8d %8.1f %8.2f %7.3f %8.2f %7.3f %9.2f\n", r.pairs,
                    Processes, r.records, r.ssMs, r.coldMs, r.coldRatio, r.warmMs, r.warmRatio,
                    r.warmMaxMs);
        std::printf("    peak memory KiB: reader %ld (%ld without file-backed pages), ss %ld (%ld)\n",
                    r.reader.peakKiB, r.reader.privateKiB, r.ss.peakKiB, r.ss.privateKiB);
        const bool seen = r.generatorRecords == 2 * point.pairs;
        std::printf("    generator connections seen: %d of %d (%s)\n", r.generatorRecords,
                    2 * point.pairs, verdict(seen));
        std::printf("    cold <= %.2fx: %s   warm <= %.2fx: %s\n", ColdGoal, verdict(r.coldRatio <= ColdGoal),
                    point.warmGoal, verdict(r.warmRatio <= point.warmGoal));
        allMet = allMet && seen && r.coldRatio <= ColdGoal && r.warmRatio <= point.warmGoal;
    }
    if (results.size() == 2) {
        const double perSocketUs = (results[1].warmMs - results[0].warmMs) * 1000.0
            / (results[1].records - results[0].records);
        std::printf("Warm cost per added socket: %.3f us (goal <= 2 us): %s\n", perSocketUs,
                    verdict(perSocketUs <= 2.0));
        allMet = allMet && perSocketUs <= 2.0;
        // Peak memory without file-backed pages, per record added between the two loads.
        const double added = results[1].records - results[0].records;
        const double readerBytes = (results[1].reader.privateKiB - results[0].reader.privateKiB) * 1024.0 / added;
        const double ssBytes = (results[1].ss.privateKiB - results[0].ss.privateKiB) * 1024.0 / added;
        std::printf("Peak memory per added socket: reader %.0f bytes, ss %.0f bytes (goal: no more than ss): %s\n",
                    readerBytes, ssBytes, verdict(readerBytes <= ssBytes));
        allMet = allMet && readerBytes <= ssBytes;
    }

    const EngineResult engine = measureEngine(20000, 0.01, 30);
    std::printf("compareSnapshot + sendReport, 20000 known, 1%% churn: median %.2f ms, max %.2f ms, "
                "%d reports (goal < 10 ms): %s\n",
                engine.medianMs, engine.maxMs, engine.reports, verdict(engine.medianMs < 10.0));
    allMet = allMet && engine.medianMs < 10.0;
    return allMet ? 0 : 1;
}
