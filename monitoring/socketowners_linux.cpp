/*
 * Assigns sockets to processes in two phases: read() collects what /proc says about each pid
 * without changing the cache, and apply() then merges the results on the calling thread. Lookups
 * by inode go through a sorted index, which rebuildIndex() derives from the cached processes
 * whenever a socket list has changed. refresh() does a light pass unless the cache is empty, while
 * rescanAll() reads everything. After a full pass, setUnowned() records the sockets left without a
 * holder, so that explains() stops asking for another one.
 */
#include "monitoring/socketowners_linux.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "monitoring/filedescriptor_linux.h"

// What a process's stat file says; outside the anonymous namespace, as SocketOwners::Reading holds one.
struct StatLine
{
    quint32 parentPid = 0;
    quint64 startTime = 0;
    QByteArray comm;
};

namespace {

// Reads a small file below the /proc root; -1 when it cannot be opened or read.
int readSmallFile(int procFd, const char *path, char *buffer, int size)
{
    FileDescriptor file(::openat(procFd, path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return -1;
    ssize_t n;
    do {
        // EINTR means a signal arrived before any data, so the call is repeated. A result of 0 is
        // an empty file, which callers treat like a failure.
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
    // The spare byte holds the terminator that the string functions below depend on.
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
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ')
            ++p;
        if (!*p)
            return false;
        // Parent pid and start time are fields 4 and 22, counted with the pid as 1 and the name as
        // 2. The loop has to step over the fields between them because their widths vary.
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

// Sorted because rescan() looks up cached pids in it by binary search. If the folder cannot be
// opened the list is empty, and rescan() then forgets every cached process.
QVector<quint32> listPids(int procFd)
{
    QVector<quint32> pids;
    DIR *dir = ::fdopendir(::openat(procFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        char *end;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*end == '\0' && entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.append(quint32(pid));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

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
        // A failed readlinkat gives -1 and is skipped here as well, as are links to files and
        // pipes. The length test comes first so that memcmp compares only bytes that were written.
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
    // Sorted and distinct lists let apply() detect a change by comparing vectors, whatever order
    // the folder was listed in.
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
    if (n > 0 && n < ssize_t(sizeof target)) {
        QByteArray executable(target, int(n));
        static const QByteArray deleted(" (deleted)");
        if (executable.endsWith(deleted))
            executable.chop(deleted.size());
        const QByteArray fileName = executable.mid(executable.lastIndexOf('/') + 1);
        if (!fileName.isEmpty())
            return QFile::decodeName(fileName);
    }
    // Reached when the exe link is unreadable, as it usually is for another user's process, or
    // absent, as for kernel threads. The file ends with a newline, hence the trimming.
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
    , ownPid(quint32(::getpid()))
{
}

// The counter reaches NameRefreshEvery on the tenth call and starts again from 0. An empty cache,
// as on the first scan, makes the pass full, and that reads the names anyway.
void SocketOwners::refresh()
{
    const bool names = ++scansSinceNames >= NameRefreshEvery;
    if (names)
        scansSinceNames = 0;
    rescan(processes.isEmpty(), names);
}

void SocketOwners::rescanAll()
{
    rescan(true);
}

quint64 SocketOwners::versionOf(quint32 pid) const
{
    const auto it = processes.constFind(pid);
    return it == processes.constEnd() ? 0 : it->version;
}

quint32 SocketOwners::ownerOf(quint32 inode) const
{
    // Finds the first entry whose inode is not below the wanted one. The index must be sorted with
    // one entry per inode, as rebuildIndex() leaves it.
    const auto it = std::lower_bound(index.cbegin(), index.cend(), inode,
                                     [](const Owner &owner, quint32 value) { return owner.inode < value; });
    return it != index.cend() && it->inode == inode ? it->pid : 0;
}

// The cheap tests come first, and the searches run only for sockets whose owner this user could
// see. Root skips the uid test, since it can see them all.
bool SocketOwners::explains(const LinuxSocketTable::Row &row) const
{
    return row.inode == 0 || (ownUid != 0 && row.uid != ownUid) || ownerOf(row.inode) != 0
        || unownedAtLastFull.contains(row.inode);
}

void SocketOwners::setUnowned(const QVector<quint32> &inodes)
{
    // Replaces the whole set, so inodes from an earlier full pass do not linger and hide a new
    // socket that reuses the number.
    unownedAtLastFull = QSet<quint32>(inodes.cbegin(), inodes.cend());
}

ProcessTable SocketOwners::processTable() const
{
    ProcessTable table;
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (!it->inodes.isEmpty())
            table.insert(it.key(), ProcessEntry{it->parentPid, it->name});
    }
    return table;
}

// What one process's /proc folder says, read without touching the cache so that two threads
// can read at once.
struct SocketOwners::Reading
{
    enum Outcome { Gone, Unchanged, Read } outcome = Gone;
    bool sameProcess = false;
    bool inodesRead = false;
    bool nameRead = false;
    StatLine stat;
    quint64 fdFolderInode = 0;
    qint64 fdCount = -1;
    QVector<quint32> inodes;
    QString name;
};

void SocketOwners::rescan(bool full, bool names)
{
    lastFull = full;
    FileDescriptor proc(::open(procRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QVector<quint32> pids = proc.fd < 0 ? QVector<quint32>() : listPids(proc.fd);
    for (auto it = processes.begin(); it != processes.end();) {
        if (std::binary_search(pids.cbegin(), pids.cend(), it.key())) {
            ++it;
        } else {
            // Checked before the entry is erased. A process without sockets has no index entries,
            // so its end leaves the index valid.
            indexStale = indexStale || !it->inodes.isEmpty();
            it = processes.erase(it);
        }
    }

    // A full rescan reads every descriptor of every process: two threads share the work.
    std::vector<Reading> readings(size_t(pids.size()));
    // Each call writes only its own range of readings and merely looks at the cache, so the two
    // threads share no changing data. The cache must stay untouched until both are done.
    const auto readRange = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            readings[size_t(i)] = read(proc.fd, pids.at(i), full, names);
    };
    const int half = pids.size() / 2;
    // A second thread is started from 64 processes on. With 101 pids, half is 50: this thread
    // takes positions 0 to 49 and the other 50 to 100.
    if (full && half >= 32) {
        std::thread secondHalf(readRange, half, pids.size());
        readRange(0, half);
        // The thread uses local variables by reference, and apply() changes the cache that it
        // reads, so it must have ended before the merge.
        secondHalf.join();
    } else {
        readRange(0, pids.size());
    }
    for (int i = 0; i < pids.size(); ++i)
        apply(pids.at(i), readings[size_t(i)]);
    if (indexStale)
        rebuildIndex();
}

SocketOwners::Reading SocketOwners::read(int procFd, quint32 pid, bool full, bool names) const
{
    Reading reading;
    struct stat fdFolder;
    if (!fdFolderStat(procFd, pid, fdFolder))
        return reading;
    reading.fdFolderInode = fdFolder.st_ino;
    // Taken before the descriptors are listed. If one is opened in between, the stored count is
    // already out of date and the next light pass reads the process again.
    reading.fdCount = fdFolder.st_size;
    // This process opens its netlink socket while it reads, so its own count says nothing.
    const bool self = pid == ownPid;
    const auto cached = processes.constFind(pid);
    const bool known = cached != processes.constEnd();
    // Executing another program can leave the descriptor count as it was, so the shortcut below
    // would keep the old name. On a name pass, known socket holders therefore do not take it.
    const bool nameDue = names && known && !cached->inodes.isEmpty();
    if (!full && !self && !nameDue && known && cached->fdFolderInode == reading.fdFolderInode
        && cached->fdCount == reading.fdCount) {
        reading.outcome = Reading::Unchanged;
        return reading;
    }
    if (!readStat(procFd, pid, reading.stat))
        return reading;
    reading.outcome = Reading::Read;
    // Another start time: another process under a pid that was in use.
    reading.sameProcess = known && cached->startTime == reading.stat.startTime;
    const bool replacedImage = reading.sameProcess && cached->comm != reading.stat.comm;
    // The order matters: cached is an end iterator for an unknown pid, and !sameProcess stops the
    // evaluation before cached->fdCount is reached.
    if (full || self || !reading.sameProcess || replacedImage || cached->fdCount != reading.fdCount) {
        reading.inodes = readSocketInodes(procFd, pid);
        reading.inodesRead = true;
    }
    // When the descriptors were not read, the process is known and unchanged in identity, so
    // cached is valid here and its old list still counts.
    const bool holdsSockets = reading.inodesRead ? !reading.inodes.isEmpty() : !cached->inodes.isEmpty();
    if (holdsSockets && (full || nameDue || !reading.sameProcess || replacedImage || cached->name.isEmpty())) {
        reading.name = applicationName(procFd, pid);
        reading.nameRead = true;
    }
    return reading;
}

void SocketOwners::apply(quint32 pid, Reading &reading)
{
    auto it = processes.find(pid);
    if (reading.outcome == Reading::Unchanged)
        return;
    if (reading.outcome == Reading::Gone || !reading.sameProcess) {
        if (it != processes.end()) {
            // Must be noted here. The replacement entry starts with no inodes, so if the new
            // process holds none either, the comparison further down finds no change and the old
            // sockets would stay in the index.
            indexStale = indexStale || !it->inodes.isEmpty();
            processes.erase(it);
        }
        if (reading.outcome == Reading::Gone)
            return;
        it = processes.insert(pid, Process());
    }
    Process &process = *it;
    // Compared before the fields are overwritten. A new entry has version 0 and so gets a number;
    // numbers come from one rising counter, so a reused pid does not repeat its predecessor's, and
    // 0 stays free for "no process".
    if (process.version == 0 || process.parentPid != reading.stat.parentPid
        || (reading.nameRead && process.name != reading.name))
        process.version = ++lastVersion;
    process.startTime = reading.stat.startTime;
    process.parentPid = reading.stat.parentPid;
    process.comm = reading.stat.comm;
    process.fdFolderInode = reading.fdFolderInode;
    process.fdCount = reading.fdCount;
    // A list that was not read leaves the cached one in place. An equal list does not mark the
    // index stale, which spares the rebuild on quiet scans.
    if (reading.inodesRead && reading.inodes != process.inodes) {
        process.inodes = std::move(reading.inodes);
        indexStale = true;
    }
    if (reading.nameRead)
        process.name = std::move(reading.name);
}

// Rebuilds from all cached lists, so a shared socket passes to its next holder when the first lets
// go, without reading /proc again.
void SocketOwners::rebuildIndex()
{
    int total = 0;
    for (const Process &process : qAsConst(processes))
        total += process.inodes.size();
    index = QVector<Owner>(); // a shrunken table gives its memory back
    index.reserve(total);
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        for (const quint32 inode : it->inodes)
            index.append(Owner{inode, it.key()});
    }
    // Sorting by pid within an inode makes the lowest pid come first, and unique keeps the first.
    // Inode 500 held by pids 20 and 10 becomes (500, 10), (500, 20), and just (500, 10) remains.
    std::sort(index.begin(), index.end(), [](const Owner &a, const Owner &b) {
        return a.inode < b.inode || (a.inode == b.inode && a.pid < b.pid);
    });
    index.erase(std::unique(index.begin(), index.end(),
                            [](const Owner &a, const Owner &b) { return a.inode == b.inode; }),
                index.end());
    indexStale = false;
}
