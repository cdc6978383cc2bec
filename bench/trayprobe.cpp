// Starts a program and tells how long its tray icon took to appear in the XEmbed tray of $DISPLAY,
// counted from just before the program starts: until the tray host has taken the icon's window in
// and mapped it ("docked"), and until the program has drawn its picture there ("tray"). Then it
// stays until the program ends, passing SIGINT and SIGTERM on to it.
//
//   ostrel-trayprobe [--timeout SECONDS] -- PROGRAM [ARGS...]
//
// Prints "pid N" as soon as the program runs, then "docked MS" and "tray MS" (milliseconds, three
// decimals). Exit status: the program's (128 + signal when a signal ended it), 2 for bad use or
// no display, 3 when no icon appeared within the timeout (default 30 s; the program is then
// stopped).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

volatile sig_atomic_t forwardedSignal = 0;

void onSignal(int signal)
{
    forwardedSignal = signal;
}

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: ostrel-trayprobe [--timeout SECONDS] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t *x, const char *name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The _NET_WM_PID of a window, or 0 when it has none.
pid_t windowPid(xcb_connection_t *x, xcb_window_t window, xcb_atom_t pidAtom)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return static_cast<pid_t>(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
}

bool isMapped(xcb_connection_t *x, xcb_window_t window)
{
    const XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr), &std::free);
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Whether the window shows more than one colour: until the program draws its picture, the
// window shows the tray host's background.
bool showsPicture(xcb_connection_t *x, xcb_window_t window)
{
    const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr),
                                                      &std::free);
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return false;
    const XcbReply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(x,
                            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        &std::free);
    if (!image)
        return false;
    const uint8_t *data = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    const int pixels = geometry->width * geometry->height;
    if (length < pixels * 4)
        return false;
    // 32 bits a pixel; with depth 24 the top byte means nothing.
    const uint32_t mask = image->depth >= 32 ? 0xffffffffu : 0x00ffffffu;
    const auto pixel = [&](int i) {
        uint32_t value;
        std::memcpy(&value, data + i * 4, 4);
        return value & mask;
    };
    for (int i = 1; i < pixels; ++i) {
        if (pixel(i) != pixel(0))
            return true;
    }
    return false;
}

void forwardSignal(pid_t child)
{
    if (forwardedSignal)
        kill(child, forwardedSignal);
    forwardedSignal = 0;
}

// Whether the program has ended (then status holds its wait status), after passing on a signal.
bool childEnded(pid_t child, int &status)
{
    forwardSignal(child);
    return waitpid(child, &status, WNOHANG) == child;
}

// Waits for a window of the program to be taken from the root into another window (the tray
// host's) and mapped there, and returns it; none on timeout or when the program ended first.
xcb_window_t waitForDockedIcon(xcb_connection_t *x, xcb_window_t root, pid_t child, double deadlineMs,
                               int &status, bool &ended)
{
    const xcb_atom_t pidAtom = internAtom(x, "_NET_WM_PID");
    xcb_window_t icon = XCB_WINDOW_NONE;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_REPARENT_NOTIFY && icon == XCB_WINDOW_NONE) {
                const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
                const pid_t owner = windowPid(x, reparent->window, pidAtom);
                if (reparent->event == root && reparent->parent != root && (owner == 0 || owner == child)) {
                    icon = reparent->window;
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(x, icon, XCB_CW_EVENT_MASK, &mask);
                    // Mapped before the mask took effect: no MapNotify will come.
                    if (isMapped(x, icon))
                        return icon;
                }
            } else if (type == XCB_MAP_NOTIFY && icon != XCB_WINDOW_NONE
                       && reinterpret_cast<xcb_map_notify_event_t *>(event)->window == icon) {
                return icon;
            }
        }
        ended = childEnded(child, status);
        const double left = deadlineMs - nowMs();
        if (ended || xcb_connection_has_error(x) || left <= 0)
            return XCB_WINDOW_NONE;
        poll(&fd, 1, static_cast<int>(left < 100 ? left + 1 : 100));
    }
}

// Looks at the docked icon every 2 ms until the program has drawn its picture in it.
bool waitForDrawnIcon(xcb_connection_t *x, xcb_window_t icon, pid_t child, double deadlineMs, int &status,
                      bool &ended)
{
    for (;;) {
        if (showsPicture(x, icon))
            return true;
        ended = childEnded(child, status);
        if (ended || xcb_connection_has_error(x) || nowMs() >= deadlineMs)
            return false;
        usleep(2000);
    }
}

int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    double timeoutS = 30;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; ++first) {
        if (std::strcmp(argv[first], "--timeout") == 0 && first + 1 < argc)
            timeoutS = std::atof(argv[++first]);
        else
            usage();
    }
    if (first + 1 >= argc || timeoutS <= 0)
        usage();
    char **program = argv + first + 1;

    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, &screenNumber),
                                                                         &xcb_disconnect);
    if (xcb_connection_has_error(x.get())) {
        std::fprintf(stderr, "ostrel-trayprobe: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the mask is in force before the program starts.
    if (xcb_generic_error_t *error = xcb_request_check(
            x.get(), xcb_change_window_attributes_checked(x.get(), root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        std::fprintf(stderr, "ostrel-trayprobe: cannot watch the root window\n");
        return 2;
    }

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const double startMs = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("ostrel-trayprobe: fork");
        return 2;
    }
    if (child == 0) {
        execvp(program[0], program);
        std::perror("ostrel-trayprobe: exec");
        _exit(127);
    }
    std::printf("pid %d\n", static_cast<int>(child));
    std::fflush(stdout);

    int status = 0;
    bool ended = false;
    const double deadlineMs = startMs + timeoutS * 1e3;
    const xcb_window_t icon = waitForDockedIcon(x.get(), root, child, deadlineMs, status, ended);
    if (icon != XCB_WINDOW_NONE) {
        std::printf("docked %.3f\n", nowMs() - startMs);
        std::fflush(stdout);
    }
    if (icon != XCB_WINDOW_NONE && waitForDrawnIcon(x.get(), icon, child, deadlineMs, status, ended)) {
        std::printf("tray %.3f\n", nowMs() - startMs);
        std::fflush(stdout);
        x.reset(); // no more events piling up at the server while the program runs
    } else if (ended) {
        std::fprintf(stderr, "ostrel-trayprobe: the program ended before its tray icon showed\n");
        return exitStatusOf(status);
    } else {
        std::fprintf(stderr, "ostrel-trayprobe: no tray icon within %g s\n", timeoutS);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return 3;
    }

    for (;;) {
        if (waitpid(child, &status, 0) == child)
            return exitStatusOf(status);
        if (errno != EINTR)
            return 1;
        forwardSignal(child);
    }
}
