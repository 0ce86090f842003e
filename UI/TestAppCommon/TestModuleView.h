#pragma once

#include "Controls/Panel.h"
#include "TestAppCommon/TestModule.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace KZ
{

//==============================================================================
// The base of every test view: a panel that is also a test module. While it
// initialises it takes the test modules among its descendants (pre-order, so
// a nested view and the modules inside it all count) as its child modules
// and subscribes to their results; whenever a child publishes, the view
// publishes its own combined result from inside that call, so one change
// climbs every enclosing view at once.
//
// Each class level that handles notifications keeps a table of its own (see
// ViewHandlerTable.h); this level's table routes the children's results.
// Message thread only.
class LTestModuleView : public LPanel, public ITestModule
{
public:
    typedef LNotificationHandler<LTestModuleView> TestModuleViewHandler;

    LTestModuleView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTestModuleView() override;

    // Drops the child modules before the children go: a child module holds
    // this view as a client, which would keep both alive.
    KZRESULT RemoveContainedReferences() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // The combination of the child modules' results; Untested without any.
    TestResult GetTestResult() override;
    // Resets every child module, then publishes.
    void ResetTestResult() override;
    // Resets the children whose result is Failed; publishes nothing itself.
    virtual void ResetFailedChildTestResults();
    // The modules this view aggregates: every descendant control that is a
    // test module, in pre-order. Derived views may choose others.
    virtual void GetChildTestModules (RCPtrArray<ITestModule>& out);
    // 0 subscribed; 1 when the child is held already (nothing changes);
    // KZ_E_INVALIDARG for none; KZ_E_FAIL when it cannot be held or
    // subscribed.
    virtual KZRESULT AddChildTestModule (const RCPtr<ITestModule>& child);
    // 0 removed (and unsubscribed); 1 when it is no child; a failed
    // unsubscription leaves it held and is returned.
    virtual KZRESULT RemoveChildTestModule (const RCPtr<ITestModule>& child);
    // Unsubscribes and drops every child: 0, or KZ_E_FAIL.
    virtual KZRESULT RemoveAllChildTestModules();
    // Called when a child has published, before this view publishes.
    virtual void OnChildTestResult (const RCPtr<ITestModule>& child);

    // "NID_NEW_TEST_MODULE_TEST_RESULT" of a child module.
    NotificationHandlerResultCode OnNewTestModuleTestResult (const RCPtr<LNotificationDistributor>& sender,
                                                             const ConstRCPtr<LNotification>& notification);

    const RCPtrArray<ITestModule>& GetChildModules() const { return mChildTestModules; }
    const RCPtr<TestModuleViewHandler>& GetTestModuleViewHandler() const { return mTestModuleViewHandler; }

protected:
    RCPtr<TestModuleViewHandler> mTestModuleViewHandler;
    RCPtrArray<ITestModule> mChildTestModules;

private:
    // Ends the child's subscription: its result, 1 when there was none.
    KZRESULT UnsubscribeChild (const RCPtr<ITestModule>& child);
};

} // namespace KZ
