// Replaces the global operator new of the audio test program with one that
// counts per thread, so that tests can show that the streaming paths
// allocate nothing.
#include "AllocationHook.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t tAllocations = 0;

void* Allocate (std::size_t size)
{
    ++tAllocations;
    if (void* block = std::malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
} // namespace

std::size_t KZTest::AllocationsOnThisThread() noexcept
{
    return tAllocations;
}

void* operator new (std::size_t size) { return Allocate (size); }
void* operator new[] (std::size_t size) { return Allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++tAllocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++tAllocations;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* block) noexcept { std::free (block); }
void operator delete[] (void* block) noexcept { std::free (block); }
void operator delete (void* block, std::size_t) noexcept { std::free (block); }
void operator delete[] (void* block, std::size_t) noexcept { std::free (block); }
