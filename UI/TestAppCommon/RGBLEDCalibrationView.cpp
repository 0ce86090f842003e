/*
 * Runs a page that reads colour calibration data from a device over MIDI, edits a working copy of
 * it and writes it back. Gaining focus opens the client and reads a set, from which the working
 * and cleared sets are made; losing focus stores the last read set again and closes the client.
 * Messages from the device arrive in OnMidiMessage, which either hands a reply to the waiting
 * reader or changes selection, mode values and colours. Handlers on the message thread work on
 * copies taken under the view's mutex, and UpdateUI redraws the controls from the shared state.
 */
#include "TestAppCommon/RGBLEDCalibrationView.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/UIUtils.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace KZ
{

namespace
{
constexpr int kPortKindProduct = 1;
constexpr std::uint32_t kFocusBits = LConditionsParam::kHasFocus | LConditionsParam::kContainsFocus;
constexpr const char* kUpdateUINotification = "NID_UPDATE_UI";
const char* const kSelectButtonNames[5] = { "selectBrightnessButton", "selectRedButton", "selectGreenButton",
                                            "selectBlueButton", "selectAdjustmentButton" };
const char* const kBrightnessLabels[4] = { "LABEL_BRIGHTNESS_25", "LABEL_BRIGHTNESS_50", "LABEL_BRIGHTNESS_75",
                                           "LABEL_BRIGHTNESS_100" };

// Maps the brightness index to the level sent to the device. Index 3 has no case of its own and
// takes the default of full level.
double LevelOf (int brightness)
{
    switch (brightness)
    {
        case 0: return 0.25;
        case 1: return 0.5;
        case 2: return 0.75;
        default: return 1.0;
    }
}

// An empty prefix matches nothing. Without that rule, an encoder prefix or selection message left
// empty would match every incoming message.
bool BeginsWith (const MidiMessage& message, const MidiMessage& prefix)
{
    if (prefix.GetCount() == 0 || message.GetCount() < prefix.GetCount())
        return false;
    for (std::uint32_t i = 0; i < prefix.GetCount(); ++i)
        if (message.GetAtConst (i) != prefix.GetAtConst (i))
            return false;
    return true;
}

// The mask undoes sign extension: a status byte held as -80 becomes 0xB0, so it can be compared
// with unsigned constants.
int Byte (const MidiMessage& message, std::uint32_t index) { return message.GetAtConst (index) & 0xFF; }

bool SameEntry (const RGBLEDCalibrationEntry& a, const RGBLEDCalibrationEntry& b)
{
    return a.ledIndex == b.ledIndex && a.ledNumber == b.ledNumber
           && std::equal (std::begin (a.color.component), std::end (a.color.component), std::begin (b.color.component));
}

// Compares entry by entry in order, so the same entries in another order count as different. The
// form of std::equal that takes both ends also reports sets of unequal length as different.
bool SameSet (const std::vector<RGBLEDCalibrationEntry>& a, const std::vector<RGBLEDCalibrationEntry>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), &SameEntry);
}

// Keeps a scaled step within a signed byte before the cast, which would otherwise wrap. An encoder
// step of 63 at ten per step gives 630 and becomes 127; -64 gives -640 and becomes -128.
std::int8_t ClampToStep (int value)
{
    return static_cast<std::int8_t> (std::clamp (value, -128, 127));
}

} // namespace

LRGBLEDCalibrationView::LRGBLEDCalibrationView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

// The client and the handler table are let go in the destructor body, while the mutexes and the
// state used by the callbacks still exist.
LRGBLEDCalibrationView::~LRGBLEDCalibrationView()
{
    mClient = nullptr;
    mCalibrationHandler = nullptr;
}

