#include "Utilities/Storage/Buffer.h"

#include <cstdlib>

namespace KZ
{

void* SystemAllocator::Malloc (std::size_t size) noexcept
{
    return std::malloc (size);
}

void* SystemAllocator::Calloc (std::size_t count, std::size_t size) noexcept
{
    return std::calloc (count, size);
}

void* SystemAllocator::Realloc (void* block, std::size_t size) noexcept
{
    return std::realloc (block, size);
}

void SystemAllocator::Free (void* block) noexcept
{
    std::free (block);
}

IAllocator& GetSystemAllocator() noexcept
{
    // Never destroyed: buffers in static objects may be freed after any
    // static destructor has run.
    static SystemAllocator* const allocator = new SystemAllocator();
    return *allocator;
}

} // namespace KZ
