#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/RefCountedObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KZ
{

//==============================================================================
// Where buffers get their memory. The allocator is a template parameter of
// the buffers, so a buffer type can be given another one (tests use one that
// fails or moves blocks).
class IAllocator
{
public:
    virtual ~IAllocator() = default;
    virtual void* Malloc (std::size_t size) noexcept = 0;
    virtual void* Calloc (std::size_t count, std::size_t size) noexcept = 0;
    virtual void* Realloc (void* block, std::size_t size) noexcept = 0;
    virtual void Free (void* block) noexcept = 0;
};

// Forwards to the C library.
class SystemAllocator : public IAllocator
{
public:
    void* Malloc (std::size_t size) noexcept override;
    void* Calloc (std::size_t count, std::size_t size) noexcept override;
    void* Realloc (void* block, std::size_t size) noexcept override;
    void Free (void* block) noexcept override;
};

IAllocator& GetSystemAllocator() noexcept;

typedef IAllocator& (*AllocatorGetter)() noexcept;

//==============================================================================
// A contiguous block of bytes with a size and a capacity.
//
// Allocate and Resize return the new size, or KZ_E_NOROOM when the memory
// cannot be had (or the size is above 0x7fffffff); the buffer is then
// unchanged, old block and contents included.
class IBuffer
{
public:
    virtual ~IBuffer() = default;

    virtual std::uint32_t GetSize() const noexcept = 0;
    // Sets the size without keeping the contents; 0 frees the block.
    virtual KZRESULT Allocate (std::uint32_t size) = 0;
    // Sets the size keeping the first min (old size, size) bytes.
    virtual KZRESULT Resize (std::uint32_t size) = 0;
    // length < 0: up to the end. KZ_E_INVALIDARG when outside the size.
    virtual KZRESULT Fill (std::uint8_t value, std::uint32_t offset, std::int32_t length) = 0;
    // offset in bytes, count in 16-bit units; count < 0: up to the end.
    virtual KZRESULT Fill16 (std::uint16_t value, std::uint32_t offset, std::int32_t count) = 0;
    // For alignments above 8 this includes the alignment - 1 reserved bytes.
    virtual std::uint32_t GetCapacity() const noexcept = 0;
    virtual void* GetData() noexcept = 0;
    virtual const void* GetData() const noexcept = 0;
};

// The largest size a buffer takes: sizes are reported through KZRESULT.
constexpr std::uint32_t kMaxBufferSize = 0x7fffffffu;

//==============================================================================
// The buffer with its growth rule fixed by the template parameters:
//   G  growth granularity in bytes (capacities are multiples of it)
//   S  slack in bytes (spare capacity that may stay allocated after a shrink)
//   A  alignment of the data in bytes (above 8, A - 1 extra bytes are
//      allocated and the data starts at the first multiple of A)
//   TPtr  the pointer type the data is seen through
template <std::uint32_t G, std::uint32_t S, std::uint32_t A, class TPtr, AllocatorGetter GetAllocator = &GetSystemAllocator>
class BufferT : public virtual IBuffer
{
    static_assert (G >= 1, "granularity of at least one byte");
    static_assert (A >= 1 && (A & (A - 1)) == 0, "alignment is a power of two");
    static_assert (std::is_pointer<TPtr>::value, "TPtr is a pointer type");

public:
    typedef TPtr PointerType;
    typedef typename std::remove_pointer<TPtr>::type ElementType;

    // When initialCapacity exceeds initialSize, exactly that many bytes are
    // allocated first (not rounded to G); then Resize (initialSize).
    explicit BufferT (std::uint32_t initialSize = 0, std::uint32_t initialCapacity = 0, bool zeroFill = false)
    {
        if (initialCapacity > initialSize && initialCapacity <= kMaxBufferSize)
            Reserve (initialCapacity);
        if (Resize (initialSize) > 0 && zeroFill)
            std::memset (BlockBytes(), 0, mSize);
    }

    BufferT (const BufferT& other) : IBuffer()
    {
        if (other.mSize > 0 && Allocate (other.mSize) > 0)
            std::memcpy (BlockBytes(), other.BlockBytes(), mSize);
    }

    BufferT& operator= (const BufferT& other)
    {
        if (this != &other && Allocate (other.mSize) > 0)
            std::memcpy (BlockBytes(), other.BlockBytes(), mSize);
        return *this;
    }

    ~BufferT() override
    {
        if (mBlock != nullptr)
            GetAllocator().Free (mBlock);
    }

    std::uint32_t GetSize() const noexcept override { return mSize; }
    std::uint32_t GetCapacity() const noexcept override { return mCapacity; }
    void* GetData() noexcept override { return mData; }
    const void* GetData() const noexcept override { return mData; }

    TPtr GetTypedData() noexcept { return mData; }
    const ElementType* GetTypedData() const noexcept { return mData; }

    KZRESULT Allocate (std::uint32_t size) override
    {
        if (size > kMaxBufferSize)
            return KZ_E_NOROOM;

        if (size == 0)
        {
            FreeBlock();
            return 0;
        }

        const std::uint64_t capacity = CapacityFor (size);
        if (capacity != mCapacity)
        {
            if (capacity > 0xffffffffu)
                return KZ_E_NOROOM;
            void* block = GetAllocator().Malloc (static_cast<std::size_t> (capacity));
            if (block == nullptr)
                return KZ_E_NOROOM;
            FreeBlock();
            SetBlock (block, static_cast<std::uint32_t> (capacity));
        }
        mSize = size;
        return static_cast<KZRESULT> (size);
    }

    KZRESULT Resize (std::uint32_t size) override
    {
        if (size > kMaxBufferSize)
            return KZ_E_NOROOM;

        if (mCapacity == 0)
            return Allocate (size);

        if constexpr (A <= 8)
        {
            const std::uint32_t slack = std::max (S, G - 1);
            if (mCapacity < size || mCapacity - size > slack)
            {
                const std::uint64_t capacity = CapacityFor (size);
                if (capacity == 0)
                {
                    FreeBlock();
                    return 0;
                }
                if (capacity > 0xffffffffu)
                    return KZ_E_NOROOM;
                void* block = GetAllocator().Realloc (mBlock, static_cast<std::size_t> (capacity));
                if (block == nullptr)
                    return KZ_E_NOROOM;
                SetBlock (block, static_cast<std::uint32_t> (capacity));
            }
        }
        else
        {
            const std::uint64_t capacity = CapacityFor (size);
            if (capacity == 0)
            {
                FreeBlock();
                return 0;
            }
            if (capacity != mCapacity)
            {
                if (capacity > 0xffffffffu)
                    return KZ_E_NOROOM;
                const std::size_t oldOffset = static_cast<std::size_t> (BlockBytes() - static_cast<char*> (mBlock));
                const std::uint32_t kept = std::min (mSize, size);
                void* block = GetAllocator().Realloc (mBlock, static_cast<std::size_t> (capacity));
                if (block == nullptr)
                    return KZ_E_NOROOM;
                SetBlock (block, static_cast<std::uint32_t> (capacity));
                // realloc keeps the bytes at their offset from the block start;
                // the new block may want the data at another offset.
                char* newData = BlockBytes();
                char* oldData = static_cast<char*> (block) + oldOffset;
                if (newData != oldData && kept > 0)
                    std::memmove (newData, oldData, kept);
            }
        }

        mSize = size;
        return static_cast<KZRESULT> (size);
    }

    KZRESULT Fill (std::uint8_t value, std::uint32_t offset, std::int32_t length) override
    {
        std::uint32_t count;
        if (! GetFillRange (offset, length, count))
            return KZ_E_INVALIDARG;
        if (count > 0)
            std::memset (BlockBytes() + offset, value, count);
        return KZ_OK;
    }

    KZRESULT Fill16 (std::uint16_t value, std::uint32_t offset, std::int32_t count) override
    {
        std::uint32_t bytes;
        if (! GetFillRange (offset, count < 0 ? -1 : 2 * static_cast<std::int64_t> (count), bytes))
            return KZ_E_INVALIDARG;
        if (count < 0)
            KZ_ASSERT ((bytes & 1u) == 0); // the odd last byte is left alone
        char* out = BlockBytes() + offset;
        for (std::uint32_t i = 0; i < bytes / 2; ++i)
            std::memcpy (out + 2 * i, &value, 2);
        return KZ_OK;
    }

    // The element at a byte offset; null, with an assertion, when the element
    // does not lie inside the size.
    const ElementType* GetElementAt (std::uint32_t offset) const noexcept
    {
        if (static_cast<std::uint64_t> (offset) + sizeof (ElementType) > mSize)
        {
            KZ_ASSERT (false);
            return nullptr;
        }
        return reinterpret_cast<const ElementType*> (BlockBytes() + offset);
    }

    ElementType* GetElementAt (std::uint32_t offset) noexcept
    {
        return const_cast<ElementType*> (static_cast<const BufferT&> (*this).GetElementAt (offset));
    }

    // The capacity needed for size bytes: rounded up to G, plus A - 1 above 8.
    static constexpr std::uint64_t CapacityFor (std::uint32_t size) noexcept
    {
        const std::uint64_t rounded = (static_cast<std::uint64_t> (size) + G - 1) / G * G;
        return A > 8 && rounded > 0 ? rounded + A - 1 : rounded;
    }

private:
    // The bytes from offset that a fill of length bytes covers (length < 0:
    // up to the end); false, with an assertion, when they lie outside the size.
    bool GetFillRange (std::uint32_t offset, std::int64_t length, std::uint32_t& bytes) const noexcept
    {
        const bool inside = length < 0 ? offset <= mSize
                                       : static_cast<std::uint64_t> (offset) + static_cast<std::uint64_t> (length) <= mSize;
        KZ_ASSERT (inside);
        if (! inside)
            return false;
        bytes = length < 0 ? mSize - offset : static_cast<std::uint32_t> (length);
        return true;
    }

    char* BlockBytes() noexcept { return reinterpret_cast<char*> (mData); }
    const char* BlockBytes() const noexcept { return reinterpret_cast<const char*> (mData); }

    void Reserve (std::uint32_t capacity)
    {
        const std::uint64_t bytes = A > 8 ? static_cast<std::uint64_t> (capacity) + A - 1 : capacity;
        if (bytes > 0xffffffffu)
            return;
        if (void* block = GetAllocator().Malloc (static_cast<std::size_t> (bytes)))
            SetBlock (block, static_cast<std::uint32_t> (bytes));
    }

    void SetBlock (void* block, std::uint32_t capacity) noexcept
    {
        mBlock = block;
        mCapacity = capacity;
        std::uintptr_t address = reinterpret_cast<std::uintptr_t> (block);
        if constexpr (A > 8)
            address += (A - (address % A)) % A;
        mData = reinterpret_cast<TPtr> (address);
    }

    void FreeBlock() noexcept
    {
        if (mBlock != nullptr)
            GetAllocator().Free (mBlock);
        mData = nullptr;
        mSize = 0;
        mBlock = nullptr;
        mCapacity = 0;
    }

    TPtr mData = nullptr;
    std::uint32_t mSize = 0;
    void* mBlock = nullptr;
    std::uint32_t mCapacity = 0;
};

//==============================================================================
// A reference-counted buffer that can be shared and copied on write.
class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject
{
public:
    // A new buffer of the same kind and size holding the same bytes; null
    // when the memory cannot be had.
    RCPtr<LRefCountedObject> CreateCopy() const override = 0;

    // A new zero-filled buffer of newSize bytes holding this buffer's bytes
    // from offset on, as many as fit; null when the memory cannot be had.
    virtual RCPtr<LIBuffer> CreateResizedCopy (std::uint32_t newSize, std::uint32_t offset) const = 0;
};

template <std::uint32_t G, std::uint32_t S, std::uint32_t A, class TPtr, AllocatorGetter GetAllocator = &GetSystemAllocator>
class LBufferT : public BufferT<G, S, A, TPtr, GetAllocator>, public LIBuffer
{
    typedef BufferT<G, S, A, TPtr, GetAllocator> Storage;

public:
    explicit LBufferT (std::uint32_t initialSize = 0, std::uint32_t initialCapacity = 0, bool zeroFill = false)
        : Storage (initialSize, initialCapacity, zeroFill)
    {
    }

    // The copy has its own counters (see LRefCountedObject) and its own bytes.
    LBufferT (const LBufferT&) = default;

    RCPtr<LRefCountedObject> CreateCopy() const override
    {
        const std::uint32_t size = this->GetSize();
        RCPtr<LBufferT> copy (new LBufferT (size));
        if (copy->GetSize() != size)
            return nullptr;
        if (size > 0)
            std::memcpy (copy->GetData(), this->GetData(), size);
        return copy;
    }

    RCPtr<LIBuffer> CreateResizedCopy (std::uint32_t newSize, std::uint32_t offset) const override
    {
        RCPtr<LBufferT> copy (new LBufferT (newSize, 0, true));
        if (copy->GetSize() != newSize)
            return nullptr;
        const std::uint32_t size = this->GetSize();
        if (offset < size)
        {
            const std::uint32_t count = std::min (size - offset, newSize);
            if (count > 0)
                std::memcpy (copy->GetData(), static_cast<const char*> (this->GetData()) + offset, count);
        }
        return copy;
    }
};

} // namespace KZ