KZRESULT LRGBLEDCalibrationView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mCalibrationHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mClearButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "clearButton");
    mSaveButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "saveButton");
    // The position in this array is also the mode number, so the order of kSelectButtonNames must
    // agree with the cases of ApplyEncoderStep and with kBrightnessLabels' mode 0.
    for (int i = 0; i < 5; ++i)
        mSelectButtons[i] = KZ_FIND_REQUIRED_CHILD (LButton, *this, kSelectButtonNames[i]);
    mBrightnessLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "stateBrightnessLabel");
    mRedLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "stateRedLabel");
    mGreenLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "stateGreenLabel");
    mBlueLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "stateBlueLabel");
    mAdjustmentLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "stateAdjustmentLabel");
    mErrorLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "errorLabel");

    for (const RCPtr<LButton>& button : mSelectButtons)
        KZ_ADD_VIEW_HANDLER (mCalibrationHandler, &LRGBLEDCalibrationView::OnSelectButtonClicked,
                             RCPtr<LNotificationDistributor> (button), "NID_LEFT_CLICK");
    KZ_ADD_VIEW_HANDLER (mCalibrationHandler, &LRGBLEDCalibrationView::OnClearButtonClicked,
                         RCPtr<LNotificationDistributor> (mClearButton), "NID_LEFT_CLICK");
    KZ_ADD_VIEW_HANDLER (mCalibrationHandler, &LRGBLEDCalibrationView::OnSaveButtonClicked,
                         RCPtr<LNotificationDistributor> (mSaveButton), "NID_LEFT_CLICK");
    // PostUpdateUI posts to this same center, which is how a change made on the delivery thread
    // gets to UpdateUI.
    KZ_ADD_VIEW_HANDLER (mCalibrationHandler, &LRGBLEDCalibrationView::OnUpdateUI,
                         RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter()), kUpdateUINotification);

    const MidiPortBinding port = MidiPortBindingTable::GetInstance().Find (kPortKindProduct, 0);
    mClient = LMidiClient::Create (port.capturePortName, port.renderPortName,
                                   RCPtr<LMidiClientCallbackReceiver> (this));
    if (mClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create MIDI client");
    // The client was given a counted reference to this view, while the view holds the client. That
    // reference is counted as a contained one until RemoveContainedReferences takes it back, and
    // the flag remembers that it is outstanding.
    AdjustContainedRefCount (1);
    mHoldsClientReference = true;

    mDescriptor = MidiDeviceDescriptor();
    const RGBLEDCalibrationConfiguration& configuration = RGBLEDCalibrationConfiguration::GetInstance();
    mFirstEncoderPrefix = configuration.GetDecreaseMessage();
    mSecondEncoderPrefix = configuration.GetIncreaseMessage();
    mSelectionMappings = configuration.GetSelectionMappings();
    mAllOffMessages = configuration.GetMessageList();
    mStoreBeforeLevelChange = configuration.GetStoreOnLevelChange();
    // Every mapped control path is checked here, so a wrong path stops the start of the page.
    // UpdateUI would just skip such a control.
    for (const RGBLEDSelectionMapping& mapping : mSelectionMappings)
        if (FindControlByPathText (RCPtr<LControl> (this), mapping.controlPath) == nullptr)
            KZ_THROW_NULL_POINTER ("Failed to find child control");

    {
        std::lock_guard<std::recursive_mutex> lock (mMutex);
        mMode = 0;
        mBrightness = 3;
        mAdjustment = 0;
    }
    UpdateUI();
    return result;
}

KZRESULT LRGBLEDCalibrationView::RemoveContainedReferences()
{
    // The flag is cleared first, so a second call does not lower the count again. The client is
    // closed before its receiver is removed, and removing the receiver breaks the reference cycle
    // between view and client.
    if (mClient != nullptr && mHoldsClientReference)
    {
        mHoldsClientReference = false;
        mClient->Close();
        mClient->SetCallbackReceiver (nullptr);
        AdjustContainedRefCount (-1);
    }
    return LTestModuleView::RemoveContainedReferences();
}

NotificationHandlerResultCode LRGBLEDCalibrationView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mCalibrationHandler, sender, notification);
}

KZRESULT LRGBLEDCalibrationView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                         const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mCalibrationHandler, sender, name);
}

