#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/AtomicCounter.h"
#include "ObjectBase/Exception.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace KZ
{

class StringT;
class LRefCountedObject;
template <class T> class ConstRCPtr;
template <class T> class RCPtr;

class IStringable
{
public:
    virtual ~IStringable() = default;
    virtual StringT ToString() const = 0;
};

class IUndoable : public virtual IStringable
{
public:
    virtual KZRESULT Undo() = 0;
};

//==============================================================================
// Base (always virtual) of every reference-counted class. Objects are created
// with new, held by RCPtr/ConstRCPtr and delete themselves when the last
// counted reference goes.
//
// Cycles: an object that hands a counted reference to itself to something it
// owns (a child's back reference) calls AdjustContainedRefCount (+1), and -1
// when it takes it back. When a Release leaves only those contained
// references plus the one being released, RemoveContainedReferences runs
// first; overrides drop the back references and then call the base.
//
// Locking: the single owner may lock an object (SetLocked (true)); anybody
// who then takes a new reference gets a private copy made by CreateCopy.
class LRefCountedObject : public IUndoable
{
public:
    LRefCountedObject() noexcept;
    // A copy is a new object: its counters start at 0 and it is shareable.
    LRefCountedObject (const LRefCountedObject&) noexcept;
    // Always throws a Domain Error: counted objects are not assignable.
    LRefCountedObject& operator= (const LRefCountedObject&);
    ~LRefCountedObject() override;

    // Default: a text naming the dynamic class (encoded type name).
    StringT ToString() const override;
    // Default: throws a Logic Error.
    KZRESULT Undo() override;

    // Both return the new reference count; Release deletes the object at 0.
    virtual std::int32_t AddRef() noexcept;
    virtual std::int32_t Release();

    // A new reference, unless the count has reached 0 and the object is
    // being destroyed: for a registry that knows an object without holding a
    // reference and whose entry the object's destructor clears under the
    // registry's lock. Whether a reference was taken.
    bool TryAddRef() noexcept;

    // Default: 0 when no contained references are left and the count is 1,
    // otherwise an assertion and KZ_E_FAIL.
    virtual KZRESULT RemoveContainedReferences();

    // Default: throws a Logic Error. Overridden by classes that can be locked.
    virtual RCPtr<LRefCountedObject> CreateCopy() const;

    void AdjustContainedRefCount (int delta) noexcept
    {
        mCounts.fetch_add (static_cast<std::uint64_t> (static_cast<std::int64_t> (delta)) << 32);
    }

    // Locking an object that is shared throws a Runtime Error and changes nothing.
    void SetLocked (bool lock);
    bool IsShareable() const noexcept { return mShareable.load (std::memory_order_relaxed); }

    std::int32_t GetRefCount() const noexcept { return RefCountOf (mCounts.load()); }
    std::int32_t GetContainedRefCount() const noexcept { return ContainedCountOf (mCounts.load()); }

    // For tests: called by every Release once it has read the counts it
    // decides by, before it decides (null: none).
    typedef void (*ReleaseProbe) (const LRefCountedObject& object);
    static void SetReleaseProbeForTest (ReleaseProbe probe) noexcept;

    // The run-time type name of the dynamic class as the type information
    // stores it (encoded), without a leading '*'.
    const char* GetTypeName() const noexcept;

private:
    static std::int32_t RefCountOf (std::uint64_t counts) noexcept
    {
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (counts));
    }
    static std::int32_t ContainedCountOf (std::uint64_t counts) noexcept
    {
        return static_cast<std::int32_t> (static_cast<std::uint32_t> (counts >> 32));
    }

    // The reference count in the low half, the contained count in the high
    // half: one word, so Release reads both as they were at one instant.
    // Read apart, a reference dropped by another thread between the two
    // reads (its contained mark taken back just before) looks like the last
    // outside one going while the owner still holds the object.
    std::atomic<std::uint64_t> mCounts { 0 };
    AtomicCounter mReleaseGuard; // non-zero while Release runs RemoveContainedReferences
    std::atomic<bool> mShareable;
};

//==============================================================================
// Owning pointer to a const T; one plain pointer in size and layout (pointer
// arrays store the bare object pointers and read them as owning pointers).
template <class T>
class ConstRCPtr
{
public:
    typedef T ElementType;

    ConstRCPtr() noexcept : mObject (nullptr) {}
    ConstRCPtr (std::nullptr_t) noexcept : mObject (nullptr) {}
    ConstRCPtr (const T* object) : mObject (const_cast<T*> (object)) { AcquireOrRelease(); }
    ConstRCPtr (const ConstRCPtr& other) : mObject (other.mObject) { AcquireOrRelease(); }
    ConstRCPtr (ConstRCPtr&& other) noexcept : mObject (other.mObject) { other.mObject = nullptr; }

    // From a pointer of a related type: a plain conversion where one exists,
    // otherwise a dynamic cast that gives null for an object of another type.
    template <class U>
    ConstRCPtr (const ConstRCPtr<U>& other) : mObject (CastFrom (other.mObject))
    {
        AcquireOrRelease();
    }

    ~ConstRCPtr()
    {
        if (mObject != nullptr)
            mObject->Release();
    }

    ConstRCPtr& operator= (const ConstRCPtr& other)
    {
        Assign (other.mObject);
        return *this;
    }

    ConstRCPtr& operator= (ConstRCPtr&& other)
    {
        if (this != &other)
        {
            T* previous = mObject;
            mObject = other.mObject;
            other.mObject = nullptr;
            if (previous != nullptr)
                previous->Release();
        }
        return *this;
    }

