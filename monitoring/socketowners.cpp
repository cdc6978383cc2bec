/*
 * Maps socket inodes to process ids by walking a /proc tree, and keeps two caches in step: the
 * processes with their inodes, and the owner of each inode. refresh() updates both through
 * rescan() and refreshProcess(); resolve() then checks them against the socket table and may force
 * a full rescan. Each scan needs the two calls in that order, because resolve() keeps the count by
 * which refresh() decides on a full pass.
 */
#include "monitoring/socketowners.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct StatLine
{
    quint32 parentPid = 0;
    quint64 startTime = 0;
    QByteArray comm;
};

// Owns one descriptor and closes it at the end of the scope. Copying is disabled because two
// owners would close the same number twice; a negative value from a failed open is kept for the
// caller to test.
struct Descriptor
{
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

// Reads a small file below the /proc root; -1 when it cannot be opened or read.
int readSmallFile(int procFd, const char *path, char *buffer, int size)
{
    Descriptor file(::openat(procFd, path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return -1;
    ssize_t n;
    do {
        // One read is taken as the whole file: anything beyond size is cut, and the buffer is not
        // terminated here. An interrupted read is repeated, not reported as a failure.
        n = ::read(file.fd, buffer, size_t(size));
    } while (n < 0 && errno == EINTR);
    return int(n);
}

// "1234 (name) S 1 ..." : the name may hold blanks and parentheses, so fields count from the last ')'.
bool readStat(int procFd, quint32 pid, StatLine &stat)
{
    char path[32];
    std::snprintf(path, sizeof path, "%u/stat", pid);
    char text[1024];
    const int length = readSmallFile(procFd, path, text, sizeof text - 1);
    if (length <= 0)
        return false;
    text[length] = '\0';
    const char *open = std::strchr(text, '(');
    const char *close = std::strrchr(text, ')');
    if (!open || !close || close < open)
        return false;
    stat.comm = QByteArray(open + 1, int(close - open - 1));
    const char *p = close + 1;
    // The first field after the name is number 3. In "7 (a) b) S 1 ..." the name is "a) b", S is
    // field 3 and the parent pid 1 is field 4. A line that ends before field 22 is rejected.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return false;
        if (field == 4)
            stat.parentPid = quint32(std::strtoul(p, nullptr, 10));
        else if (field == 22)
            stat.startTime = std::strtoull(p, nullptr, 10);
        while (*p && *p != ' ')
            ++p;
    }
    return true;
}

// The fd folder: /proc reports the number of open descriptors as its size.
bool fdFolderStat(int procFd, quint32 pid, struct stat &info)
{
    char path[32];
    std::snprintf(path, sizeof path, "%u/fd", pid);
    return ::fstatat(procFd, path, &info, 0) == 0;
}

// The ascending order serves rescan() twice: for its binary search and for giving a shared socket
// to the lowest pid in a full pass.
QVector<quint32> listPids(int procFd)
{
    QVector<quint32> pids;
    DIR *dir = ::fdopendir(::openat(procFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        char *end;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Entries such as "self" and "net" fail here. The first character is tested too because
        // strtoul would accept a sign or leading blanks.
        if (*end == '\0' && entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.append(quint32(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Returns sorted, distinct inodes, as takeInodes() searches them by halving; duplicated
// descriptors link to the same socket. An unreadable folder gives an empty list, just like a
// process without sockets.
QVector<quint32> readSocketInodes(int procFd, quint32 pid)
{
    QVector<quint32> inodes;
    char path[32];
    std::snprintf(path, sizeof path, "%u/fd", pid);
    DIR *dir = ::fdopendir(::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return inodes;
    const int dirFd = ::dirfd(dir);
    static const char prefix[] = "socket:[";
    const int prefixLength = sizeof prefix - 1;
    char target[64];
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target - 1);
        // Also skips a descriptor closed since the folder was listed, for which readlinkat returns
        // -1. In "socket:[4711]" the prefix takes 8 characters and the number ends at ']'.
        if (n <= prefixLength || std::memcmp(target, prefix, prefixLength) != 0)
            continue;
        target[n] = '\0';
        char *end;
        const unsigned long inode = std::strtoul(target + prefixLength, &end, 10);
        if (*end == ']' && inode != 0)
            inodes.append(quint32(inode));
    }
    ::closedir(dir);
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    return inodes;
}

// The executable's file name, else the process name, else "Unknown".
QString applicationName(int procFd, quint32 pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "%u/exe", pid);
    char target[4096];
    const ssize_t n = ::readlinkat(procFd, path, target, sizeof target);
    // A link that fills the buffer may have been cut off, so it is not used.
    if (n > 0 && n < ssize_t(sizeof target)) {
        QByteArray executable(target, int(n));
        // Linux adds this marker when the file of a running program has been unlinked; without the
        // cut it would become part of the name.
        static const QByteArray deleted(" (deleted)");
        if (executable.endsWith(deleted))
            executable.chop(deleted.size());
        const QByteArray fileName = executable.mid(executable.lastIndexOf('/') + 1);
        if (!fileName.isEmpty())
            return QFile::decodeName(fileName);
    }
    std::snprintf(path, sizeof path, "%u/comm", pid);
    char comm[64];
    const int length = readSmallFile(procFd, path, comm, sizeof comm);
    if (length > 0) {
        const QByteArray name = QByteArray(comm, length).trimmed();
        if (!name.isEmpty())
            return QString::fromUtf8(name);
    }
    return QStringLiteral("Unknown");
}
}

SocketOwners::SocketOwners(const QString &procRoot)
    : procRoot(QFile::encodeName(procRoot))
    , ownUid(::geteuid())
{
}

void SocketOwners::refresh()
{
    Descriptor proc(::open(procRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd < 0) {
        // With no process list to check against, the cached owners are dropped. The empty cache
        // also makes the next refresh() a full one.
        processes.clear();
        owners.clear();
        return;
    }
    // resolve() resets the counter after a full scan and raises it after each other one. Nine
    // light scans bring it to 9, and 9 + 1 reaches the limit of 10.
    lastFull = processes.isEmpty() || scansSinceFull + 1 >= FullRescanEvery;
    rescan(proc.fd, lastFull);
}

void SocketOwners::resolve(const QVector<LinuxSocketTable::Row> &rows)
{
    // A light scan can miss a socket: a process that closes one descriptor and opens another keeps
    // its count and is skipped. The new inode then shows up here without an owner.
    if (!lastFull && hasUnexplainedSocket(rows)) {
        Descriptor proc(::open(procRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (proc.fd >= 0) {
            lastFull = true;
            rescan(proc.fd, true);
        }
    }
    if (!lastFull) {
        ++scansSinceFull;
        return;
    }
    scansSinceFull = 0;
    // Remembers the sockets that even a full pass could not assign. Without this set each of them
    // that passes canSeeOwner() would force a full rescan on every scan.
    unownedAtLastFull.clear();
    for (const LinuxSocketTable::Row &row : rows) {
        if (row.inode != 0 && !owners.contains(row.inode))
            unownedAtLastFull.insert(row.inode);
    }
}

ProcessTable SocketOwners::processTable() const
{
    ProcessTable table;
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        // Names are looked up just for processes with sockets, so the others have nothing useful
        // to show.
        if (!it->inodes.isEmpty())
            table.insert(it.key(), ProcessEntry{it->parentPid, it->name});
    }
    return table;
}

void SocketOwners::rescan(int procFd, bool full)
{
    const QVector<quint32> pids = listPids(procFd);
    // Cleared so that sockets are claimed anew in pid order; otherwise an earlier holder with a
    // higher pid would keep a shared one.
    if (full)
        owners.clear();
    // Processes that are gone give up their sockets before anyone else claims them.
    for (auto it = processes.begin(); it != processes.end();) {
        if (std::binary_search(pids.cbegin(), pids.cend(), it.key())) {
            ++it;
        } else {
            release(it.key(), *it);
            it = processes.erase(it);
        }
    }
    for (const quint32 pid : pids) {
        if (!refreshProcess(procFd, pid, full)) {
            auto gone = processes.find(pid);
            if (gone != processes.end()) {
                release(pid, *gone);
                processes.erase(gone);
            }
        }
    }
}

// Returns false when the process can no longer be read, and rescan() then drops it. The folder is
// measured before its descriptors are read, so one opened in between makes the next scan see a
// different count.
bool SocketOwners::refreshProcess(int procFd, quint32 pid, bool full)
{
    struct stat fdFolder;
    if (!fdFolderStat(procFd, pid, fdFolder))
        return false;
    auto it = processes.find(pid);
    if (!full && it != processes.end() && it->fdFolderInode == fdFolder.st_ino
        && it->fdCount == fdFolder.st_size)
        return true;

    StatLine stat;
    if (!readStat(procFd, pid, stat))
        return false;
    // The start time tells a reused pid apart. The old entry gives up its sockets first, or they
    // would stay assigned to the newcomer's pid.
    if (it != processes.end() && it->startTime != stat.startTime) {
        // Same pid, another process.
        release(pid, *it);
        processes.erase(it);
        it = processes.end();
    }
    const bool isNew = it == processes.end();
    if (isNew)
        it = processes.insert(pid, Process());
    Process &process = *it;
    // Executing another program keeps pid and start time but normally changes the short name, so
    // descriptors and application name are both read again.
    const bool replacedImage = !isNew && process.comm != stat.comm;
    process.startTime = stat.startTime;
    process.parentPid = stat.parentPid;
    process.comm = stat.comm;
    process.fdFolderInode = fdFolder.st_ino;
    if (full || isNew || replacedImage || process.fdCount != fdFolder.st_size) {
        process.fdCount = fdFolder.st_size;
        takeInodes(pid, process, readSocketInodes(procFd, pid));
    }
    if (!process.inodes.isEmpty() && (full || process.name.isEmpty() || replacedImage))
        process.name = applicationName(procFd, pid);
    return true;
}

// Replaces the process's inode list, which must arrive sorted. The old list is needed to find the
// sockets it gave up, so it is overwritten last.
void SocketOwners::takeInodes(quint32 pid, Process &process, QVector<quint32> inodes)
{
    for (const quint32 inode : qAsConst(process.inodes)) {
        if (!std::binary_search(inodes.cbegin(), inodes.cend(), inode)) {
            auto owner = owners.find(inode);
            // A shared socket may be assigned to another pid, whose claim must survive.
            if (owner != owners.end() && owner.value() == pid)
                owners.erase(owner);
        }
    }
    // The first holder keeps a shared socket; a full rescan goes in pid order.
    for (const quint32 inode : qAsConst(inodes)) {
        if (!owners.contains(inode))
            owners.insert(inode, pid);
    }
    process.inodes = std::move(inodes);
}

// A shared socket loses its owner here even if another process still holds it. An unchanged holder
// does not claim it in a light scan, so resolve() can meet it as unexplained and start a full
// pass.
void SocketOwners::release(quint32 pid, const Process &process)
{
    for (const quint32 inode : process.inodes) {
        auto owner = owners.find(inode);
        if (owner != owners.end() && owner.value() == pid)
            owners.erase(owner);
    }
}

bool SocketOwners::hasUnexplainedSocket(const QVector<LinuxSocketTable::Row> &rows) const
{
    for (const LinuxSocketTable::Row &row : rows) {
        // Inode 0 marks a socket that no descriptor refers to, such as one in TIME_WAIT, so a
        // search for its holder would be pointless.
        if (row.inode != 0 && canSeeOwner(row.uid) && !owners.contains(row.inode)
            && !unownedAtLastFull.contains(row.inode))
            return true;
    }
    return false;
}

// Without root, other users' descriptor folders are normally unreadable. Their sockets must not
// trigger full rescans that cannot find the owner.
bool SocketOwners::canSeeOwner(quint32 uid) const
{
    return ownUid == 0 || uid == ownUid;
}
