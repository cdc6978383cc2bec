#include "app/singleinstance.h"

const char SingleInstance::SemaphoreKey[] = "ostrel_semaphore";
const char SingleInstance::SharedMemoryKey[] = "ostrel_sharedMem";

SingleInstance::SingleInstance()
    : semaphore(QString::fromLatin1(SemaphoreKey), 1)
    , sharedMemory(QString::fromLatin1(SharedMemoryKey))
{
    semaphore.acquire();
#ifndef Q_OS_WIN
    // A segment outlives a killed client on Unix. Attaching and detaching once removes it when no
    // process holds it any more; a running client keeps it attached, so it stays.
    {
        QSharedMemory stale(QString::fromLatin1(SharedMemoryKey));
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
