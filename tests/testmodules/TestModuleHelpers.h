// Test modules for the view suites: a leaf control with a result the test
// sets, a view that logs the children it hears from, and a client that
// records every result it receives.
#pragma once

#include "ControlTreeHelpers.h"
#include "Controls/Label.h"
#include "TestAppCommon/TestModuleView.h"

#include <string>
#include <vector>

namespace KZTest
{

// The order in which modules publish, across one test.
inline std::vector<std::string>& PublishLog()
{
    static std::vector<std::string> log;
    return log;
}

// A test leaf: its result is whatever the test set, including numbers
// outside the five results. Its reset does not publish, so a view's own
// publications can be told apart.
class LTestLeafModule : public KZ::LLabel, public KZ::ITestModule
{
public:
    static constexpr const char* kClassName = "Test.LeafModule";

    LTestLeafModule (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LLabel (parent, name)
    {
        ++Live();
    }
    ~LTestLeafModule() override { --Live(); }

    static int& Live()
    {
        static int live = 0;
        return live;
    }

    TestResult GetTestResult() override { return static_cast<TestResult> (result); }
    void ResetTestResult() override
    {
        ++resets;
        result = Untested;
    }
    KZ::KZRESULT RemoveContainedReferences() override { return LLabel::RemoveContainedReferences(); }

    // Sets the result and publishes it, as a real test does.
    void Publish (int newResult)
    {
        result = newResult;
        PublishLog().push_back (GetName().GetCString());
        NotifyTestResult (KZ::Variant());
    }

    int result = Untested;
    int resets = 0;
};

// A view that logs each child result it hears of, just before it publishes.
class LLoggingTestModuleView : public KZ::LTestModuleView
{
public:
    static constexpr const char* kClassName = "Test.TestModuleView";

    using LTestModuleView::LTestModuleView;

    void OnChildTestResult (const KZ::RCPtr<KZ::ITestModule>& child) override
    {
        const KZ::LControl* control = dynamic_cast<const KZ::LControl*> (child.Get());
        PublishLog().push_back (std::string (GetName().GetCString()) + "<-"
                                + (control != nullptr ? control->GetName().GetCString() : "?"));
    }
};

// Records the results a module publishes.
class LResultRecorder : public KZ::LNotificationClient
{
public:
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        const auto* data = dynamic_cast<const KZ::LTestResultNotificationData*> (notification->GetPayload().Get());
        results.push_back (data != nullptr ? static_cast<int> (data->result) : -1);
        return 1;
    }

    // A recorder subscribed to module's results.
    static KZ::RCPtr<LResultRecorder> On (const KZ::RCPtr<KZ::LControl>& module)
    {
        KZ::RCPtr<LResultRecorder> recorder (new LResultRecorder());
        recorder->RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (module.Get()),
                                           KZ::kNewTestModuleTestResultNotification);
        return recorder;
    }

    std::vector<int> results;
};

// A factory with the panel, the leaf and the logging view registered.
class TestModuleFixture : public ControlFixture
{
public:
    explicit TestModuleFixture (const std::string& skin) : ControlFixture (skin)
    {
        services.factory->RegisterClass (LTestLeafModule::kClassName, &KZ::ControlCreator<LTestLeafModule>);
        services.factory->RegisterClass (LLoggingTestModuleView::kClassName,
                                         &KZ::ControlCreator<LLoggingTestModuleView>);
        PublishLog().clear();
    }
};

inline std::string Leaf (const std::string& name) { return Sub (LTestLeafModule::kClassName, name); }
inline std::string View (const std::string& name, const std::string& inner)
{
    return Sub (LLoggingTestModuleView::kClassName, name, "", inner);
}

// The control at a "/"-free chain of names below top.
inline KZ::RCPtr<KZ::LControl> Descendant (KZ::RCPtr<KZ::LControl> control, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        control = control != nullptr ? control->FindChild (name) : nullptr;
    return control;
}

template <class T>
KZ::RCPtr<T> As (const KZ::RCPtr<KZ::LControl>& control)
{
    return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
}

} // namespace KZTest
