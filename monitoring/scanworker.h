#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one after another on one thread of its own, started with the first job.
class ScanWorker
{
public:
    ScanWorker() = default;
    ~ScanWorker();
    ScanWorker(const ScanWorker &) = delete;
    ScanWorker &operator=(const ScanWorker &) = delete;

    void post(std::function<void()> job);
    // Drops the jobs not started yet, waits for the running one and ends the thread.
    void stop();

private:
    void run();

    std::mutex mutex;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};
