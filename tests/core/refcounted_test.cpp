/*
 * Exercises intrusive reference counting: the smart pointers RCPtr and ConstRCPtr, the base
 * LRefCountedObject and its AtomicCounter. Fixture objects write their end into a Tally that
 * outlives them, so a test can still read what happened after the object is gone. Probe and its
 * subclasses cover sharing, locking and copying, while Parent and Child form a cycle of counted
 * references that the parent has to break when its last outside pointer goes.
 */
#include "ObjectBase/AtomicCounter.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// Counts how objects of the fixture classes end.
struct Tally
{
    // Both counters belong to the test, not to the object, and objects may share one tally: two
    // children with the same tally give 2.
    int destroyed = 0;
    int removeCalls = 0;
    KZRESULT removeResult = 12345;
};

class Probe : public virtual LRefCountedObject
{
public:
    explicit Probe (Tally* tally, int value = 0) : mTally (tally), mValue (value) {}
    // Names the base because a hand-written copy constructor would otherwise default-construct it.
    // The copy shares the tally, so its end is counted too.
    Probe (const Probe& other) : LRefCountedObject (other), mTally (other.mTally), mValue (other.mValue) {}
    ~Probe() override { ++mTally->destroyed; }

    int GetValue() const { return mValue; }

private:
    Tally* mTally;
    int mValue;
};

// Can be locked: taking a locked one makes a copy.
class CopyableProbe : public Probe
{
public:
    using Probe::Probe;
    RCPtr<LRefCountedObject> CreateCopy() const override { return new CopyableProbe (*this); }
};

// Its copy is of another class.
class WrongCopyProbe : public Probe
{
public:
    using Probe::Probe;
    // A plain base object cannot be cast to WrongCopyProbe, which is what makes MakeUnique fail on
    // it.
    RCPtr<LRefCountedObject> CreateCopy() const override { return new LRefCountedObject(); }
};

class Parent;

class Child : public virtual LRefCountedObject
{
public:
    Child (Tally* tally, Parent* parent);
    ~Child() override { ++mTally->destroyed; }

    RCPtr<Parent> mParent; // counted back reference

private:
    Tally* mTally;
};

class Parent : public virtual LRefCountedObject
{
public:
    Parent (Tally* tally, bool dropsBackReferences) : mTally (tally), mDropsBackReferences (dropsBackReferences) {}
    ~Parent() override { ++mTally->destroyed; }

    // The new child's mParent raises the reference count, and the adjustment then records that
    // reference as contained. The two steps belong together: reference count minus contained count
    // must equal the number of outside pointers. With one outside pointer and two children the
    // counts are 3 and 2.
    void AddChild (Tally* childTally)
    {
        mChildren.push_back (new Child (childTally, this));
        AdjustContainedRefCount (+1);
    }

    // Runs while the last outside reference is still counted. Clearing the back references takes
    // counts of 3 and 2 to 1 and 0, and the base then returns KZ_OK. If they are left in place,
    // the base finds them and returns KZ_E_FAIL.
    KZRESULT RemoveContainedReferences() override
    {
        ++mTally->removeCalls;
        if (mDropsBackReferences)
        {
            for (RCPtr<Child>& child : mChildren)
            {
                child->mParent = nullptr;
                // Goes with the line above: each back reference given up must leave both counts.
                AdjustContainedRefCount (-1);
            }
        }
        // Kept in the tally because the parent may be deleted before the test looks at the result.
        mTally->removeResult = LRefCountedObject::RemoveContainedReferences();
        return mTally->removeResult;
    }

    std::vector<RCPtr<Child>> mChildren;

private:
    Tally* mTally;
    // False leaves the cycle standing, to reach the base's failure path.
    bool mDropsBackReferences;
};

// Defined after Parent because counting a reference through mParent needs the complete class.
Child::Child (Tally* tally, Parent* parent) : mParent (parent), mTally (tally) {}

} // namespace

TEST (RefCounting, OnePointerOwnsANewObject)
{
    Tally tally;
    {
        Probe* raw = new Probe (&tally);
        // A new object starts at 0, and the first pointer to take it brings the count to 1.
        EXPECT_EQ (0, raw->GetRefCount());
        RCPtr<Probe> p (raw);
        EXPECT_EQ (1, p->GetRefCount());
        EXPECT_TRUE (p->IsShareable());
        {
            RCPtr<Probe> q (p);
            ConstRCPtr<Probe> r (q);
            // Pointers to const count in the same counter: p, q and r make 3.
            EXPECT_EQ (3, p->GetRefCount());
        }
        EXPECT_EQ (1, p->GetRefCount());
        EXPECT_EQ (0, tally.destroyed);
    }
    EXPECT_EQ (1, tally.destroyed);
    EXPECT_EQ (0, tally.removeCalls);
}

