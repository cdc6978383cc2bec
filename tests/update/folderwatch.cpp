/*
 * Watches a folder through inotify: run reads events on its own thread, and handle records
 * removals and sends a single SIGSTOP when the armed name and event match. The mutex guards the
 * armed stop and the removed names, which callers reach from other threads. If setup fails, fd is
 * -1 and no thread starts.
 */
#include "folderwatch.h"

#include <QFile>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

FolderWatch::FolderWatch(const QString &folder)
    : fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (fd < 0)
        return;
    if (inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_ALL_EVENTS) < 0) {
        close(fd);
        fd = -1;
        return;
    }
    thread = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch()
{
    finishing = true;
    // Joined before fd is closed, because run still polls and reads it.
    if (thread.joinable())
        thread.join();
    if (fd >= 0)
        close(fd);
}

void FolderWatch::stopProcessOn(const QString &name, uint32_t mask, pid_t pid)
{
    QMutexLocker lock(&mutex);
    stopName = name;
    stopMask = mask;
    stopPid = pid;
}

bool FolderWatch::wasRemoved(const QString &name) const
{
    QMutexLocker lock(&mutex);
    return removed.contains(name);
}

void FolderWatch::run()
{
    alignas(inotify_event) char buffer[64 * 1024];
    while (!finishing) {
        pollfd waiting{fd, POLLIN, 0};
        // The 100 ms limit lets the loop check finishing again even when no event comes.
        if (poll(&waiting, 1, 100) <= 0)
            continue;
        const ssize_t size = read(fd, buffer, sizeof buffer);
        for (ssize_t offset = 0; offset < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            if (event->len > 0)
                handle(QFile::decodeName(event->name), event->mask);
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

void FolderWatch::handle(const QString &name, uint32_t mask)
{
    QMutexLocker lock(&mutex);
    if (mask & (IN_DELETE | IN_MOVED_FROM))
        removed.insert(name);
    if (!stopDone && stopPid > 0 && name == stopName && (mask & stopMask)) {
        ::kill(stopPid, SIGSTOP);
        stopDone = true;
    }
}
