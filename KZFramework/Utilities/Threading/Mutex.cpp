/*
 * Creates and destroys the recursive pthread mutex; the attributes object is needed only until
 * pthread_mutex_init has returned.
 */
#include "Utilities/Threading/Mutex.h"

namespace KZ
{

Mutex::Mutex() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init (&mMutex, &attributes);
    pthread_mutexattr_destroy (&attributes);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy (&mMutex);
}

} // namespace KZ