TEST (RefCounting, LastReleaseWithoutContainedReferencesDeletesAtOnce)
{
    Tally tally;
    // Counted by hand, so the return values of AddRef and Release can be seen. After the Release
    // the object is gone, and only the tally may be read.
    Parent* parent = new Parent (&tally, true);
    EXPECT_EQ (1, parent->AddRef());
    EXPECT_EQ (0, parent->Release());
    EXPECT_EQ (1, tally.destroyed);
    EXPECT_EQ (0, tally.removeCalls);
}

TEST (RefCounting, ParentWithCountedBackReferencesIsDeletedWithItsLastOutsidePointer)
{
    Tally parentTally;
    Tally childTally;
    // The pointer lives inside the lambda, so the cycle breaking and the deletion both fall within
    // the capture.
    const std::string written = CapturedStderrOf ([&] {
        RCPtr<Parent> parent (new Parent (&parentTally, true));
        parent->AddChild (&childTally);
        parent->AddChild (&childTally);
        EXPECT_EQ (3, parent->GetRefCount());
        EXPECT_EQ (2, parent->GetContainedRefCount());
    });
    EXPECT_EQ ("", written);
    EXPECT_EQ (1, parentTally.removeCalls);
    EXPECT_EQ (KZ_OK, parentTally.removeResult);
    EXPECT_EQ (1, parentTally.destroyed);
    // Only the parent's list held the children, so they go with it.
    EXPECT_EQ (2, childTally.destroyed);
}

TEST (RefCounting, SecondOutsidePointerKeepsTheParentAlive)
{
    Tally parentTally;
    Tally childTally;
    RCPtr<Parent> keeper;
    {
        RCPtr<Parent> parent (new Parent (&parentTally, true));
        parent->AddChild (&childTally);
        keeper = parent;
    }
    EXPECT_EQ (0, parentTally.removeCalls);
    // One for keeper and one for the child's back reference. Since one outside pointer is left,
    // nothing was broken up when the first went away.
    EXPECT_EQ (2, keeper->GetRefCount());
    keeper = nullptr;
    EXPECT_EQ (1, parentTally.removeCalls);
    EXPECT_EQ (1, parentTally.destroyed);
    EXPECT_EQ (1, childTally.destroyed);
}

TEST (RefCounting, CycleBreakingThatLeavesReferencesIsLoggedAndAsserted)
{
    Tally parentTally;
    Tally childTally;
    // A raw pointer, because the test needs the return value of Release and must still reach the
    // parent afterwards.
    Parent* parent = new Parent (&parentTally, false);
    parent->AddRef();
    parent->AddChild (&childTally);
    parent->AddChild (&childTally);

    const std::string written = CapturedStderrOf ([parent] { EXPECT_EQ (2, parent->Release()); }); // the decrement goes ahead

    EXPECT_EQ (1, parentTally.removeCalls);
    EXPECT_EQ (KZ_E_FAIL, parentTally.removeResult);
    // The count in the message is 3 because it is read before the decrement that makes Release
    // return 2. The class name comes from typeid, so it matches whatever form the compiler gives
    // it.
    const std::string line = std::string (typeid (Parent).name())
                           + " RefCount == 3 after RemoveContainedReferences (ContainedRefCount == 2)\n";
    EXPECT_NE (std::string::npos, written.find (line)) << written;
    // One report from the base's check, one after the cycle breaking.
    std::size_t reports = 0;
    for (std::size_t at = written.find ("JUCE Assertion failure in RefCountedObject.cpp:"); at != std::string::npos;
         at = written.find ("JUCE Assertion failure in RefCountedObject.cpp:", at + 1))
        ++reports;
    EXPECT_EQ (2u, reports) << written;

    // Break the cycle by hand; the local copies keep the children alive
    // while the parent goes.
    std::vector<RCPtr<Child>> children = parent->mChildren;
    // Makes the two back references ordinary ones. The first release below then takes the count
    // from 2 to 1, and the second from 1 to 0, which deletes the parent.
    parent->AdjustContainedRefCount (-2);
    // Walks the local list, since the parent's own list is destroyed with the parent during the
    // last pass.
    for (RCPtr<Child>& child : children)
        child->mParent = nullptr;
    EXPECT_EQ (1, parentTally.destroyed);
    children.clear();
    EXPECT_EQ (2, childTally.destroyed);
}

