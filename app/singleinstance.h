#pragma once

#include <QSharedMemory>
#include <QSystemSemaphore>

// Makes sure one client runs per user session. The segment lives as long as this object.
class SingleInstance
{
public:
    static const char SemaphoreKey[];
    static const char SharedMemoryKey[];

    SingleInstance();

    bool anotherIsRunning() const { return otherRunning; }

private:
    QSystemSemaphore semaphore;
    QSharedMemory sharedMemory;
    bool otherRunning = false;
};
