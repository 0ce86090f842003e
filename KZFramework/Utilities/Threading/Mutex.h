#pragma once

#include <pthread.h>

namespace KZ
{

// The framework's one lock: a recursive POSIX mutex. A thread that holds it
// may lock it again and must unlock it as many times. No try-lock, no timed
// lock, no deadlock detection; lock order is the users' business.
class Mutex
{
public:
    Mutex() noexcept;
    // Must not be held by anyone at this point.
    virtual ~Mutex();

    Mutex (const Mutex&) = delete;
    Mutex& operator= (const Mutex&) = delete;

    void Lock() noexcept { pthread_mutex_lock (&mMutex); }
    void Unlock() noexcept { pthread_mutex_unlock (&mMutex); }

private:
    pthread_mutex_t mMutex;
};

// Holds a Mutex for the length of a scope (also when the scope is left by
// an exception or an early return). A null mutex is not locked.
class MutexLock
{
public:
    explicit MutexLock (Mutex* mutex) noexcept : mMutex (mutex)
    {
        if (mMutex != nullptr)
            mMutex->Lock();
    }

    explicit MutexLock (Mutex& mutex) noexcept : MutexLock (&mutex) {}

    ~MutexLock()
    {
        if (mMutex != nullptr)
            mMutex->Unlock();
    }

    MutexLock (const MutexLock&) = delete;
    MutexLock& operator= (const MutexLock&) = delete;

private:
    Mutex* mMutex;
};

} // namespace KZ