TEST (RefCounting, LockedObjectTakenBySecondPointerIsCopied)
{
    Tally tally;
    RCPtr<CopyableProbe> owner (new CopyableProbe (&tally, 42));
    // Locking has to come before any sharing: an object with two pointers refuses it.
    owner->SetLocked (true);
    EXPECT_FALSE (owner->IsShareable());

    // The constructor sees an object that is not shareable and takes the result of CreateCopy
    // instead. The owner's count stays at 1, and the copy does not inherit the lock.
    RCPtr<CopyableProbe> second (owner);
    EXPECT_NE (owner.Get(), second.Get());
    EXPECT_EQ (42, second->GetValue());
    EXPECT_EQ (1, owner->GetRefCount());
    EXPECT_EQ (1, second->GetRefCount());
    EXPECT_TRUE (second->IsShareable());

    RCPtr<CopyableProbe> third;
    third = owner;
    EXPECT_NE (owner.Get(), third.Get());
    EXPECT_EQ (1, owner->GetRefCount());

    // Without the lock a further pointer shares the object again instead of copying it.
    owner->SetLocked (false);
    RCPtr<CopyableProbe> fourth (owner);
    EXPECT_EQ (owner.Get(), fourth.Get());
    EXPECT_EQ (2, owner->GetRefCount());
}

TEST (RefCounting, LockedObjectWithoutCopyThrowsAndLeaksNoReference)
{
    Tally tally;
    {
        RCPtr<Probe> owner (new Probe (&tally));
        owner->SetLocked (true);

        // Probe does not override CreateCopy, so the base's version throws from inside the
        // pointer's constructor.
        const std::string text = ExceptionTextOf ([&owner] { RCPtr<Probe> second (owner); });
        EXPECT_TRUE (StartsWith (text, "Logic Error : CreateCopy() not implemented for RefCountedObject :  : ")) << text;
        EXPECT_NE (std::string::npos, text.find ("ObjectBase/RefCountedObject")) << text;
        EXPECT_EQ (1, owner->GetRefCount());

        RCPtr<Probe> assigned;
        EXPECT_THROW (assigned = owner, std::logic_error);
        // If the failed assignment had left the object in this pointer, clearing it would release
        // a reference that was never counted.
        assigned = nullptr;
        EXPECT_EQ (1, owner->GetRefCount());
    }
    EXPECT_EQ (1, tally.destroyed);
}

TEST (RefCounting, MakeUniqueCopiesOnlySharedObjects)
{
    Tally tally;
    RCPtr<CopyableProbe> p (new CopyableProbe (&tally, 7));
    CopyableProbe* original = p.Get();
    // With a count of 1 there is nobody to separate from, so the object stays the same.
    p.MakeUnique();
    EXPECT_EQ (original, p.Get());

    RCPtr<CopyableProbe> other (p);
    // Now other shares the object: p moves to a copy and leaves the original to other, each with a
    // count of 1.
    p.MakeUnique();
    EXPECT_NE (original, p.Get());
    EXPECT_EQ (7, p->GetValue());
    EXPECT_EQ (1, other->GetRefCount());
    EXPECT_EQ (1, p->GetRefCount());
}

TEST (RefCounting, MakeUniqueWithACopyOfAnotherTypeThrowsNamingTheType)
{
    Tally tally;
    RCPtr<WrongCopyProbe> p (new WrongCopyProbe (&tally));
    RCPtr<WrongCopyProbe> other (p);

    const std::string text = ExceptionTextOf ([&p] { p.MakeUnique(); });
    EXPECT_TRUE (StartsWith (text, std::string ("Logic Error : ") + typeid (WrongCopyProbe).name() + " :  : ")) << text;
    EXPECT_NE (std::string::npos, text.find ("ObjectBase/RefCountedObject.h : Line ")) << text;
    // The pointer has already given up its reference when the cast fails, so it ends up null and
    // other is the sole holder.
    EXPECT_TRUE (p.IsNull());
    EXPECT_EQ (1, other->GetRefCount());
}

