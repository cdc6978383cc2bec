/*
 * Runs posted jobs in order on a single thread that the first post() starts. The mutex guards the
 * queue and the stopping flag, but a job runs outside it, so others can be queued meanwhile.
 */
#include "monitoring/scanworker.h"

ScanWorker::~ScanWorker()
{
    stop();
}

void ScanWorker::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!thread.joinable()) {
        stopping = false;
        thread = std::thread(&ScanWorker::run, this);
    }
    jobs.push_back(std::move(job));
    jobAdded.notify_one();
}

void ScanWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.clear();
        stopping = true;
        jobAdded.notify_one();
    }
    if (thread.joinable())
        thread.join();
}

void ScanWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            jobAdded.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Tested before the queue, so stopping wins over waiting jobs.
            if (stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job();
    }
}
