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
    return mRefCount.Increment();
}

std::int32_t LRefCountedObject::Release()
{
    const std::int32_t contained = mContainedRefCount.Get();
    // The reference going now is the last one not held by this object's own
    // children: let the children drop theirs first.
    if (mRefCount.Get() == contained + 1 && mReleaseGuard.Get() == 0)
    {
        if (contained > 0)
        {
            ReleaseGuardScope guard (mReleaseGuard);
            RemoveContainedReferences();
        }
        const std::int32_t count = mRefCount.Get();
        if (count != 1)
        {
            gDebugTracer.LogLine (1, "%s RefCount == %u after RemoveContainedReferences (ContainedRefCount == %u)",
                                  GetTypeName(), static_cast<unsigned> (count),
                                  static_cast<unsigned> (mContainedRefCount.Get()));
            KZ_ASSERT (false);
        }
    }

    const std::int32_t remaining = mRefCount.Decrement();
    if (remaining == 0)
        delete this;
    return remaining;
}

KZRESULT LRefCountedObject::RemoveContainedReferences()
{
    if (mContainedRefCount.Get() == 0 && mRefCount.Get() == 1)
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
    if (lock && mRefCount.Get() > 1)
        KZ_THROW_RUNTIME_ERROR (nullptr);
    mShareable.store (! lock, std::memory_order_relaxed);
}

const char* LRefCountedObject::GetTypeName() const noexcept
{
    const char* name = typeid (*this).name();
    return *name == '*' ? name + 1 : name;
}

} // namespace KZ
