// Opens loopback TCP pairs and UDP sockets spread over child processes, holds them, and closes
// them when standard input closes, on SIGINT/SIGTERM, or when its lifetime runs out. Every
// socket closes with a reset (no TIME_WAIT left behind), also when a child is killed.
//
//   ostrel-loadgen --pairs N --udp M --processes K [--lifetime SECONDS]
//                  [--client 127.0.0.2] [--server 127.0.0.3] [--udp-address 127.0.0.4]
//
// Prints "ready PAIRS UDP PROCESSES" on standard output once every socket is open.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr long MaxPairs = 20000;
constexpr long MaxUdp = 10000;
constexpr long MaxProcesses = 1000;
constexpr long MaxLifetime = 3600;

struct Options
{
    long pairs = 1000;
    long udp = 0;
    long processes = 10;
    long lifetime = 600;
    in_addr client{};
    in_addr server{};
    in_addr udpAddress{};
};

// The handler does no more than set this flag, as little else is allowed in a signal handler. The
// loops in main test it.
volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    stopRequested = 1;
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "ostrel-loadgen: %s\n", message.c_str());
    std::exit(2);
}

bool parseLoopback(const char *text, in_addr &address)
{
    return inet_pton(AF_INET, text, &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

long parseCount(const char *text, long low, long high, const char *name)
{
    char *end;
    const long value = std::strtol(text, &end, 10);
    // Refuses empty text, trailing characters as in "10x" and values out of range. A number too
    // large for long is clamped by strtol and so fails the upper bound.
    if (*text == '\0' || *end != '\0' || value < low || value > high)
        fail(std::string(name) + " must be a number from " + std::to_string(low) + " to "
             + std::to_string(high));
    return value;
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    parseLoopback("127.0.0.2", options.client);
    parseLoopback("127.0.0.3", options.server);
    parseLoopback("127.0.0.4", options.udpAddress);
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option takes a value, so a name in last place is an error whatever it is.
        if (i + 1 >= argc)
            fail("missing value after " + name);
        const char *value = argv[++i];
        if (name == "--pairs")
            options.pairs = parseCount(value, 0, MaxPairs, "--pairs");
        else if (name == "--udp")
            options.udp = parseCount(value, 0, MaxUdp, "--udp");
        else if (name == "--processes")
            options.processes = parseCount(value, 1, MaxProcesses, "--processes");
        else if (name == "--lifetime")
            options.lifetime = parseCount(value, 1, MaxLifetime, "--lifetime");
        else if (name == "--client" || name == "--server" || name == "--udp-address") {
            in_addr &target = name == "--client" ? options.client
                : name == "--server"             ? options.server
                                                 : options.udpAddress;
            if (!parseLoopback(value, target))
                fail(name + " must be an address in 127.0.0.0/8");
        } else {
            fail("unknown option " + name);
        }
    }
    if (options.client.s_addr == options.server.s_addr)
        fail("--client and --server must differ");
    return options;
}

void raiseDescriptorLimit(long needed)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        fail("cannot read the descriptor limit");
    // A process may raise its soft limit up to the hard one without privileges, and the children
    // forked later inherit it.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (rlim_t(needed) > limit.rlim_cur)
        fail("each process would need " + std::to_string(needed) + " descriptors, the limit is "
             + std::to_string(limit.rlim_cur) + ": use more processes");
}

