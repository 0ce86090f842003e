#pragma once

#include "Controls/Button.h"
#include "Controls/Label.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/RGBLEDCalibration.h"
#include "TestAppCommon/TestModuleView.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace KZ
{

//==============================================================================
// The RGB LED calibration page: reads the product's calibration set when it
// gains the focus, lets the operator pick LEDs with the product's buttons and
// change their colour balance with its encoder (the LEDs show the working set
// live) at a chosen brightness, and stores the set on "saveButton" or 127s on
// "clearButton". A calibration tool, never a test: its result is Untested.
//
// Data states: 0 no data, 1 read (picking LEDs), 2 editing the picked LEDs,
// 3 storing. Modes of the encoder: 0 brightness, 1 red, 2 green, 3 blue,
// 4 adjustment (0 steps of 10, 1 steps of 1).
//
// Threads: OnMidiMessage runs on the MIDI delivery thread and changes the
// state under the view's mutex, then posts "NID_UPDATE_UI"; the message
// thread changes it under the same mutex, but never holds it while it waits
// for a reply (which is parsed under it) or pauses after a store. After a
// save or clear the set read back must equal the one stored, else
// "errorLabel" says so.
class LRGBLEDCalibrationView : public LTestModuleView, public LMidiClientCallbackReceiver
{
public:
    typedef LNotificationHandler<LRGBLEDCalibrationView> CalibrationHandler;

    struct LEDID
    {
        std::int8_t ledIndex = 0;
        std::int8_t ledNumber = 0;
        bool operator== (const LEDID& other) const
        {
            return ledIndex == other.ledIndex && ledNumber == other.ledNumber;
        }
    };

    static constexpr const char* kOpenFailedText = "ERROR: Failed to open MIDI device";
    static constexpr const char* kReadFailedText = "ERROR: Failed to read calibration data from device";
    static constexpr const char* kStoreMismatchText = "ERROR: Calibration data read back differs from the data stored";

    LRGBLEDCalibrationView (const RCPtr<LControl>& parent, const StringT& name);
    ~LRGBLEDCalibrationView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    TestResult GetTestResult() override { return Untested; }

    // MIDI delivery thread.
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;

    NotificationHandlerResultCode OnSelectButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnClearButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnSaveButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnUpdateUI (const RCPtr<LNotificationDistributor>& sender,
                                              const ConstRCPtr<LNotification>& notification);

    // Snapshots, any thread.
    int GetDataState() const;
    int GetMode() const;
    int GetBrightness() const;
    int GetAdjustment() const;
    std::vector<LEDID> GetSelection() const;
    std::vector<RGBLEDCalibrationEntry> GetWorkingSet() const;
    std::vector<RGBLEDCalibrationEntry> GetReadSet() const;
    StringT GetErrorText() const;
    const RCPtr<LMidiClient>& GetClient() const noexcept { return mClient; }

    // The encoder step of a message, if it is one.
    std::optional<int> DecodeEncoderStep (const MidiMessage& message) const;

    // How long a store pauses for the product to write; tests shorten it.
    void SetStorePauseMs (unsigned ms) noexcept { mStorePauseMs = ms; }
    // How long a read waits for the product's reply. Tests on a slow host
    // lengthen it: the simulated board answers only when it gets the CPU.
    static constexpr unsigned kReplyTimeoutMs = 500;
    void SetReplyTimeoutMs (unsigned ms) noexcept { mReplyTimeoutMs = ms; }

private:
    void PostUpdateUI();
    void UpdateUI();
    void StartCalibration (double level);
    bool RequestCalibrationData (std::vector<RGBLEDCalibrationEntry>& target);
    void SendCalibrationData (const std::vector<RGBLEDCalibrationEntry>& set);
    void StoreCalibrationData (const std::vector<RGBLEDCalibrationEntry>& set);
    // Reads the product's set; when 'stored' is given, the set read must
    // equal it.
    void ReadCalibrationData (const std::vector<RGBLEDCalibrationEntry>* stored = nullptr);
    void StoreAndVerify (bool cleared);
    const RGBLEDSelectionMapping* FindSelectionMapping (const MidiMessage& message) const;
    RGBLEDCalibrationEntry* FindWorkingEntry (const LEDID& id);
    void ApplyEncoderStep (int step);

    RCPtr<CalibrationHandler> mCalibrationHandler;
    RCPtr<LMidiClient> mClient;
    RCPtr<LButton> mClearButton;
    RCPtr<LButton> mSaveButton;
    RCPtr<LButton> mSelectButtons[5];
    RCPtr<LLabel> mBrightnessLabel;
    RCPtr<LLabel> mRedLabel;
    RCPtr<LLabel> mGreenLabel;
    RCPtr<LLabel> mBlueLabel;
    RCPtr<LLabel> mAdjustmentLabel;
    RCPtr<LLabel> mErrorLabel;
    std::vector<RGBLEDCalibrationEntry> mClearedSet;
    std::vector<RGBLEDCalibrationEntry> mReadSet;
    std::vector<RGBLEDCalibrationEntry> mWorkingSet;
    std::vector<LEDID> mSelection;
    MidiDeviceDescriptor mDescriptor;
    std::vector<RGBLEDCalibrationEntry> mReceivedEntries;
    MidiMessage mFirstEncoderPrefix;
    MidiMessage mSecondEncoderPrefix;
    std::vector<RGBLEDSelectionMapping> mSelectionMappings;
    Array<MidiMessage> mAllOffMessages;
    bool mStoreBeforeLevelChange = false;
    mutable std::recursive_mutex mMutex;
    int mDataState = 0;
    int mMode = 0;
    int mBrightness = 3;
    int mAdjustment = 0;
    StringT mErrorText;
    bool mStoreMismatch = false;
    bool mHoldsClientReference = false;
    unsigned mStorePauseMs = 400;
    unsigned mReplyTimeoutMs = kReplyTimeoutMs;

    // The reply hand-over: guarded by its own mutex, taken after mMutex.
    std::mutex mReplyMutex;
    std::condition_variable mReplyArrived;
    bool mReplyReceived = false;
};

} // namespace KZ