//==============================================================================
void LRGBLEDCalibrationView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    // Only a change of the combined focus state matters. Gaining focus opens the client before any
    // read; losing it sends the last messages before the client is closed.
    if (param != nullptr && mClient != nullptr)
    {
        // Focus moving between the view and its own buttons keeps the page active.
        const bool before = (param->oldConditions & kFocusBits) != 0;
        const bool after = (param->newConditions & kFocusBits) != 0;
        if (after && ! before)
        {
            gDebugTracer.LogLine (-1, "RGB LED Calibration Page activates");
            if (mClient->Open() < 0)
            {
                {
                    std::lock_guard<std::recursive_mutex> lock (mMutex);
                    // State 0 makes UpdateUI show the error text and makes the save and clear
                    // buttons try a read instead of a store.
                    mDataState = 0;
                    mErrorText = kOpenFailedText;
                    mStoreMismatch = false;
                }
                UpdateUI();
            }
            else
            {
                ReadCalibrationData();
            }
        }
        else if (before && ! after)
        {
            gDebugTracer.LogLine (-1, "RGB LED Calibration Page deactivates");
            std::vector<RGBLEDCalibrationEntry> readSet;
            bool hasData = false;
            {
                // The set is copied so that the mutex is free during the pause in
                // StoreCalibrationData.
                std::lock_guard<std::recursive_mutex> lock (mMutex);
                hasData = mDataState != 0;
                readSet = mReadSet;
            }
            // The last read set goes back to the device, which drops edits that were not saved.
            // Saved edits survive, because a successful save is followed by a read that makes them
            // the read set. In state 0 no set is stored, so one left from before a failed read is
            // not written.
            if (hasData)
                StoreCalibrationData (readSet);
            gDebugTracer.LogLine (-1, "  Sending ALL LEDS OFF message");
            mClient->RenderMessages (mAllOffMessages);
            mClient->Close();
        }
    }
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LRGBLEDCalibrationView::OnSelectButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                             const ConstRCPtr<LNotification>&)
{
    const LButton* button = dynamic_cast<const LButton*> (sender.Get());
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock (mMutex);
        // The index of the clicked button becomes the encoder mode; a sender that is not in the
        // array leaves the mode as it was.
        for (int i = 0; i < 5; ++i)
            if (mSelectButtons[i].Get() == button)
                mMode = i;
    }
    UpdateUI();
    return 1;
}

NotificationHandlerResultCode LRGBLEDCalibrationView::OnClearButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                            const ConstRCPtr<LNotification>&)
{
    StoreAndVerify (true);
    return 1;
}

NotificationHandlerResultCode LRGBLEDCalibrationView::OnSaveButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                           const ConstRCPtr<LNotification>&)
{
    StoreAndVerify (false);
    return 1;
}

// Shared by save and clear, which differ only in the set they send. The set is copied under the
// mutex, stored without it and then passed to ReadCalibrationData for comparison with what the
// device returns.
void LRGBLEDCalibrationView::StoreAndVerify (bool cleared)
{
    std::vector<RGBLEDCalibrationEntry> stored;
    bool hasData = false;
    {
        std::lock_guard<std::recursive_mutex> lock (mMutex);
        hasData = mDataState != 0;
        if (hasData)
        {
            // In state 3 selection buttons and colour steps leave the selection and the working
            // set unchanged. The read that follows moves the state on to 1, or to 0 if it fails.
            mDataState = 3;
            stored = cleared ? mClearedSet : mWorkingSet;
        }
    }
    // With no data there is nothing to store, so either button serves as a retry of the read.
    if (! hasData)
    {
        ReadCalibrationData();
        return;
    }
    UpdateUI();
    StoreCalibrationData (stored);
    ReadCalibrationData (&stored);
}

NotificationHandlerResultCode LRGBLEDCalibrationView::OnUpdateUI (const RCPtr<LNotificationDistributor>&,
                                                                  const ConstRCPtr<LNotification>&)
{
    UpdateUI();
    return 1;
}

//==============================================================================
void LRGBLEDCalibrationView::StartCalibration (double level)
{
    mClient->RenderMessage (MakeStartRGBLEDCalibrationMessage (mDescriptor, level));
}

