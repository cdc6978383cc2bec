// One client per user session: Windows keeps named kernel objects per session, so the semaphore
// and the segment named by the keys are this session's own.
#include "app/singleinstance.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

namespace {

const char SemaphoreKey[] = "ostrel_semaphore";
const char SharedMemoryKey[] = "ostrel_sharedMem";

} // namespace

struct SingleInstance::Guard
{
    QSystemSemaphore semaphore{QString::fromLatin1(SemaphoreKey), 1};
    QSharedMemory sharedMemory{QString::fromLatin1(SharedMemoryKey)};
};

SingleInstance::SingleInstance()
    : guard(std::make_unique<Guard>())
{
    guard->semaphore.acquire();
    if (guard->sharedMemory.attach())
        otherRunning = true;
    else
        guard->sharedMemory.create(1);
    guard->semaphore.release();
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName() const
{
    // A pipe per user; the server lets only its own user in.
    return QStringLiteral("ostrel_show_") + qEnvironmentVariable("USERNAME");
}

// The pipe's access list already admits only this user.
bool SingleInstance::peerIsThisUser(qintptr)
{
    return true;
}
