#include "app/singleinstance.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

const char SingleInstance::SemaphoreKey[] = "ostrel_semaphore";
const char SingleInstance::SharedMemoryKey[] = "ostrel_sharedMem";

namespace {

// Windows keeps such objects per session. Unix keeps them per machine: there the key is
// qualified by the user's runtime folder, so each user's session has its one client.
QString sessionKey(const char *key)
{
#ifdef Q_OS_WIN
    return QString::fromLatin1(key);
#else
    const QString scope = qEnvironmentVariable("XDG_RUNTIME_DIR", QString::number(getuid()));
    return QString::fromLatin1(key) + QLatin1Char(':') + scope;
#endif
}

} // namespace

SingleInstance::SingleInstance()
    : semaphore(sessionKey(SemaphoreKey), 1)
    , sharedMemory(sessionKey(SharedMemoryKey))
{
    semaphore.acquire();
#ifndef Q_OS_WIN
    // A segment outlives a killed client on Unix. Attaching and detaching once removes it when no
    // process holds it any more; a running client keeps it attached, so it stays.
    {
        QSharedMemory stale(sessionKey(SharedMemoryKey));
        if (stale.attach())
            stale.detach();
    }
#endif
    if (sharedMemory.attach()) {
        otherRunning = true;
    } else {
        sharedMemory.create(1);
    }
    semaphore.release();
}