// Sends a request and blocks until OnMidiMessage signals a parsed reply or the timeout passes. On
// a timeout it returns false and leaves the target untouched. It must not be called with the
// view's mutex held, since the delivery thread needs that mutex to parse the reply.
bool LRGBLEDCalibrationView::RequestCalibrationData (std::vector<RGBLEDCalibrationEntry>& target)
{
    {
        // The flag is cleared before the request goes out. A late reply to an earlier request
        // could otherwise end the wait at once, and clearing it afterwards could lose a fast
        // reply.
        std::lock_guard<std::mutex> lock (mReplyMutex);
        mReplyReceived = false;
    }
    mClient->RenderMessage (MakeRequestRGBLEDCalibrationDataMessage (mDescriptor));
    {
        // Only the reply lock is held while waiting: the reply is parsed
        // under the view's mutex on the delivery thread.
        std::unique_lock<std::mutex> lock (mReplyMutex);
        // The predicate covers a reply that came before the wait began as well as spurious
        // wake-ups.
        if (! mReplyArrived.wait_for (lock, std::chrono::milliseconds (mReplyTimeoutMs), [this] { return mReplyReceived; }))
            return false;
        mReplyReceived = false;
    }
    // The reply lock has been released by now. Taking the view's mutex inside it would reverse the
    // order used in OnMidiMessage and could deadlock.
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    target = mReceivedEntries;
    return true;
}

void LRGBLEDCalibrationView::SendCalibrationData (const std::vector<RGBLEDCalibrationEntry>& set)
{
    mClient->RenderMessage (MakeSetRGBLEDCalibrationDataMessage (mDescriptor, set));
}

// Sends the set first and then the command to store it, and pauses so that the device has time to
// write. The calling thread sleeps for the whole pause, 400 ms by default.
void LRGBLEDCalibrationView::StoreCalibrationData (const std::vector<RGBLEDCalibrationEntry>& set)
{
    SendCalibrationData (set);
    mClient->RenderMessage (MakeStoreRGBLEDCalibrationDataMessage (mDescriptor));
    std::this_thread::sleep_for (std::chrono::milliseconds (mStorePauseMs));
}

// Starts calibration at the current brightness, reads the set and rebuilds the three local sets
// from it. A successful read drops the selection and any unsaved edits and returns to state 1.
void LRGBLEDCalibrationView::ReadCalibrationData (const std::vector<RGBLEDCalibrationEntry>* stored)
{
    StartCalibration (LevelOf (GetBrightness()));
    std::vector<RGBLEDCalibrationEntry> read;
    const bool ok = RequestCalibrationData (read);
    std::vector<RGBLEDCalibrationEntry> working;
    {
        std::lock_guard<std::recursive_mutex> lock (mMutex);
        if (ok)
        {
            mReadSet = read;
            mClearedSet = read;
            mWorkingSet = read;
            // The cleared set keeps the LED numbers that were read and changes only the colours,
            // so it addresses the same LEDs as the read set.
            for (RGBLEDCalibrationEntry& entry : mClearedSet)
                entry.color.Set (127, 127, 127);
            working = mWorkingSet;
            mSelection.clear();
            mDataState = 1;
            // Only a read after a store can report a mismatch. The data still counts as read in
            // that case, so editing can go on while the error is shown.
            mStoreMismatch = stored != nullptr && ! SameSet (read, *stored);
            if (mStoreMismatch)
                mErrorText = kStoreMismatchText;
        }
        else
        {
            // The old sets stay in memory after a failed read, but state 0 keeps them from being
            // stored by the buttons or on loss of focus.
            mDataState = 0;
            mErrorText = kReadFailedText;
            mStoreMismatch = false;
        }
    }
    // The copy made under the mutex is sent after it has been released.
    if (ok)
        SendCalibrationData (working);
    UpdateUI();
}

//==============================================================================
std::optional<int> LRGBLEDCalibrationView::DecodeEncoderStep (const MidiMessage& message) const
{
    const bool threeBytes = message.GetCount() == 3;
    const int kind = message.GetCount() > 0 ? Byte (message, 0) & 0xF0 : 0;
    if (BeginsWith (message, mFirstEncoderPrefix) && threeBytes)
    {
        if (kind == 0xB0 && Byte (message, 2) > 63)
            return Byte (message, 2) - 128;
        if (kind == 0x90)
            return -1;
    }
    if (BeginsWith (message, mSecondEncoderPrefix) && threeBytes)
    {
        // A zero value moves nothing; a note-on counts as one step, as it
        // does on the other prefix.
        if (kind == 0xB0 && Byte (message, 2) <= 63 && Byte (message, 2) > 0)
            return Byte (message, 2);
        if (kind == 0x90)
            return 1;
    }
    return std::nullopt;
}