TEST (RefCounting, LockingASharedObjectThrowsAndChangesNothing)
{
    Tally tally;
    RCPtr<Probe> p (new Probe (&tally));
    RCPtr<Probe> q (p);
    // A lock promises that nobody else holds the object, which is already untrue with two
    // pointers.
    const std::string text = ExceptionTextOf ([&p] { p->SetLocked (true); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error :  : ")) << text;
    EXPECT_TRUE (p->IsShareable());
}

TEST (RefCounting, AssigningTheHeldObjectChangesNoCount)
{
    Tally tally;
    RCPtr<Probe> p (new Probe (&tally));
    RCPtr<Probe> q (p);
    EXPECT_EQ (2, p->GetRefCount());

    RCPtr<Probe>& alias = p;
    // Self-assignment, assignment from another pointer to the same object and assignment of the
    // raw address must each leave the count at 2.
    p = alias;
    p = q;
    q = p.Get();
    EXPECT_EQ (2, p->GetRefCount());
    EXPECT_EQ (0, tally.destroyed);

    // Both pointers hold the same object, so the move has to drop one of the two references: 2
    // becomes 1 and q is empty.
    p = std::move (q);
    EXPECT_TRUE (q.IsNull());
    EXPECT_EQ (1, p->GetRefCount());
}

TEST (RefCounting, ConversionsBetweenPointerTypes)
{
    Tally tally;
    RCPtr<CopyableProbe> derived (new CopyableProbe (&tally, 3));
    RCPtr<LRefCountedObject> base (derived);
    EXPECT_EQ (2, derived->GetRefCount());

    RCPtr<Probe> cast;
    cast = base; // dynamic cast to a base of the dynamic class
    EXPECT_EQ (derived.Get(), cast.Get());
    // The holders are derived, base and cast, all counting on one object although their pointer
    // types differ.
    EXPECT_EQ (3, derived->GetRefCount());

    RCPtr<Child> unrelated (base); // not a Child: null, no count
    EXPECT_TRUE (unrelated.IsNull());
    EXPECT_EQ (3, derived->GetRefCount());

    ConstRCPtr<Probe> readOnly (cast);
    EXPECT_EQ (3, readOnly->GetValue());
    EXPECT_TRUE (readOnly == cast);
}

TEST (RefCounting, DetachAndAttachHandOverAReference)
{
    Tally tally;
    RCPtr<Probe> p (new Probe (&tally));
    // Detach hands its reference to the caller without a decrement, and Attach takes it over
    // without an increment. If either changed the count, clearing q below would not bring it from
    // 1 to exactly 0.
    Probe* raw = p.Detach();
    EXPECT_TRUE (p.IsNull());
    EXPECT_EQ (1, raw->GetRefCount());
    RCPtr<Probe> q;
    q.Attach (raw);
    EXPECT_EQ (1, q->GetRefCount());
    q = nullptr;
    EXPECT_EQ (1, tally.destroyed);
}

TEST (RefCounting, DefaultMembersOfTheBase)
{
    Tally tally;
    RCPtr<Probe> probe (new Probe (&tally));
    EXPECT_EQ (std::string ("LRefCountedObject::ToString() not overridden. Returning TypeName: ") + typeid (Probe).name(),
               probe->ToString().GetCString());

    RCPtr<LRefCountedObject> plain (new LRefCountedObject());
    // The expected name is spelled as the Itanium C++ ABI mangles it, the form GCC and Clang
    // return from typeid.
    EXPECT_STREQ ("LRefCountedObject::ToString() not overridden. Returning TypeName: N2KZ17LRefCountedObjectE",
                  plain->ToString().GetCString());

    const std::string undo = ExceptionTextOf ([&plain] { plain->Undo(); });
    EXPECT_TRUE (StartsWith (undo, "Logic Error : Undo() not implemented for RefCountedObject :  : ")) << undo;
    EXPECT_NE (std::string::npos, undo.find ("ObjectBase/RefCountedObject")) << undo;

    // Lives on the stack, so no counted pointer may take it: the last release would delete it.
    Probe other (&tally);
    // The cast selects the assignment operator of the base, which refuses with an exception.
    const std::string assign = ExceptionTextOf ([&probe, &other] { static_cast<LRefCountedObject&> (*probe) = other; });
    EXPECT_TRUE (StartsWith (assign, "Domain Error : Invalid Assignment of RefCountedObject :  : ")) << assign;
}

TEST (RefCounting, CountsStayExactUnderConcurrentCopies)
{
    Tally tally;
    RCPtr<Probe> shared (new Probe (&tally));
    std::vector<std::thread> threads;
    // Each thread takes and drops two references 20000 times. An update lost between threads would
    // leave a count other than 1 or destroy the object early.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&shared] {
            for (int i = 0; i < 20000; ++i)
            {
                RCPtr<Probe> copy (shared);
                ConstRCPtr<Probe> another (copy);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ (1, shared->GetRefCount());
    EXPECT_EQ (0, tally.destroyed);
}

// Increment and Decrement return the new value, Add and Set the previous one: Add (5) returns -1
// and leaves 4, which Set (9) then returns.
TEST (AtomicCounter, OperationsReturnNewOrPreviousValue)
{
    AtomicCounter counter;
    EXPECT_EQ (0, counter.Get());
    EXPECT_EQ (1, counter.Increment());
    EXPECT_EQ (0, counter.Decrement());
    EXPECT_EQ (-1, counter.Decrement());
    EXPECT_EQ (-1, counter.Add (5));
    EXPECT_EQ (4, counter.Set (9));
    EXPECT_EQ (9, counter.Get());
}
