#pragma once

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TestEngine.h"
#include "TestAppCommon/TestModuleView.h"
#include "TestAppCommon/TestSequenceExecuter.h"
#include "Utilities/Storage/TestEntryArray.h"

#include <map>

namespace KZ
{

// One test of a test-sequence view: the offset of its result parameter,
// its engine, the label that shows it and the optional button that selects it.
struct TestEntry
{
    int index = 0;
    RCPtr<LTestEngine> engine;
    RCPtr<LTestStatusMultiLookLabel> statusLabel;
    RCPtr<LButton> button;
};

// The first entry with that index copied to entry: 1; 0 (entry unchanged)
// when there is none.
int FindTestEntryByIndex (const TestEntryArrayT<TestEntry>& entries, int index, TestEntry& entry);

//==============================================================================
// A page that runs a fixed table of automatic tests in stages from its start
// button, shows each test's status on a label and the log of the test the
// operator tapped in a list. Results live in the device parameter tree: the
// view writes them through the main control and shows them when they come
// back through SetParamValue; its own result is the parameter at the
// module's first id, every test's at first id + its index.
//
// T is the module interface the page stands for: IIOTests, IMediaTests or
// IMemoryTest. Message thread only.
template <class T>
class LTestSequenceView : public LTestModuleView, public T
{
public:
    typedef LNotificationHandler<LTestSequenceView<T>> SequenceViewHandler;

    LTestSequenceView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTestSequenceView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& conditions) override;
    void ProcessIdle() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // The parameter at the module's first id; 5 without a root module engine.
    ITestModule::TestResult GetTestResult() override;
    // Ends a run under way at once (its tests give no verdict, nothing
    // waits for them, and nothing they posted acts afterwards), then
    // Untested to the module's own result and to every test's.
    void ResetTestResult() override;
    // A parameter of the module changed: the matching label shows it, and
    // the view publishes its result. 0.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;

    // Writes a test's status and the view's combined result.
    virtual void SetTestStatus (const TestEntry& entry, int status);
    virtual void UpdateStatusLabel (const TestEntry& entry, int status);
    StringT GetTestStatusText (int status);
    // The selected test's log in the list, its last line in view.
    void ShowTestLog();

    NotificationHandlerResultCode OnStartTestButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTestSelected (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTestStarted (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTestCompleted (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);
    // A test waits for a shared part of the board: its label says for whom
    // until it runs.
    NotificationHandlerResultCode OnTestWaiting (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);

    bool FindTestEntryByTestName (const StringT& testId, TestEntry& entry) const;
    // The entry of testId when run is its engine's current run of this
    // page's run under way.
    bool FindCurrentRunEntry (const StringT& testId, std::uint64_t run, TestEntry& entry) const;
    bool FindTestEntryByStatusLabel (const RCPtr<LTestStatusMultiLookLabel>& label, TestEntry& entry) const;
    bool FindTestEntryByButton (const RCPtr<LButton>& button, TestEntry& entry) const;

    // Whether a run started from the button has a test still to complete.
    bool IsRunning() const;

    // The instance's stage table.
    static const TestStageTable& GetStageTable();

    const TestEntryArrayT<TestEntry>& GetTestEntries() const { return mTestEntries; }
    const RCPtr<LTestSequenceExecuter>& GetSequenceExecuter() const { return mSequenceExecuter; }
    const RCPtr<LListBox>& GetLogListBox() const { return mLogListBox; }

protected:
    std::uint32_t GetFirstParamId() const { return static_cast<std::uint32_t> (T::GetFirstParamID()); }

    RCPtr<SequenceViewHandler> mNotificationHandler;
    RCPtr<LTestSequenceExecuter> mSequenceExecuter;
    TestEntryArrayT<TestEntry> mTestEntries;
    RCPtr<LTestStatusMultiLookLabel> mSelectedStatusLabel;
    RCPtr<LListBox> mLogListBox;
    RCPtr<LButton> mStartTestButton;

private:
    // The status counted for each test's index: what the view last wrote,
    // else what it last received. Values come back late, so the echo of an
    // older write must not undo a newer one.
    void NoteStatus (int index, int status, bool written);

    struct KnownStatus
    {
        int status = 0;
        bool written = false;
    };
    std::map<int, KnownStatus> mKnownStatuses;
    // The holder each waiting test waits for, by its index.
    std::map<int, StringT> mWaitingFor;
    bool mRunStarted = false;
};

template <>
const TestStageTable& LTestSequenceView<IIOTests>::GetStageTable();
template <>
const TestStageTable& LTestSequenceView<IMediaTests>::GetStageTable();
template <>
const TestStageTable& LTestSequenceView<IMemoryTest>::GetStageTable();

// The memory page's labels also tell the size of the memory under test.
template <>
void LTestSequenceView<IMemoryTest>::UpdateStatusLabel (const TestEntry& entry, int status);

typedef LTestSequenceView<IIOTests> LIOTestsView;
typedef LTestSequenceView<IMediaTests> LMediaTestsView;
typedef LTestSequenceView<IMemoryTest> LMemoryTestView;

extern template class LTestSequenceView<IIOTests>;
extern template class LTestSequenceView<IMediaTests>;
extern template class LTestSequenceView<IMemoryTest>;

} // namespace KZ