// The first mapping whose message is a prefix of the incoming one wins, so the order of the
// mappings matters when prefixes overlap.
const RGBLEDSelectionMapping* LRGBLEDCalibrationView::FindSelectionMapping (const MidiMessage& message) const
{
    for (const RGBLEDSelectionMapping& mapping : mSelectionMappings)
        if (BeginsWith (message, mapping.selectMessage))
            return &mapping;
    return nullptr;
}

// The pointer leads into mWorkingSet, so it is valid only while the mutex is held and the set is
// not replaced.
RGBLEDCalibrationEntry* LRGBLEDCalibrationView::FindWorkingEntry (const LEDID& id)
{
    for (RGBLEDCalibrationEntry& entry : mWorkingSet)
        if (entry.ledIndex == id.ledIndex && entry.ledNumber == id.ledNumber)
            return &entry;
    return nullptr;
}

void LRGBLEDCalibrationView::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    std::vector<RGBLEDCalibrationEntry> entries;
    if (ParseRGBLEDCalibrationData (mDescriptor, message, entries) >= 0)
    {
        // The entries are stored before the flag is set, so a reader woken by the flag finds the
        // complete reply. The reply lock is nested inside the view's mutex here, which fixes the
        // lock order.
        mReceivedEntries = entries;
        {
            std::lock_guard<std::mutex> replyLock (mReplyMutex);
            mReplyReceived = true;
        }
        mReplyArrived.notify_all();
        return;
    }
    if (const RGBLEDSelectionMapping* mapping = FindSelectionMapping (message))
    {
        const LEDID id { mapping->ledIndex, mapping->ledNumber };
        if (mDataState == 2)
        {
            // A button while editing starts a new selection with its LED.
            mSelection.clear();
            mDataState = 1;
        }
        if (mDataState == 1)
        {
            // A second press of the same button removes its LED from the selection. The order of
            // picking is kept, and UpdateUI shows the colour of the first LED.
            const auto found = std::find (mSelection.begin(), mSelection.end(), id);
            if (found != mSelection.end())
                mSelection.erase (found);
            else
                mSelection.push_back (id);
        }
        PostUpdateUI();
    }
    if (const std::optional<int> step = DecodeEncoderStep (message))
    {
        ApplyEncoderStep (*step);
        PostUpdateUI();
    }
}

// Applies one decoded step according to the mode. It changes shared state without locking, so the
// caller must hold the mutex, as OnMidiMessage does.
void LRGBLEDCalibrationView::ApplyEncoderStep (int step)
{
    switch (mMode)
    {
        case 0:
            // Wraps in both directions: 3 + 1 gives 0, and 0 - 1 gives -1 % 4 + 4 = 3. The added 4
            // is needed because % keeps the negative sign.
            mBrightness = ((mBrightness + step) % 4 + 4) % 4;
            // The read set is stored here, not the working set, so unsaved edits are not made
            // permanent. Sending the working set after the new level brings the edits back to the
            // LEDs.
            if (mStoreBeforeLevelChange)
                StoreCalibrationData (mReadSet);
            StartCalibration (LevelOf (mBrightness));
            SendCalibrationData (mWorkingSet);
            break;
        case 4:
            // With two values, an odd step switches between them and an even step changes nothing.
            mAdjustment = ((mAdjustment + step) % 2 + 2) % 2;
            break;
        case 1:
        case 2:
        case 3:
        {
            // The first colour step with LEDs picked moves to editing; from then on the next
            // selection button starts a new selection.
            if (mDataState == 1 && ! mSelection.empty())
                mDataState = 2;
            if (mDataState == 2)
            {
                const std::int8_t amount = ClampToStep (step * (mAdjustment == 0 ? 10 : 1));
                for (const LEDID& id : mSelection)
                {
                    RGBLEDCalibrationEntry* entry = FindWorkingEntry (id);
                    if (entry == nullptr)
                    {
                        KZ_ASSERT (false);
                        continue;
                    }
                    // Modes 1 to 3 become colour components 0 to 2, the numbering UpdateUI uses to
                    // read them.
                    entry->color.AdjustBalance (mMode - 1, amount);
                }
            }
            SendCalibrationData (mWorkingSet);
            break;
        }
        default:
            break;
    }
}