// Set when the socket is made, not before closing it: a child killed by a signal closes its
// sockets in the kernel, and without the option each pair would leave a TIME_WAIT socket.
void resetOnClose(int fd)
{
    // Lingering switched on with a time of zero makes close drop the connection with a reset.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

int boundSocket(int type, in_addr address, bool portAtConnect)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    resetOnClose(fd);
    // Puts off the choice of port until connect, when the destination is known too. The kernel can
    // then use one local port for several destinations instead of reserving one per socket.
    if (portAtConnect) {
        const int on = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One child: its share of pairs and UDP sockets. Reports on `ready`, then waits for `control`
// to close (or its lifetime, or its parent's death) and exits, which resets every socket.
[[noreturn]] void runChild(const Options &options, long pairs, long udp, int ready, int control)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Leaves through _exit, so a child does not run exit handlers or flush output buffers copied
    // from its parent.
    auto fatal = [](const char *what) {
        std::fprintf(stderr, "ostrel-loadgen: %s: %s\n", what, std::strerror(errno));
        _exit(1);
    };
    if (pairs > 0) {
        const int listener = boundSocket(SOCK_STREAM, options.server, false);
        if (listener < 0 || listen(listener, SOMAXCONN) != 0)
            fatal("listen");
        sockaddr_in target{};
        socklen_t length = sizeof target;
        // The listener was bound to port 0, so the port that the kernel chose has to be asked for
        // before clients can connect to it.
        getsockname(listener, reinterpret_cast<sockaddr *>(&target), &length);
        for (long i = 0; i < pairs; ++i) {
            const int client = boundSocket(SOCK_STREAM, options.client, true);
            if (client < 0)
                fatal("client socket");
            // A loopback connect completes in the kernel before anyone accepts, so one thread can
            // play both ends. Accepting after each connect keeps the listener's queue from filling
            // up.
            if (connect(client, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0)
                fatal("connect");
            const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                fatal("accept");
            resetOnClose(accepted);
        }
    }
    // The descriptors are not kept anywhere: the sockets stay open until the process exits.
    for (long i = 0; i < udp; ++i) {
        const int fd = boundSocket(SOCK_DGRAM, options.udpAddress, false);
        if (fd < 0)
            fatal("udp socket");
    }
    const char byte = 'r';
    if (write(ready, &byte, 1) != 1)
        fatal("report");
    close(ready);

    pollfd wait{control, POLLIN, 0};
    // Nothing is written to the control pipe, so poll returns when its last write end closes or
    // the lifetime is over. The longest lifetime, 3600 s, is 3600000 ms and fits an int.
    while (poll(&wait, 1, int(options.lifetime * 1000)) < 0 && errno == EINTR) {
    }
    _exit(0);
}

long share(long total, long parts, long index)
{
    // The first total % parts children take one more each: 10 over 3 gives 4, 3 and 3, which add
    // up to the total.
    return total / parts + (index < total % parts ? 1 : 0);
}
}

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    // Child 0 has the largest share, so its need covers the others. 1000 pairs over 10 processes
    // take 2 * 100 + 16 = 216 descriptors, the 16 being spare.
    const long perProcess = 2 * share(options.pairs, options.processes, 0)
        + share(options.udp, options.processes, 0) + 16;
    raiseDescriptorLimit(perProcess);

    int readyPipe[2], controlPipe[2];
    if (pipe2(readyPipe, O_CLOEXEC) != 0 || pipe2(controlPipe, O_CLOEXEC) != 0)
        fail("cannot create pipes");
    std::vector<pid_t> children;
    for (long i = 0; i < options.processes; ++i) {
        const pid_t pid = fork();
        // A failed fork ends the starting but not the program: readyCount then falls short, and
        // the children already running are still released and waited for.
        if (pid < 0)
            break;
        if (pid == 0) {
            close(readyPipe[0]);
            // A child that kept this write end would hold the control pipe open and never see it
            // close.
            close(controlPipe[1]);
            runChild(options, share(options.pairs, options.processes, i),
                     share(options.udp, options.processes, i), readyPipe[1], controlPipe[0]);
        }
        children.push_back(pid);
    }
    // With the parent's write end gone, the read below reports end of file once no child is left
    // that could still report.
    close(readyPipe[1]);
    close(controlPipe[0]);

    // Installed after the forks, so the children keep the default action and SIGTERM ends them.
    // The zeroed flags leave out SA_RESTART, so a signal also breaks off a blocked read.
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    size_t readyCount = 0;
    char byte;
    while (readyCount < children.size() && !stopRequested) {
        const ssize_t n = read(readyPipe[0], &byte, 1);
        if (n == 1)
            ++readyCount;
        else if (n == 0 || errno != EINTR)
            break;
    }
    const bool allReady = readyCount == size_t(options.processes);
    if (allReady) {
        std::printf("ready %ld %ld %ld\n", options.pairs, options.udp, options.processes);
        // Output to a pipe is buffered in full, so without the flush the program waiting for this
        // line would not get it.
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        char sink[256];
        const time_t deadline = time(nullptr) + options.lifetime;
        while (!stopRequested && time(nullptr) < deadline) {
            // Waits at most a second at a time, so that the deadline is checked even when no input
            // comes. Input that does come is thrown away; only its end stops the loop.
            const int n = poll(&input, 1, 1000);
            if (n > 0 && read(STDIN_FILENO, sink, sizeof sink) <= 0)
                break;
        }
    } else {
        std::fprintf(stderr, "ostrel-loadgen: only %zu of %ld processes got ready\n", readyCount,
                     options.processes);
    }
    // Closing the last write end releases the children. Waiting first would block until their
    // lifetimes ran out.
    close(controlPipe[1]);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    return allReady ? 0 : 1;
}
