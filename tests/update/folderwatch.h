#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <sys/types.h>
#include <thread>

// Watches one folder with inotify on a thread of its own, so that it can stop a process the
// moment a file event happens, before that process takes its next step, and so that it sees
// every removal of a file, however short the gap before a new one takes its place.
class FolderWatch
{
public:
    explicit FolderWatch(const QString &folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    bool isValid() const { return fd >= 0; }
    // Sends SIGSTOP to pid the first time the file name gets one of the inotify events in mask.
    void stopProcessOn(const QString &name, uint32_t mask, pid_t pid);
    bool stopped() const { return stopDone; }
    // Whether name was ever deleted or moved away (a file moved over it replaces it without either).
    bool wasRemoved(const QString &name) const;

private:
    void run();
    void handle(const QString &name, uint32_t mask);

    int fd = -1;
    std::atomic<bool> finishing{false};
    std::atomic<bool> stopDone{false};
    mutable QMutex mutex;
    QString stopName;
    uint32_t stopMask = 0;
    pid_t stopPid = 0;
    QSet<QString> removed;
    std::thread thread;
};
