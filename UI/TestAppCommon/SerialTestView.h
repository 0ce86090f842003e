#pragma once

#include "RootModuleInterface.h"
#include "TestAppCommon/ControlBoardJobs.h"
#include "TestAppCommon/Midi/MidiInquiry.h"
#include "TestAppCommon/TestModuleView.h"
#include "Utilities/Storage/KZArray.h"

namespace KZ
{

class LButton;
class LLabel;
class LTestStatusMultiLookLabel;
class LTextBox;

//==============================================================================
// The serial-number page of the system tests. A scan is taken only once
// every other test of the device has passed; the device view says so with
// SetReadyForScan after every change of a page's result.
//
// A scan of 19 characters programs its last 15 into two places, each read
// back and judged on its own: the control board's manufacturing data (over
// MIDI) and the boot loader's "serial#" (through its environment tool, the
// text as one argument, never through a shell). The three results are
// parameters of the device parameter tree: 0 the combination, 1 the MIDI
// place, 2 the boot loader. They are written through the main control and
// come back through SetParamValue, which shows them. A serial holding a
// control character is written to neither place.
//
// Message thread only. The boot loader's tools run on a board job worker:
// while they write or read, the boot loader's label says so ("LABEL_WRITING",
// "LABEL_READING") and its result, and those waiting on it, are Testing; a
// write that failed shows "LABEL_NOT_WRITTEN" and fails the place. The MIDI
// place is programmed and read back within the click (the inquiry waits up
// to a second).
class LSerialTestView : public LTestModuleView, public ISerialTest
{
public:
    typedef LNotificationHandler<LSerialTestView> SerialHandler;
    typedef Array<signed char> SerialBytes;

    static constexpr int kScanLength = 19;
    static constexpr int kSerialOffset = 4;
    static constexpr int kSerialLength = kScanLength - kSerialOffset;
    static constexpr std::int32_t kPortKind = 1;
    static constexpr unsigned kInquiryTimeoutMs = 1000;
    enum Param : std::uint32_t
    {
        kTestStatusParam = 0,
        kMidiSerialParam = 1,
        kBootLoaderSerialParam = 2
    };

    LSerialTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSerialTestView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Parameter 0 as the engine holds it; 5 (reported) without an engine.
    TestResult GetTestResult() override;
    // Reads both places again, clears the scan box and focuses it.
    void ResetTestResult() override;

    // The module's place in the tree: reads both places and writes their results.
    void Init (LParameterizedModule* parentModule, std::int32_t firstParamID, std::int32_t index) override;
    // A value of one of the three parameters came back from the tree.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    // The instructions show "LABEL_READY_FOR_SERIAL_SCAN" when ready, else
    // "LABEL"; the scan box is shown exactly when ready.
    virtual void SetReadyForScan (bool ready);
    bool IsReadyForScan() const { return mReadyForScan; }

    virtual KZRESULT WriteMidiSerial (const SerialBytes& serial);

    void ProcessIdle() override;
    // The boot loader's tools are at work (or asked for).
    bool IsBootLoaderBusy() const { return mJobs.IsBusy(); }

    NotificationHandlerResultCode OnSerialTextChanged (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnProgramSerialClicked (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);

    static bool IsStorableSerial (const SerialBytes& serial);

protected:
    RCPtr<LLabel> mInstructionsLabel;
    RCPtr<LTextBox> mSerialTextBox;

private:
    // What the boot loader's tools did in one job.
    struct BootLoaderRun
    {
        bool written = false;
        bool read = false;
        // The tool did not answer (as opposed to "not set").
        bool notRead = false;
        StringT value;
    };

    void ProgramMidiSerial (const SerialBytes& serial);
    void ProgramBootLoaderSerial (const SerialBytes& serial);
    void ShowBootLoaderWritten (const SerialBytes& serial, const BootLoaderRun& run);
    KZRESULT ReadMidiSerial (SerialBytes& serial);
    // The boot loader label's entry, or the fallback without one.
    void ShowBootLoaderText (const char* id, const char* fallback);
    void ShowReadResult (LTestStatusMultiLookLabel* label, bool read, const SerialBytes& serial);
    // The boot loader's label after a read: "LABEL_NOT_READ" when its tool
    // did not answer (logged), else as ShowReadResult. The bytes read.
    SerialBytes ShowBootLoaderRead (const BootLoaderRun& run);
    // Both places Passed when they read back one and the same serial, else
    // both Untested; Testing while the boot loader's is read, and the boot
    // loader's Failed when its tool did not answer.
    void ReadPlacesIntoResults();
    void UpdateTestStatus();
    void WriteResult (std::uint32_t param, std::int8_t result);
    ParamDescriptor DescriptorOf (std::uint32_t param) const;
    MidiPortBinding PortBinding() const;

    RCPtr<SerialHandler> mSerialHandler;
    RCPtr<LButton> mProgramButton;
    RCPtr<LTestStatusMultiLookLabel> mMidiStatusLabel;
    RCPtr<LTestStatusMultiLookLabel> mBootLoaderStatusLabel;
    RCPtr<LMidiInquirer> mInquirer;
    MidiManufacturingDataProgrammer mProgrammer;
    bool mReadyForScan = false;
    ControlBoardJobs mJobs { *this, "Serial number" };
};

} // namespace KZ
