/*
 * Collects the results of many test modules into one panel and passes each change upwards.
 * Initialize feeds the modules found below the view to AddChildTestModule, which puts each in
 * mChildTestModules and subscribes to it through mTestModuleViewHandler. A child's notice then
 * arrives through OnNotification and ends in OnNewTestModuleTestResult, which runs the hook and
 * publishes. Removal ends the subscription first and drops the list entry second, so that a module
 * taken off the list does not keep reporting.
 */
#include "TestAppCommon/TestModuleView.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LTestModuleView::LTestModuleView (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LTestModuleView::~LTestModuleView() { mTestModuleViewHandler = nullptr; }

KZRESULT LTestModuleView::RemoveContainedReferences()
{
    RemoveAllChildTestModules();
    return LPanel::RemoveContainedReferences();
}

KZRESULT LTestModuleView::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    // Must come before the loop below: AddChildTestModule returns KZ_E_FAIL while there is no
    // table.
    mTestModuleViewHandler = new (std::nothrow) TestModuleViewHandler (this);
    if (mTestModuleViewHandler == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    RCPtrArray<ITestModule> modules;
    GetChildTestModules (modules);
    for (std::uint32_t i = 0; i < modules.GetCount(); ++i)
        AddChildTestModule (modules.GetAt (i));
    return result;
}

NotificationHandlerResultCode LTestModuleView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mTestModuleViewHandler, sender, notification);
}

KZRESULT LTestModuleView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LPanel> (*this, mTestModuleViewHandler, sender, name);
}

ITestModule::TestResult LTestModuleView::GetTestResult()
{
    // Combined afresh on each call; the view stores no result, so a change of the list needs no
    // refresh.
    return ITestModule::GetCombinedTestResult (mChildTestModules);
}

void LTestModuleView::ResetTestResult()
{
    // A child's reset may publish, and a derived view may change the list
    // while it handles that.
    RCPtrArray<ITestModule> children (mChildTestModules);
    // The list holds nested views as well as the modules inside them. With a nested view that
    // holds one module, both are entries here: the view resets the module, then the module is
    // reset again by itself.
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        children.GetAt (i)->ResetTestResult();
    NotifyTestResult (Variant());
}

void LTestModuleView::ResetFailedChildTestResults()
{
    RCPtrArray<ITestModule> children (mChildTestModules);
    // Each result is read just before the decision, so a module already reset through its nested
    // view is judged by its new result. A nested view that is Failed is reset as a whole, its
    // passed modules included.
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        if (children.GetAt (i)->GetTestResult() == Failed)
            children.GetAt (i)->ResetTestResult();
}

void LTestModuleView::GetChildTestModules (RCPtrArray<ITestModule>& out)
{
    out.RemoveAll();
    RCPtrArray<LControl> descendants;
    GetAllDescendants (descendants);
    for (std::uint32_t i = 0; i < descendants.GetCount(); ++i)
        if (ITestModule* module = dynamic_cast<ITestModule*> (descendants.GetAt (i).Get()))
            out.Add (RCPtr<ITestModule> (module));
}

KZRESULT LTestModuleView::AddChildTestModule (const RCPtr<ITestModule>& child)
{
    if (child == nullptr)
        return KZ_E_INVALIDARG;
    if (mTestModuleViewHandler == nullptr)
        return KZ_E_FAIL;
    // A second copy would outlive RemoveChildTestModule unsubscribed and
    // still be counted in the combination.
    if (mChildTestModules.IndexOfIdentical (child) >= 0)
        return KZ_S_FALSE;
    if (mChildTestModules.Add (child) < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    const RCPtr<LNotificationDistributor> sender (child.Get());
    if (mTestModuleViewHandler->HasHandler (sender, kNewTestModuleTestResultNotification))
        return KZ_S_FALSE;
    const KZRESULT subscribed = mTestModuleViewHandler->AddHandler (&LTestModuleView::OnNewTestModuleTestResult, sender,
                                                                    kNewTestModuleTestResultNotification, 0);
    if (subscribed < 0)
    {
        // Not held unsubscribed: it would count without ever reporting.
        RCPtr<ITestModule> removed;
        // RemoveLast hits the right entry because Add has just appended the child.
        mChildTestModules.RemoveLast (removed);
    }
    return subscribed;
}

KZRESULT LTestModuleView::UnsubscribeChild (const RCPtr<ITestModule>& child)
{
    const RCPtr<LNotificationDistributor> sender (child.Get());
    if (mTestModuleViewHandler == nullptr
        || ! mTestModuleViewHandler->HasHandler (sender, kNewTestModuleTestResultNotification))
        return KZ_S_FALSE;
    const KZRESULT result = LNotificationClient::UnregisterForNotification (sender, kNewTestModuleTestResultNotification);
    // The table row goes even when the sender's side reported a failure, and that failure is what
    // the caller then gets.
    if (! mTestModuleViewHandler->RemoveHandler (sender, kNewTestModuleTestResultNotification))
        return KZ_E_FAIL;
    return result;
}

KZRESULT LTestModuleView::RemoveChildTestModule (const RCPtr<ITestModule>& child)
{
    const std::int32_t index = child != nullptr ? mChildTestModules.IndexOfIdentical (child) : -1;
    if (index < 0)
        return KZ_S_FALSE;
    // A result of 1, no subscription found, is not negative, so such a child is still removed. The
    // index stays valid since UnsubscribeChild does not touch the list.
    const KZRESULT unsubscribed = UnsubscribeChild (child);
    if (unsubscribed < 0)
    {
        KZ_ASSERT (false);
        return unsubscribed;
    }
    RCPtr<ITestModule> removed;
    if (mChildTestModules.RemoveAt (static_cast<std::uint32_t> (index), removed) < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return KZ_OK;
}

KZRESULT LTestModuleView::RemoveAllChildTestModules()
{
    // One failure does not stop the loop, and the list is emptied afterwards either way.
    for (std::uint32_t i = 0; i < mChildTestModules.GetCount(); ++i)
        if (UnsubscribeChild (mChildTestModules.GetAt (i)) < 0)
            KZ_ASSERT (false);
    return mChildTestModules.RemoveAll() >= 0 ? KZ_OK : KZ_E_FAIL;
}

void LTestModuleView::OnChildTestResult (const RCPtr<ITestModule>&) {}

NotificationHandlerResultCode LTestModuleView::OnNewTestModuleTestResult (const RCPtr<LNotificationDistributor>& sender,
                                                                          const ConstRCPtr<LNotification>&)
{
    // The sender is one of the children: found by address, which is cheaper
    // than a cross cast on every climb.
    ITestModule* child = nullptr;
    // The cast to the base comes before the comparison, because the two pointer types can hold
    // different addresses for one object.
    for (std::uint32_t i = 0; i < mChildTestModules.GetCount() && child == nullptr; ++i)
        if (static_cast<LNotificationDistributor*> (mChildTestModules.GetAt (i).Get()) == sender.Get())
            child = mChildTestModules.GetAt (i).Get();
    // A sender that is not in the list is still looked at by type. If it is no test module either,
    // the hook gets a null pointer, which an override must allow for.
    if (child == nullptr)
        child = dynamic_cast<ITestModule*> (sender.Get());
    OnChildTestResult (RCPtr<ITestModule> (child));
    NotifyTestResult (Variant());
    return 1;
}

} // namespace KZ
