/*
 * Reference counting for heap objects that delete themselves when the last counted reference goes.
 * AddRef, TryAddRef and Release work on a single atomic word, so the reference count and the
 * contained count can be judged together. When only the object's own children still refer to it,
 * Release first has them drop those references through RemoveContainedReferences, then subtracts
 * its own. Undo, CreateCopy and assignment throw here, so a class that needs Undo or CreateCopy
 * must override it.
 */
#include "ObjectBase/RefCountedObject.h"

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

namespace
{

// Keeps the re-entry guard raised while RemoveContainedReferences runs, also
// when it throws.
class ReleaseGuardScope
{
public:
    explicit ReleaseGuardScope (AtomicCounter& guard) noexcept : mGuard (guard) { mGuard.Increment(); }
    ~ReleaseGuardScope() { mGuard.Decrement(); }

    ReleaseGuardScope (const ReleaseGuardScope&) = delete;
    ReleaseGuardScope& operator= (const ReleaseGuardScope&) = delete;

private:
    AtomicCounter& mGuard;
};

std::atomic<LRefCountedObject::ReleaseProbe> gReleaseProbe { nullptr };

} // namespace

LRefCountedObject::LRefCountedObject() noexcept : mShareable (true) {}

LRefCountedObject::LRefCountedObject (const LRefCountedObject&) noexcept : IStringable(), IUndoable(), mShareable (true)
{
}

LRefCountedObject& LRefCountedObject::operator= (const LRefCountedObject&)
{
    KZ_THROW_DOMAIN_ERROR ("Invalid Assignment of RefCountedObject");
}

LRefCountedObject::~LRefCountedObject() = default;

StringT LRefCountedObject::ToString() const
{
    StringT text ("LRefCountedObject::ToString() not overridden. Returning TypeName: ");
    text.Append (StringT (GetTypeName()));
    return text;
}

KZRESULT LRefCountedObject::Undo()
{
    KZ_THROW_LOGIC_ERROR ("Undo() not implemented for RefCountedObject");
}

std::int32_t LRefCountedObject::AddRef() noexcept
{
    // fetch_add returns the word before the addition, so 1 is added again to report the new count.
    return RefCountOf (mCounts.fetch_add (1) + 1);
}

bool LRefCountedObject::TryAddRef() noexcept
{
    std::uint64_t counts = mCounts.load();
    // A failed exchange reloads counts, so each retry tests for 0 again and an object already
    // being destroyed is not revived.
    while (RefCountOf (counts) != 0)
        if (mCounts.compare_exchange_weak (counts, counts + 1))
            return true;
    return false;
}

void LRefCountedObject::SetReleaseProbeForTest (ReleaseProbe probe) noexcept
{
    gReleaseProbe.store (probe);
}

std::int32_t LRefCountedObject::Release()
{
    // Both counts from one read: contained references are marked after they
    // are taken and unmarked before they are dropped, so at any one instant
    // an owner's reference keeps the count above contained + 1.
    const std::uint64_t counts = mCounts.load();
    // With 3 references of which 2 are contained, 3 == 2 + 1 holds and the children are asked to
    // let go; with 4 references an outside owner remains and only the subtraction below happens.
    const std::int32_t contained = ContainedCountOf (counts);
    if (const ReleaseProbe probe = gReleaseProbe.load (std::memory_order_relaxed))
        probe (*this);
    // The reference going now is the last one not held by this object's own
    // children: let the children drop theirs first.
    if (RefCountOf (counts) == contained + 1 && mReleaseGuard.Get() == 0)
    {
        if (contained > 0)
        {
            // Back references dropped by the children come through Release of this same object;
            // the raised guard sends those nested calls straight to the subtraction.
            ReleaseGuardScope guard (mReleaseGuard);
            RemoveContainedReferences();
        }
        const std::int32_t count = GetRefCount();
        if (count != 1)
        {
            gDebugTracer.LogLine (1, "%s RefCount == %u after RemoveContainedReferences (ContainedRefCount == %u)",
                                  GetTypeName(), static_cast<unsigned> (count),
                                  static_cast<unsigned> (GetContainedRefCount()));
            KZ_ASSERT (false);
        }
    }

    const std::int32_t remaining = RefCountOf (mCounts.fetch_sub (1) - 1);
    if (remaining == 0)
        delete this;
    return remaining;
}

KZRESULT LRefCountedObject::RemoveContainedReferences()
{
    const std::uint64_t counts = mCounts.load();
    if (ContainedCountOf (counts) == 0 && RefCountOf (counts) == 1)
        return KZ_OK;
    KZ_ASSERT (false);
    return KZ_E_FAIL;
}

RCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const
{
    KZ_THROW_LOGIC_ERROR ("CreateCopy() not implemented for RefCountedObject");
}

void LRefCountedObject::SetLocked (bool lock)
{
    // Counts of 0 and 1 both pass, and unlocking is accepted whatever the count.
    if (lock && GetRefCount() > 1)
        KZ_THROW_RUNTIME_ERROR (nullptr);
    mShareable.store (! lock, std::memory_order_relaxed);
}

const char* LRefCountedObject::GetTypeName() const noexcept
{
    const char* name = typeid (*this).name();
    return *name == '*' ? name + 1 : name;
}

} // namespace KZ
