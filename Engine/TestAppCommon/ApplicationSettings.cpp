/*
 * Keeps the registered settings object in an atomic pointer, so threads may set and read it
 * without a mutex.
 */
#include "TestAppCommon/ApplicationSettings.h"

#include <atomic>

namespace KZ
{

namespace
{
std::atomic<IApplicationSettings*> gApplicationSettings { nullptr };
}

void SetApplicationSettings (IApplicationSettings* settings) noexcept
{
    gApplicationSettings.store (settings);
}

IApplicationSettings* GetApplicationSettings() noexcept
{
    return gApplicationSettings.load();
}

} // namespace KZ