void LRGBLEDCalibrationView::PostUpdateUI()
{
    if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
        center->Post (LNotification::Create (kUpdateUINotification));
}

// Redraws everything from the state under the mutex, so the controls show one consistent moment
// even while the delivery thread is making changes.
void LRGBLEDCalibrationView::UpdateUI()
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    for (int i = 0; i < 5; ++i)
        if (mSelectButtons[i] != nullptr)
            mSelectButtons[i]->SetChecked (i == mMode);
    if (mBrightnessLabel != nullptr)
        mBrightnessLabel->SetText (mBrightness >= 0 && mBrightness < 4
                                       ? mBrightnessLabel->GetString (kBrightnessLabels[mBrightness])
                                       : StringT());
    if (mAdjustmentLabel != nullptr)
        mAdjustmentLabel->SetText (
            mAdjustmentLabel->GetString (mAdjustment == 0 ? "LABEL_ADJUSTMENT_SIMPLE" : "LABEL_ADJUSTMENT_FINE"));

    // With several LEDs picked, the labels show the values of the one picked first. These defaults
    // are shown only if its entry is not found; with no selection the labels read N/A.
    int red = 127, green = 127, blue = 127;
    if (! mSelection.empty())
    {
        if (const RGBLEDCalibrationEntry* entry = FindWorkingEntry (mSelection.front()))
        {
            red = entry->color.GetComponent (0);
            green = entry->color.GetComponent (1);
            blue = entry->color.GetComponent (2);
        }
        else
        {
            KZ_ASSERT (false);
        }
    }
    const bool none = mSelection.empty();
    if (mRedLabel != nullptr)
        mRedLabel->SetText (none ? StringT ("N/A") : StringT::Format ("R: %d", red));
    if (mGreenLabel != nullptr)
        mGreenLabel->SetText (none ? StringT ("N/A") : StringT::Format ("G: %d", green));
    if (mBlueLabel != nullptr)
        mBlueLabel->SetText (none ? StringT ("N/A") : StringT::Format ("B: %d", blue));

    for (const RGBLEDSelectionMapping& mapping : mSelectionMappings)
    {
        const LEDID id { mapping.ledIndex, mapping.ledNumber };
        const bool picked = std::find (mSelection.begin(), mSelection.end(), id) != mSelection.end();
        if (const RCPtr<LControl> mirror = FindControlByPathText (RCPtr<LControl> (this), mapping.controlPath))
            mirror->SelectLook (picked ? 1 : 0);
    }
    if (mErrorLabel != nullptr)
    {
        // The text is not erased after a successful read; visibility depends on the state, so an
        // old message stays hidden once data has arrived without a mismatch.
        mErrorLabel->SetText (mErrorText);
        // Nothing to say before the first read: no empty error bar.
        mErrorLabel->SetVisible (! mErrorText.IsEmpty() && (mDataState == 0 || mStoreMismatch));
    }
}

//==============================================================================
int LRGBLEDCalibrationView::GetDataState() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mDataState;
}

int LRGBLEDCalibrationView::GetMode() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mMode;
}

int LRGBLEDCalibrationView::GetBrightness() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mBrightness;
}

int LRGBLEDCalibrationView::GetAdjustment() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mAdjustment;
}

// Returns a copy made under the mutex, so the caller can go through it while the delivery thread
// changes the selection. The getters for the sets do the same.
std::vector<LRGBLEDCalibrationView::LEDID> LRGBLEDCalibrationView::GetSelection() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mSelection;
}

std::vector<RGBLEDCalibrationEntry> LRGBLEDCalibrationView::GetWorkingSet() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mWorkingSet;
}

std::vector<RGBLEDCalibrationEntry> LRGBLEDCalibrationView::GetReadSet() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mReadSet;
}

StringT LRGBLEDCalibrationView::GetErrorText() const
{
    std::lock_guard<std::recursive_mutex> lock (mMutex);
    return mErrorText;
}

} // namespace KZ
