#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include "monitoring/connectiontablereader.h"
#include "monitoring/sockettable_linux.h"

// Finds the process that holds each socket inode by reading a /proc tree, and remembers the
// owners across scans. A cached owner is trusted only while the same process lives (same pid and
// start time) and its descriptor table keeps its size; new and changed processes are rescanned.
// procfs gives each process its own /proc/PID/fd inode, so an unchanged inode and size spare
// reading /proc/PID/stat. Every process is rescanned on the first scan and whenever a socket
// turns up that no cached owner explains; every NameRefreshEvery scans the names of the processes
// that hold sockets are read again (a process that executes another program keeps its
// descriptors). A socket that several processes hold belongs to the lowest pid among them.
class SocketOwners
{
public:
    static constexpr int NameRefreshEvery = 10;

    explicit SocketOwners(const QString &procRoot);

    // Brings the cached processes up to date; needs no socket table.
    void refresh();
    // Rescans every process now.
    void rescanAll();
    bool lastRescanWasFull() const { return lastFull; }

    // The owner's pid, 0 when no readable process holds the inode.
    quint32 ownerOf(quint32 inode) const;
    // False for a socket that calls for a full rescan: it has an inode, this user could see its
    // owner, no cached process holds it and it was not ownerless at the last full rescan.
    bool explains(const LinuxSocketTable::Row &row) const;
    // After a full rescan: the table's sockets that no readable process holds.
    void setUnowned(const QVector<quint32> &inodes);

    // The processes that hold at least one socket: parent pid and application name.
    ProcessTable processTable() const;
    // Changes whenever the process under the pid, its name or its parent changes; 0 for no process.
    quint64 versionOf(quint32 pid) const;

private:
    struct Process
    {
        quint64 startTime = 0;
        quint32 parentPid = 0;
        QByteArray comm;
        quint64 fdFolderInode = 0;
        qint64 fdCount = -1;
        QString name;
        QVector<quint32> inodes; // sorted
        quint64 version = 0;
    };
    struct Owner
    {
        quint32 inode;
        quint32 pid;
    };

    struct Reading;

    void rescan(bool full, bool names = false);
    Reading read(int procFd, quint32 pid, bool full, bool names) const;
    void apply(quint32 pid, Reading &reading);
    void rebuildIndex();

    QByteArray procRoot;
    quint32 ownUid;
    quint32 ownPid;
    QHash<quint32, Process> processes;
    QVector<Owner> index; // by inode
    bool indexStale = false;
    QSet<quint32> unownedAtLastFull;
    int scansSinceNames = 0;
    bool lastFull = false;
    quint64 lastVersion = 0;
};
