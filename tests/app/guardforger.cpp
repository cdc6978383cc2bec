// What another local user can do against a user's one-client guard: make the machine-wide objects
// a guard on a predictable key would use (a shared-memory segment that says "running", a
// semaphore held at 0), and plant the folder a guard in the shared temporary folder would use.
// Holds them until SIGTERM, then removes what it made.
//   guardforger RUNTIME_DIR VICTIM_UID
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSharedMemory>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file whose inode names a System V key, as Qt derives it from a key text.
QString keyFile(const QString &prefix, const QString &key)
{
    QString letters;
    for (const QChar c : key) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            letters += c;
    }
    return QDir::tempPath() + QLatin1Char('/') + prefix + letters
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

key_t plantKey(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR, 0666);
    if (fd >= 0)
        ::close(fd);
    return ::ftok(QFile::encodeName(path).constData(), 'Q');
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString runtime = QString::fromLocal8Bit(argv[1]);
    const QString victimUid = QString::fromLatin1(argv[2]);
    ::umask(0);

    const QString memoryFile = QSharedMemory(QStringLiteral("ostrel_sharedMem:") + runtime).nativeKey();
    const int memory = ::shmget(plantKey(memoryFile), 1, IPC_CREAT | 0666);
    const QString semaphoreFile = keyFile(QStringLiteral("qipc_systemsem_"), QStringLiteral("ostrel_semaphore:") + runtime);
    const int semaphore = ::semget(plantKey(semaphoreFile), 1, IPC_CREAT | 0666);
    if (semaphore >= 0)
        ::semctl(semaphore, 0, SETVAL, 0);

    // The runtime folder is the victim's; the temporary folder is everyone's.
    const QString planted = QDir::tempPath() + QStringLiteral("/ostrel-") + victimUid;
    QDir().mkpath(planted);
    ::chmod(QFile::encodeName(planted).constData(), 0777);
    for (const QString &folder : {runtime + QStringLiteral("/ostrel"), planted}) {
        QDir().mkpath(folder);
        const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/instance.lock")).constData(), O_CREAT | O_RDWR, 0666);
        if (lock >= 0)
            ::flock(lock, LOCK_EX | LOCK_NB);
    }
    std::printf("forged: memory %d, semaphore %d\n", memory, semaphore);
    std::fflush(stdout);

    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    int received = 0;
    sigwait(&term, &received);

    if (memory >= 0)
        ::shmctl(memory, IPC_RMID, nullptr);
    if (semaphore >= 0)
        ::semctl(semaphore, 0, IPC_RMID);
    QFile::remove(memoryFile);
    QFile::remove(semaphoreFile);
    QDir(planted).removeRecursively();
    return 0;
}
