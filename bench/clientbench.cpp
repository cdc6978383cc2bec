// Measures the whole running client while it monitors a load: a logged-in client (--delay 1000)
// against the gateway simulator, with ostrel-loadgen holding loopback connections. Prints each
// figure with "met" or "MISSED"; exit status 1 when a goal is missed.
//
//   ostrel-client-bench --certs DIR [--quick]
//
// DIR holds the simulator's server.crt and server.key (scripts/make-test-cert). It needs a
// display with a tray and its own XDG_CONFIG_HOME: bench/client-bench runs it that way.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "benchsupport.h"

namespace {
using namespace Bench;

constexpr int Processes = 200;
constexpr int IntervalMs = 2000; // two scans of the client per pair
constexpr double GrowthGoalMiB = 15;
constexpr double ReturnGoalMiB = 2;
constexpr double GuiGoalMs = 8;
const QString LoadgenName = QStringLiteral("ostrel-loadgen");

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void sleepMs(double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// Gives empty data when the file cannot be opened yet, which lets waitFor poll for a log that its
// writer has still to create.
QByteArray readFrom(const QString &path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.readAll();
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// Waits until the file holds the text after the offset; the offset just past it, or -1.
qint64 waitFor(const QString &path, qint64 offset, const QByteArray &text, int timeoutMs)
{
    const auto start = Clock::now();
    while (millisecondsSince(start) < timeoutMs) {
        // Each try reads again from the same offset, so a text that was only half written at the
        // last try is still found whole.
        const int at = readFrom(path, offset).indexOf(text);
        // With offset 100, a match at 20 and a text of 11 bytes the result is 131, from where a
        // later search would not find the same text again.
        if (at >= 0)
            return offset + at + text.size();
        sleepMs(100);
    }
    return -1;
}

double rssAnonMiB(pid_t pid)
{
    // RssAnon leaves out file-backed pages such as program text and shared libraries. The field is
    // in KiB, hence the division.
    return statusField(readStatus(pid), "RssAnon:") / 1024.0;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

// The load generator's TCP connections the server was told of in the report frames after the
// offset: added minus removed.
int reportedLoad(const QString &gatewayLog, qint64 offset)
{
    int count = 0;
    for (const QByteArray &line : readFrom(gatewayLog, offset).split('\n')) {
        // The pattern has no closing quote, so it takes every event type that begins with
        // appConnection. Other lines are skipped before the costlier parsing.
        if (!line.contains("\"type\":\"appConnection"))
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        // The frame is itself JSON held as a string inside the event, so it needs a second parse.
        // A line that does not parse gives empty objects and adds nothing.
        const QJsonObject report =
            QJsonDocument::fromJson(event.value(QStringLiteral("frame")).toString().toUtf8()).object();
        for (const QString &member : {QStringLiteral("add"), QStringLiteral("remove")}) {
            for (const QJsonValue &value : report.value(member).toObject().value(LoadgenName).toArray()) {
                // The generator also holds UDP sockets, which must not count towards the expected
                // two TCP connections per pair.
                if (value.toObject().value(QStringLiteral("protocol")).toString() == QLatin1String("TCP"))
                    count += member == QLatin1String("add") ? 1 : -1;
            }
        }
    }
    return count;
}

// Owns both processes. A pid stays -1 until its process has started, so the destructor also cleans
// up after a startClient that failed halfway.
struct Client
{
    Spawned gateway;
    Spawned client;
    QString gatewayLog;
    QString clientLog;

    ~Client()
    {
        // The client first: on SIGTERM it logs out.
        for (const pid_t pid : {client.pid, gateway.pid}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                // Waiting here, before the loop moves on, keeps the simulator up until the client
                // has finished logging out.
                waitpid(pid, nullptr, 0);
            }
        }
    }
};

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // The directory has to exist before the file can be opened. Comparing sizes turns a short
    // write into a failure.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Starts the simulator, which accepts the login by address, and the client with --delay 1000;
// waits for the login.
bool startClient(Client &run, const QString &binaries, const QString &certs, const QString &work)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The settings file below is overwritten, so XDG_CONFIG_HOME must be a directory meant for
    // this run and not a user's own.
    if (config.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs XDG_CONFIG_HOME and DISPLAY of its own: run bench/client-bench\n");
        return false;
    }
    const QJsonObject settings{{QStringLiteral("address"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("logs"), QStringLiteral("1")},
                               {QStringLiteral("maxReconnects"), 0},
                               {QStringLiteral("trustedCertificate"), certs + QStringLiteral("/server.crt")}};
    const QString scenario = work + QStringLiteral("/scenario.json");
    if (!writeFile(config + QStringLiteral("/ostrel/ostrel.json"), QJsonDocument(settings).toJson())
        || !writeFile(scenario, R"({"authByIp": {"status": true, "info": "bench"}})")) {
        std::fprintf(stderr, "cannot write the settings in %s\n", qPrintable(config));
        return false;
    }
    run.gatewayLog = work + QStringLiteral("/gateway.log");
    run.clientLog = work + QStringLiteral("/client.log");
    // Started without pipes, so the simulator's standard output goes straight to gatewayLog, where
    // both waitFor and reportedLoad look for its events.
    run.gateway = spawn({(binaries + QStringLiteral("/tools/ostrel-gateway-sim")).toStdString(), "--address",
                         "127.0.0.1", "--cert", (certs + QStringLiteral("/server.crt")).toStdString(), "--key",
                         (certs + QStringLiteral("/server.key")).toStdString(), "--scenario",
                         scenario.toStdString()},
                        false, run.gatewayLog.toStdString());
    if (run.gateway.pid < 0 || waitFor(run.gatewayLog, 0, "\"listening\"", 10000) < 0) {
        std::fprintf(stderr, "the gateway simulator did not start\n");
        return false;
    }
    // With --debug the client writes its log to standard error.
    run.client = spawn({"sh", "-c", "exec \"$0\" --delay 1000 --debug 2>\"$1\"",
                        (binaries + QStringLiteral("/app/ostrel")).toStdString(), run.clientLog.toStdString()},
                       false);
    // The shell replaces itself through exec, so client.pid is the client's own pid. The CPU and
    // memory readings and the final SIGTERM depend on that.
    if (run.client.pid < 0 || waitFor(run.clientLog, 0, "Success auth by IP-address", 90000) < 0) {
        std::fprintf(stderr, "the client did not log in (log: %s)\n", qPrintable(run.clientLog));
        return false;
    }
    return true;
}

struct PointResult
{
    int reported = 0;
    double clientCpuPerScanMs = 0;
    double ssCpuMs = 0;
    double ratio = 0;
    double peakMiB = 0;
    double afterMiB = 0;
};

// Holds the load, waits for its report, then pairs the client's CPU time per scan over an
// interval with the CPU time of one `ss -tuanp` run in it; ends the load and waits for its
// removal to be reported.
bool measurePoint(Client &run, const std::string &generator, int pairs, int intervals, PointResult &result)
{
    // Both offsets are taken before the load starts. The wait then cannot match a report from an
    // earlier point, and reportedLoad counts this point's events alone.
    const qint64 logOffset = fileSize(run.clientLog);
    const qint64 gatewayOffset = fileSize(run.gatewayLog);
    LoadGenerator load;
    // The process count is also passed as the number of UDP sockets, which gives each generator
    // process one of them.
    if (!load.start(generator, pairs, Processes, Processes)) {
        std::fprintf(stderr, "the load generator did not get ready (%d pairs)\n", pairs);
        return false;
    }
    if (waitFor(run.clientLog, logOffset, "type message", 60000) < 0) {
        std::fprintf(stderr, "no report of the load\n");
        return false;
    }
    sleepMs(2500); // a scan that saw part of the load is followed by one that sees the rest

    std::vector<double> ratios, clientTimes, ssTimes;
    for (int i = 0; i < intervals; ++i) {
        const auto start = Clock::now();
        const double before = processCpuMilliseconds(run.client.pid);
        // ss runs inside the interval in which the client is measured, so both work on the same
        // load and on an equally busy machine.
        const Run ss = runToEnd({"ss", "-tuanp"});
        // Sampled once per interval, so the peak is the highest of these samples and not the
        // kernel's own high-water mark.
        result.peakMiB = std::max(result.peakMiB, rssAnonMiB(run.client.pid));
        // Sleeps for what is left of the interval: after 300 ms spent on ss and the memory
        // reading, 1700 ms remain. A negative rest means no sleep.
        sleepMs(IntervalMs - millisecondsSince(start));
        // Scales the interval's CPU time to one scan per second: 60 ms used over 2000 ms gives 30
        // ms per scan.
        const double perScan = (processCpuMilliseconds(run.client.pid) - before) * 1000.0 / IntervalMs;
        clientTimes.push_back(perScan);
        ssTimes.push_back(ss.cpuMilliseconds);
        // The ratio is taken within each interval and the median over those ratios, so a moment of
        // outside load spoils one pair and not the whole figure.
        ratios.push_back(perScan / ss.cpuMilliseconds);
    }
    result.clientCpuPerScanMs = median(clientTimes);
    result.ssCpuMs = median(ssTimes);
    result.ratio = median(ratios);
    // Must be counted while the load is still held: once it stops, the removals would cancel the
    // additions.
    result.reported = reportedLoad(run.gatewayLog, gatewayOffset);

    // Noted before the stop, so a removal report written at once still lies after the offset.
    const qint64 beforeStop = fileSize(run.clientLog);
    load.stop();
    if (waitFor(run.clientLog, beforeStop, "appConnectionUpdate type message", 30000) < 0) {
        std::fprintf(stderr, "no report of the load going away\n");
        return false;
    }
    // Leaves time for about three more scans before the memory is read, as the first removal
    // report may come from a scan that saw only part of the load go.
    sleepMs(3500);
    result.afterMiB = rssAnonMiB(run.client.pid);
    return true;
}

double longestGuiTimeMs(const QString &clientLog)
{
    static const QRegularExpression line(QStringLiteral("GUI thread for a new longest time, ms: ([0-9.]+)"));
    double longest = -1;
    auto it = line.globalMatch(QString::fromUtf8(readFrom(clientLog, 0)));
    // The client logs this line for a new longest time, so the last match is the largest. Without
    // a match the result stays -1, which main counts as a missed goal.
    while (it.hasNext())
        longest = it.next().captured(1).toDouble();
    return longest;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int certsAt = args.indexOf(QStringLiteral("--certs"));
    if (certsAt < 0 || certsAt + 1 >= args.size()) {
        std::fprintf(stderr, "usage: ostrel-client-bench --certs DIR [--quick]\n");
        return 2;
    }
    // Checked before anything is started. A missing ss gives exit status 2, which also stands for
    // wrong usage and failed measurements, while 1 is kept for missed goals.
    if (!runToEnd({"ss", "-V"}).ok) {
        std::fprintf(stderr, "`ss` (iproute2) is needed: apt-get install iproute2\n");
        return 2;
    }
    const bool quick = args.contains(QStringLiteral("--quick"));
    // The build tree has this program's directory next to app and tools, and the load generator
    // beside the program itself.
    const QString binaries = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const std::string generator = (QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel-loadgen")).toStdString();
    // The pid in the name keeps the logs of separate runs apart.
    const QString work = QDir::tempPath() + QStringLiteral("/ostrel-client-bench-") + QString::number(getpid());
    QDir().mkpath(work);

    std::printf("Whole client (--delay 1000) against `ss -tuanp`, load average %s\n", qPrintable(loadAverage()));
    bool allMet = false;
    {
        // Lives in an inner block so that the client and simulator have ended before the directory
        // with their logs is removed below.
        Client run;
        if (!startClient(run, binaries, args.at(certsAt + 1), work))
            return 2;
        // Lets the work that follows the login die down, so that it does not count as idle cost.
        sleepMs(3000);
        const double idleStart = processCpuMilliseconds(run.client.pid);
        sleepMs(4000);
        // The window is four seconds long, so 20 ms of CPU time in it gives 5 ms per second.
        const double idleCpu = (processCpuMilliseconds(run.client.pid) - idleStart) / 4.0;
        const double idleMiB = rssAnonMiB(run.client.pid);
        std::printf("idle, logged in, no load: RssAnon %.1f MiB, CPU %.2f ms per second\n", idleMiB, idleCpu);

        struct Point
        {
            int pairs;
            int intervals;
            double goal;
        };
        // The goal is the allowed share of one ss run: 0.10 lets a scan cost a tenth of its CPU
        // time. With --quick the 10000-pair point is dropped, and the memory growth goal with it.
        std::vector<Point> points = {{10000, 8, 0.10}, {1000, 6, 0.15}};
        if (quick)
            points.erase(points.begin());
        allMet = true;
        for (const Point &point : points) {
            PointResult r;
            if (!measurePoint(run, generator, point.pairs, point.intervals, r))
                return 2;
            // Both ends of a pair belong to the generator, so 1000 pairs must show up as 2000
            // connections.
            std::printf("%5d pairs / %d processes: load connections reported %d of %d: %s\n", point.pairs,
                        Processes, r.reported, 2 * point.pairs, verdict(r.reported == 2 * point.pairs));
            std::printf("    CPU per scan %.1f ms, one `ss -tuanp` %.1f ms: %.3fx, median of %d pairs (goal <= %.2fx): %s\n",
                        r.clientCpuPerScanMs, r.ssCpuMs, r.ratio, point.intervals, point.goal,
                        verdict(r.ratio <= point.goal));
            const double growth = r.peakMiB - idleMiB;
            const double left = r.afterMiB - idleMiB;
            std::printf("    RssAnon %.1f MiB under the load, %+.1f MiB over idle (goal <= %.0f MiB): %s\n", r.peakMiB,
                        growth, GrowthGoalMiB, point.pairs == 10000 ? verdict(growth <= GrowthGoalMiB) : "not a goal");
            std::printf("    RssAnon %.1f MiB after the load went, %+.1f MiB over idle (goal <= %.0f MiB): %s\n",
                        r.afterMiB, left, ReturnGoalMiB, verdict(left <= ReturnGoalMiB));
            // Growth counts only at 10000 pairs, in line with the "not a goal" printed for the
            // other point. One miss keeps allMet false for the rest of the run.
            allMet = allMet && r.reported == 2 * point.pairs && r.ratio <= point.goal && left <= ReturnGoalMiB
                && (point.pairs != 10000 || growth <= GrowthGoalMiB);
        }
        const double gui = longestGuiTimeMs(run.clientLog);
        std::printf("Longest time monitoring held the GUI thread: %.3f ms (goal <= %.0f ms): %s\n", gui, GuiGoalMs,
                    verdict(gui >= 0 && gui <= GuiGoalMs));
        // The test for gui >= 0 matters: the -1 for a log without any timing would otherwise pass
        // as a very short time.
        allMet = allMet && gui >= 0 && gui <= GuiGoalMs;
    }
    std::printf("load average at the end %s\n", qPrintable(loadAverage()));
    if (allMet)
        QDir(work).removeRecursively();
    else
        std::printf("the client's log and the simulator's output: %s\n", qPrintable(work));
    return allMet ? 0 : 1;
}
