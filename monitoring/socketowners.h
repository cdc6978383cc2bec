#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include "monitoring/connectiontablereader.h"
#include "monitoring/linuxsockettable.h"

// Finds the process that holds each socket inode by reading a /proc tree, and remembers the
// owners across scans. A cached owner is trusted only while the same process lives (same pid and
// start time) and its descriptor table keeps its size; new and changed processes are rescanned.
// procfs gives each process its own /proc/PID/fd inode, so an unchanged inode and size spare
// reading /proc/PID/stat. Every process is rescanned on the first scan, every FullRescanEvery
// scans, and whenever a socket turns up that no cached owner explains.
class SocketOwners
{
public:
    static constexpr int FullRescanEvery = 10;

    explicit SocketOwners(const QString &procRoot);

    // Brings the cached processes up to date; needs no socket table, so it can run while the
    // table is read.
    void refresh();
    // Settles the owners of the table's sockets: a socket no cached owner explains (and whose
    // owner this user could see) makes every process be rescanned.
    void resolve(const QVector<LinuxSocketTable::Row> &rows);
    quint32 ownerOf(quint32 inode) const { return owners.value(inode); }
    // The processes that hold at least one socket: parent pid and application name.
    ProcessTable processTable() const;
    bool lastUpdateWasFull() const { return lastFull; }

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
    };

    void rescan(int procFd, bool full);
    bool refreshProcess(int procFd, quint32 pid, bool full);
    void takeInodes(quint32 pid, Process &process, QVector<quint32> inodes);
    void release(quint32 pid, const Process &process);
    bool hasUnexplainedSocket(const QVector<LinuxSocketTable::Row> &rows) const;
    bool canSeeOwner(quint32 uid) const;

    QByteArray procRoot;
    quint32 ownUid;
    QHash<quint32, Process> processes;
    QHash<quint32, quint32> owners;  // inode -> pid
    QSet<quint32> unownedAtLastFull; // inodes no readable process held at the last full rescan
    int scansSinceFull = 0;
    bool lastFull = false;
};
