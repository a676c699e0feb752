#include "file_io.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

namespace zema {

struct BackgroundFlush::Thread {
    BackgroundFlush* owner = nullptr;
    pthread_t id{};
    sem_t work{};     // posted for each flush, and once more to end the thread
    sem_t finished{}; // posted when a flush is made
    bool ending = false;

    // The semaphores order the owner's fields between the two threads.
    static void* run(void* self)
    {
        Thread& thread = *static_cast<Thread*>(self);
        for (;;) {
            wait_for(thread.work);
            if (thread.ending) {
                return nullptr;
            }
            thread.owner->error_ = flush_all_to_disk(thread.owner->files_);
            sem_post(&thread.finished);
        }
    }

    static void wait_for(sem_t& semaphore)
    {
        while (sem_wait(&semaphore) != 0 && errno == EINTR) {
        }
    }

    // The new thread takes the mask of the one that starts it: with every
    // signal blocked there, a signal sent to the process goes to the run's
    // thread, whose handler cleans up.
    bool start()
    {
        if (sem_init(&work, 0, 0) != 0) {
            return false;
        }
        if (sem_init(&finished, 0, 0) != 0) {
            sem_destroy(&work);
            return false;
        }
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        const int created = pthread_create(&id, nullptr, run, this);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (created != 0) {
            sem_destroy(&work);
            sem_destroy(&finished);
            return false;
        }
        return true;
    }
};

BackgroundFlush::BackgroundFlush() = default;

BackgroundFlush::~BackgroundFlush()
{
    if (!thread_) {
        return;
    }
    wait();
    thread_->ending = true;
    sem_post(&thread_->work);
    pthread_join(thread_->id, nullptr);
    sem_destroy(&thread_->work);
    sem_destroy(&thread_->finished);
}

void BackgroundFlush::start(std::span<const SystemFile> files)
{
    files_ = files;
    started_ = true;
    if (!thread_ && !no_thread_) {
        thread_.reset(new (std::nothrow) Thread);
        if (thread_) {
            thread_->owner = this;
        }
        if (!thread_ || !thread_->start()) {
            thread_.reset();
            no_thread_ = true;
        }
    }
    if (!thread_) {
        error_ = flush_all_to_disk(files);
        return;
    }
    sem_post(&thread_->work);
}

std::error_code BackgroundFlush::wait()
{
    if (!started_) {
        return {};
    }
    started_ = false;
    if (thread_) {
        Thread::wait_for(thread_->finished);
    }
    return error_;
}

std::error_code BackgroundFlush::flush(std::span<const SystemFile> files)
{
    if (!thread_) {
        return flush_all_to_disk(files);
    }
    start(files);
    return wait();
}

} // namespace zema