    template <class U>
    ConstRCPtr& operator= (const ConstRCPtr<U>& other)
    {
        Assign (CastFrom (other.mObject));
        return *this;
    }

    ConstRCPtr& operator= (const T* object)
    {
        Assign (const_cast<T*> (object));
        return *this;
    }

    ConstRCPtr& operator= (std::nullptr_t)
    {
        Reset();
        return *this;
    }

    const T* Get() const noexcept { return mObject; }
    const T* operator->() const noexcept { return mObject; }
    const T& operator*() const noexcept { return *mObject; }
    explicit operator bool() const noexcept { return mObject != nullptr; }
    bool IsNull() const noexcept { return mObject == nullptr; }

    void Reset()
    {
        T* previous = mObject;
        mObject = nullptr;
        if (previous != nullptr)
            previous->Release();
    }

    // Counts a reference to the held object; a locked object is replaced by
    // a private copy.
    void Acquire()
    {
        if (mObject == nullptr)
            return;
        mObject->AddRef();
        if (! mObject->IsShareable())
            MakeUnique();
    }

    // Replaces a shared object by a private copy (copy-on-write). Throws a
    // Logic Error naming T when the copy is null or not a T; the pointer is
    // null then and the previous object has been released.
    void MakeUnique();

    // Gives up the held reference without releasing it (for containers that
    // keep bare object pointers); the pointer is null afterwards.
    T* Detach() noexcept
    {
        T* object = mObject;
        mObject = nullptr;
        return object;
    }

    // Takes over a reference that the caller already counted.
    void Attach (T* object)
    {
        T* previous = mObject;
        mObject = object;
        if (previous != nullptr)
            previous->Release();
    }

protected:
    // For constructors: a destructor does not run when they throw, so a
    // reference counted before the throw is given back here.
    void AcquireOrRelease()
    {
        try
        {
            Acquire();
        }
        catch (...)
        {
            Reset();
            throw;
        }
    }

    void Assign (T* object)
    {
        if (object == mObject)
            return;
        T* previous = mObject;
        mObject = object;
        Acquire();
        if (previous != nullptr)
            previous->Release();
    }

    template <class U>
    static T* CastFrom (U* object)
    {
        if constexpr (std::is_convertible<U*, T*>::value)
            return object;
        else
            return dynamic_cast<T*> (object);
    }

    T* mObject;

    template <class U> friend class ConstRCPtr;
    template <class U> friend class RCPtr;
};

// Owning pointer with non-const access to the same object.
template <class T>
class RCPtr : public ConstRCPtr<T>
{
    typedef ConstRCPtr<T> Base;

public:
    RCPtr() noexcept = default;
    RCPtr (std::nullptr_t) noexcept {}
    RCPtr (T* object) : Base (object) {}
    RCPtr (const RCPtr& other) : Base (other) {}
    RCPtr (RCPtr&& other) noexcept : Base (static_cast<Base&&> (other)) {}

    template <class U>
    RCPtr (const RCPtr<U>& other) : Base (other)
    {
    }

    RCPtr& operator= (const RCPtr& other)
    {
        Base::operator= (other);
        return *this;
    }

    RCPtr& operator= (RCPtr&& other)
    {
        Base::operator= (static_cast<Base&&> (other));
        return *this;
    }

    template <class U>
    RCPtr& operator= (const RCPtr<U>& other)
    {
        Base::operator= (other);
        return *this;
    }

    RCPtr& operator= (T* object)
    {
        Base::Assign (object);
        return *this;
    }

    RCPtr& operator= (std::nullptr_t)
    {
        Base::Reset();
        return *this;
    }

    T* Get() const noexcept { return this->mObject; }
    T* operator->() const noexcept { return this->mObject; }
    T& operator*() const noexcept { return *this->mObject; }
};

// Defined here: it needs RCPtr complete.
template <class T>
void ConstRCPtr<T>::MakeUnique()
{
    if (mObject == nullptr || mObject->GetRefCount() <= 1)
        return;

    {
        ConstRCPtr<T> copy;
        {
            RCPtr<LRefCountedObject> made = mObject->CreateCopy();
            copy.Assign (dynamic_cast<T*> (made.Get()));
        }
        if (copy.mObject != mObject)
        {
            T* previous = mObject;
            mObject = copy.mObject;
            Acquire();
            previous->Release();
        }
    }

    if (mObject == nullptr)
        ThrowAt (ExceptionKind::LogicError, typeid (T).name(), __FILE__, __LINE__);
}

static_assert (sizeof (RCPtr<LRefCountedObject>) == sizeof (void*), "owning pointers are one plain pointer");

template <class T, class U>
bool operator== (const ConstRCPtr<T>& a, const ConstRCPtr<U>& b) noexcept { return a.Get() == b.Get(); }
template <class T, class U>
bool operator!= (const ConstRCPtr<T>& a, const ConstRCPtr<U>& b) noexcept { return a.Get() != b.Get(); }
template <class T, class U>
bool operator< (const ConstRCPtr<T>& a, const ConstRCPtr<U>& b) noexcept { return a.Get() < b.Get(); }
template <class T>
bool operator== (const ConstRCPtr<T>& a, const T* b) noexcept { return a.Get() == b; }
template <class T>
bool operator!= (const ConstRCPtr<T>& a, const T* b) noexcept { return a.Get() != b; }
template <class T>
bool operator== (const ConstRCPtr<T>& a, std::nullptr_t) noexcept { return a.Get() == nullptr; }
template <class T>
bool operator!= (const ConstRCPtr<T>& a, std::nullptr_t) noexcept { return a.Get() != nullptr; }

} // namespace KZ
