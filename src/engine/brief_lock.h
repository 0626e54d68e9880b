#pragma once

#include <pthread.h>

#include <new>

namespace corvexa {

// A mutex for sections of a few instructions that several threads enter
// thousands of times a second. A thread that finds it taken tries again for a
// short while before it sleeps: going to sleep and being woken cost more than
// such a wait, most of all in a virtual machine, where the other thread may
// not run again for a while. Use with std::condition_variable_any.
class BriefLock {
public:
    BriefLock() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        const int rc = pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc != 0) throw std::bad_alloc();
    }
    ~BriefLock() { pthread_mutex_destroy(&mutex_); }
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace corvexa
