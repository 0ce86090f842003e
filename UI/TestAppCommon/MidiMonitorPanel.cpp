/*
 * Collects incoming MIDI messages and shows them as rows of time and hexadecimal bytes. The
 * client's callbacks append to mPending under mMutex; ProcessIdle turns that queue into [time,
 * bytes] elements, joins them to the panel's own parameter value, drops the oldest over the limit
 * and reports the new list to the main control. SetParamValue fits the list box to a reported
 * list, and the row objects look their text up in the parameter by index. StartListening registers
 * for idle ticks once the port has opened, and mClientOpen records that this has to be undone.
 */
#include "TestAppCommon/MidiMonitorPanel.h"

#include "Application/FrameworkApplication.h"
#include "ControlBase/ControlEventParams.h"
#include "ControlBase/StringTable.h"
#include "DriverCommon/MainControl.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <vector>

namespace KZ
{

namespace
{
constexpr const char* kConnectionStatusChanged = "NID_MIDI_INPUT_DEVICE_CONNECTION_STATUS_CHANGED";
constexpr std::uint32_t kShowingFlag = 0x800;

// localtime_r fills a struct of the caller's, so no static buffer is shared with other threads.
MidiMonitorTime SystemLocalTime()
{
    const std::time_t now = std::time (nullptr);
    std::tm parts {};
    localtime_r (&now, &parts);
    MidiMonitorTime time;
    time.hour = parts.tm_hour;
    time.minute = parts.tm_min;
    time.second = parts.tm_sec;
    return time;
}

// Shared by all panels. Null selects SystemLocalTime in Now(); it is atomic so that a clock can be
// set while another thread reads it.
std::atomic<MidiMonitorClock> gClock { nullptr };

ParamDescriptor DescriptorOf (std::int32_t id)
{
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (id);
    return descriptor;
}

// [[hour, minute, second], [byte, ...]]
Variant MakeElement (const MidiMonitorTime& time, const MidiMessage& message)
{
    // The nesting built here is what FormatElement takes apart, so the two must change together.
    // The cast below makes the byte unsigned: a status byte held as signed char -112 goes in as
    // 144 and prints as 90, not as a sign-extended number.
    const Variant clock[3] = { Variant (time.hour), Variant (time.minute), Variant (time.second) };
    std::vector<Variant> bytes;
    bytes.reserve (message.GetCount());
    for (std::uint32_t i = 0; i < message.GetCount(); ++i)
        bytes.emplace_back (static_cast<std::uint8_t> (message.GetAtConst (i)));
    Variant parts[2];
    parts[0].SetPackedList (clock, 3);
    parts[1].SetPackedList (bytes.data(), static_cast<std::uint32_t> (bytes.size()));
    Variant element;
    element.SetPackedList (parts, 2);
    return element;
}
} // namespace

//==============================================================================
LMidiMonitorItemData::~LMidiMonitorItemData() = default;

// Turns 9:05:07 with the bytes 90 3C 7F into "09::05::07  : 903C7F". A value that is not a list of
// two gives an empty string; a clock part that is missing or empty stays 0, and a byte part that
// is not a list leaves the time alone.
StringT LMidiMonitorItemData::FormatElement (const Variant& element)
{
    if (element.GetType() != kVariantPackedList || element.GetPackedCount() != 2)
        return StringT();
    Variant time, bytes;
    element.GetPackedItem (0, time);
    element.GetPackedItem (1, bytes);
    std::int32_t clock[3] = { 0, 0, 0 };
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        Variant part;
        if (time.GetType() == kVariantPackedList && time.GetPackedItem (i, part) == 0 && ! part.IsEmpty())
            clock[i] = part.GetInt32();
    }
    // Three ints of up to 11 characters and 8 separator characters need 42 bytes with the
    // terminator, so even odd clock values fit.
    char prefix[48];
    std::snprintf (prefix, sizeof (prefix), "%02d::%02d::%02d  : ", clock[0], clock[1], clock[2]);
    std::string text (prefix);
    // A row shows six bytes after the time, clear of its right edge; a
    // longer message shows its first five and an ellipsis instead of being
    // cut mid-character.
    constexpr std::uint32_t kBytesInARow = 6;
    const std::uint32_t count = bytes.GetType() == kVariantPackedList ? bytes.GetPackedCount() : 0;
    // Six bytes are shown whole; with seven, count is 7 and shown is 5, and the ellipsis takes the
    // place of the rest.
    const std::uint32_t shown = count > kBytesInARow ? kBytesInARow - 1 : count;
    for (std::uint32_t i = 0; i < shown; ++i)
    {
        Variant byte;
        bytes.GetPackedItem (i, byte);
        // Sized for all eight digits of a 32-bit value, since the list may hold a number larger
        // than a byte.
        char hex[12];
        std::snprintf (hex, sizeof (hex), "%02X", static_cast<unsigned> (byte.GetUInt32()));
        text += hex;
    }
    if (shown < count)
        text += "...";
    return StringT (text.c_str());
}

// Reads the parameter anew on each call and keeps no text. A row therefore shows whatever element
// now has its index, and turns empty when the engine, the list or the element is not there.
StringT LMidiMonitorItemData::ToString() const
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
        return StringT();
    Variant list;
    if (engine->GetParamValue (DescriptorOf (mParamId), list) < 0 || list.GetType() != kVariantPackedList)
        return StringT();
    Variant element;
    if (list.GetPackedItem (static_cast<std::uint32_t> (mIndex), element) != 0)
        return StringT();
    return FormatElement (element);
}

//==============================================================================
LMidiMonitorPanel::LMidiMonitorPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

// RemoveContainedReferences keeps mClient, so the last release happens here. The receiver is
// cleared before Close so that closing cannot call back into a panel being destroyed.
LMidiMonitorPanel::~LMidiMonitorPanel()
{
    if (mClient != nullptr)
    {
        mClient->SetCallbackReceiver (nullptr);
        mClient->Close();
    }
    mMonitorHandler = nullptr;
}

void LMidiMonitorPanel::SetClock (MidiMonitorClock clock) { gClock.store (clock); }

MidiMonitorTime LMidiMonitorPanel::Now()
{
    const MidiMonitorClock clock = gClock.load();
    return clock != nullptr ? clock() : SystemLocalTime();
}

// With no framework application the panel counts as not exiting, so hiding it still stops the
// listening.
bool LMidiMonitorPanel::IsApplicationExiting() const { return gFrameworkApp != nullptr && gFrameworkApp->IsExiting(); }

// The same first parameter ID is read and reported in ProcessIdle, checked in SetParamValue and
// given to the rows; all four have to agree.
ParamDescriptor LMidiMonitorPanel::OwnDescriptor() const { return DescriptorOf (GetFirstParamID()); }

KZRESULT LMidiMonitorPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    mMonitorHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    // A missing notification center or a failed registration is asserted, but Initialize carries
    // on; the panel then does not hear of devices coming and going.
    if (center == nullptr
        || mMonitorHandler->AddHandler (&LMidiMonitorPanel::OnMidiInputConnectionChanged,
                                        RCPtr<LNotificationDistributor> (center), kConnectionStatusChanged, 0)
               < 0)
        KZ_ASSERT (false);
    mListBox = KZ_FIND_REQUIRED_CHILD (LListBox, *this, "listBox");
    // Before the create parameters: listening from the start shows at once.
    mStatusLabel = FindChildAs<LLabel> (*this, "midiStatusLabel");
    mMaxMessages = kDefaultMaxMessages;
    // atoi gives 0 for text without a leading number, and a limit of 0 makes ProcessIdle keep an
    // empty list.
    StringT text;
    if (GetCreateParam ("MAX_NUM_OF_MESSAGES", text))
        mMaxMessages = std::atoi (text.GetCString());
    // The device name comes before the auto-listen flag, because that flag can start listening at
    // once and opening needs a client.
    if (GetCreateParam ("MIDI_INPUT_DEVICE_NAME_LINUX", text))
        SetInputDeviceName (text);
    if (GetCreateParam ("AUTO_SET_LISTENING_ON_VISIBILITY_CHANGE", text))
        SetAutoListening (text.ToLower() == StringT ("true"));
    mListBox->SetStepMode (1, 1, mListBox->GetRowHeight());
    return KZ_OK;
}

KZRESULT LMidiMonitorPanel::RemoveContainedReferences()
{
    // The idle registration is itself a contained reference: it goes here,
    // while the panel can still be referred to.
    if (mClientOpen)
    {
        UnregisterForIdle();
        mClient->Close();
        mClientOpen = false;
    }
    DropClient();
    mStatusLabel = nullptr;
    mListBox = nullptr;
    return LPanel::RemoveContainedReferences();
}

// Ends the client's hold on the panel: no more callbacks, and the contained reference taken in
// SetInputDeviceName is given back. The flag ties one decrement to one increment, so a repeated
// call changes no count. mClient itself stays set for the caller to close or replace.
void LMidiMonitorPanel::DropClient()
{
    if (mClient != nullptr)
        mClient->SetCallbackReceiver (nullptr);
    if (mCountsContainedReference)
    {
        mCountsContainedReference = false;
        AdjustContainedRefCount (-1);
    }
}

NotificationHandlerResultCode LMidiMonitorPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                 const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mMonitorHandler, sender, notification);
}

KZRESULT LMidiMonitorPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LPanel> (*this, mMonitorHandler, sender, name);
}

// Swaps the client for one on another port; naming the current port again does nothing.
// StopListening and StartListening leave mListening and mWindow as they are, so a listening panel
// goes on listening across the swap.
void LMidiMonitorPanel::SetInputDeviceName (const StringT& portName)
{
    if (mClient != nullptr && mClient->GetCapturePortName() == portName)
        return;
    const bool wasListening = mListening;
    if (wasListening)
        StopListening();
    if (mClient != nullptr)
    {
        DropClient();
        mClient->Close();
    }
    mClient = LMidiClient::Create (portName, StringT(), RCPtr<LMidiClientCallbackReceiver> (this));
    if (mClient != nullptr)
    {
        // Listed by whether it came while the page listened: in input order.
        mClient->ListenInInputOrder();
        // The client has this panel as its receiver, which is counted as a contained reference
        // until DropClient.
        AdjustContainedRefCount (1);
        mCountsContainedReference = true;
    }
    if (wasListening)
        StartListening();
}

// Switching on opens the port first and the window only if that succeeded, so a negative result
// leaves the panel not listening. Switching off closes just the window. Asking for the present
// state returns KZ_S_FALSE and touches nothing.
KZRESULT LMidiMonitorPanel::SetListening (bool listening)
{
    if (listening == mListening)
        return KZ_S_FALSE;
    if (listening)
    {
        const KZRESULT result = StartListening();
        mListening = result >= 0;
        if (mListening)
        {
            MutexLock lock (mMutex);
            mWindow.Switch (true);
        }
        return result;
    }
    {
        MutexLock lock (mMutex);
        mWindow.Switch (false);
    }
    // The client stays open: a message that came while listening may still
    // be on its way.
    UpdateStatusLabel();
    mListening = false;
    return KZ_OK;
}

// Turning this on brings listening in line with the present visibility at once; turning it off
// leaves listening as it is.
void LMidiMonitorPanel::SetAutoListening (bool autoListening)
{
    mAutoListening = autoListening;
    if (autoListening)
        SetListening (IsShowing (true));
}

// The filter goes straight to the present client and is not kept here, so it has to be set again
// after SetInputDeviceName has made a new one.
void LMidiMonitorPanel::SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter)
{
    if (mClient != nullptr)
        mClient->SetMessageFilter (filter);
}

// Opens the port if it is not open yet. The mClientOpen test keeps the idle registration to one
// per opening; without a client, or with the port already open, the result is KZ_S_FALSE.
KZRESULT LMidiMonitorPanel::StartListening()
{
    KZRESULT result = KZ_S_FALSE;
    if (! mClientOpen && mClient != nullptr)
    {
        result = mClient->Open();
        mClientOpen = result >= 0;
        if (mClientOpen)
            RegisterForIdle();
    }
    UpdateStatusLabel();
    return result;
}

// Undoes StartListening but leaves mListening alone, which lets a reconnected device start again.
// While the application exits, the label is not touched.
void LMidiMonitorPanel::StopListening()
{
    if (mClientOpen)
    {
        UnregisterForIdle();
        mClient->Close();
        mClientOpen = false;
    }
    if (! IsApplicationExiting())
        UpdateStatusLabel();
}

void LMidiMonitorPanel::UpdateStatusLabel()
{
    if (mStatusLabel == nullptr || mClient == nullptr)
        return;
    mStatusLabel->SetText (
        mStatusLabel->GetString (mClient->IsCapturePortOpen() ? "LABEL_MIDI_CONNECTED" : "LABEL_MIDI_DISCONNECTED"));
}

// No arrival number comes with this call, so the present arrival count stands in for it when
// asking the window.
void LMidiMonitorPanel::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    MutexLock lock (mMutex);
    if (mWindow.Contains (LMidiCaptureNotificationData::GetArrivalCount()))
        mPending.Add (message);
}

// Judges the message by the arrival number it carries, so one that came before listening stopped
// is still listed when delivered later.
void LMidiMonitorPanel::OnMidiMessageArrived (const MidiMessage& message, std::uint32_t, std::uint64_t arrival)
{
    MutexLock lock (mMutex);
    if (mWindow.Admit (arrival))
        mPending.Add (message);
}

std::uint32_t LMidiMonitorPanel::GetPendingCount() const
{
    MutexLock lock (mMutex);
    return mPending.GetCount();
}

std::uint64_t LMidiMonitorPanel::GetListedCount() const
{
    MutexLock lock (mMutex);
    return mListed;
}

void LMidiMonitorPanel::ProcessIdle()
{
    MutexLock lock (mMutex);
    const std::uint32_t n = mPending.GetCount();
    // Most ticks bring no message: nothing to look up or show.
    if (n == 0)
        return;
    std::vector<Variant> fresh;
    fresh.reserve (n);
    // The clock is read here, so a row's time is that of the idle tick and not of the message's
    // arrival.
    for (std::uint32_t i = 0; i < n; ++i)
        fresh.push_back (MakeElement (Now(), mPending.GetAtConst (i)));
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
        KZ_ASSERT (false);
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    Variant current;
    if (main != nullptr && engine != nullptr && engine->GetParamValue (OwnDescriptor(), current) >= 0 && n > 0)
    {
        // A value that is not a list yet counts as empty, and a negative maximum counts as 0,
        // which keeps the unsigned sums below in range.
        const std::uint32_t c = current.GetType() == kVariantPackedList ? current.GetPackedCount() : 0;
        const std::uint32_t m = mMaxMessages > 0 ? static_cast<std::uint32_t> (mMaxMessages) : 0;
        std::uint32_t firstOld = 0, firstNew = 0;
        // Decides what is cut. With m = 250, c = 248 and n = 5, firstOld is 248 - 245 = 3, so 245
        // old and 5 new elements remain. With m = 3 and n = 5, no old element is kept and firstNew
        // is 2, leaving the newest three.
        if (c + n <= m)
            firstOld = 0;
        else if (n < m)
            firstOld = c - (m - n);
        else
        {
            firstOld = c;
            firstNew = n - m;
        }
        std::vector<Variant> kept;
        kept.reserve (std::min (c + n, m));
        for (std::uint32_t i = firstOld; i < c; ++i)
        {
            kept.emplace_back();
            current.GetPackedItem (i, kept.back());
        }
        for (std::uint32_t i = firstNew; i < n; ++i)
            kept.push_back (std::move (fresh[i]));
        KZ_ASSERT (kept.size() <= m);
        Variant list;
        list.SetPackedList (kept.data(), static_cast<std::uint32_t> (kept.size()));
        main->OnValueChangedInternal (OwnDescriptor(), list, 2);
        // Counts the whole batch, including messages the limit has just cut.
        mListed += n;
    }
    // The queue is emptied even when the main control or the engine was not found; those messages
    // are neither listed nor counted.
    mPending.RemoveAll();
}

// Does nothing for another parameter, for a value that is not a list, or while there is no list
// box, as before Initialize and after RemoveContainedReferences.
std::int32_t LMidiMonitorPanel::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    if (descriptor.id != static_cast<std::uint32_t> (GetFirstParamID()) || value.GetType() != kVariantPackedList
        || mListBox == nullptr)
        return 0;
    const std::int32_t count = static_cast<std::int32_t> (value.GetPackedCount());
    if (count == 0)
        mListBox->RemoveAllItems();
    // Read after the removal above, so an emptied list starts from no rows. Row objects are made
    // just for new indexes, since an existing one finds its new text by its index.
    const std::int32_t had = mListBox->GetItemCount();
    mListBox->SetItemCount (count);
    for (std::int32_t i = had; i < count; ++i)
        mListBox->SetItemData (i, RCPtr<LTaggableObject> (new LMidiMonitorItemData (GetFirstParamID(), i)));
    const std::int32_t rowHeight = mListBox->GetRowHeight();
    const std::int32_t rows
        = rowHeight > 0 ? static_cast<std::int32_t> (mListBox->GetViewportRect().height / rowHeight) : 0;
    // Once the list is full its count stays the same while the text of the rows shifts, so the
    // rows in view are given their data again. With a viewport of 200, rows 20 high and 250
    // elements, these are indexes 249 down to 240, the ones the scroll below brings into view.
    for (std::int32_t i = 0; i < rows && i < count; ++i)
    {
        const std::int32_t index = count - 1 - i;
        const RCPtr<LTaggableObject> data = mListBox->GetItem (index);
        mListBox->SetItemData (index, data);
    }
    if (count > 0)
        mListBox->ScrollIntoView (count - 1);
    return 0;
}

// Acts only on a change of the showing flag, so other condition changes do not restart or stop
// listening. Hiding during application exit leaves the port open.
void LMidiMonitorPanel::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (mAutoListening && param != nullptr)
    {
        const bool before = (param->oldConditions & kShowingFlag) != 0;
        const bool after = (param->newConditions & kShowingFlag) != 0;
        if (after && ! before)
            SetListening (true);
        else if (before && ! after && ! IsApplicationExiting())
            SetListening (false);
    }
    LPanel::OnConditionsChanged (param);
}

NotificationHandlerResultCode LMidiMonitorPanel::OnMidiInputConnectionChanged (const RCPtr<LNotificationDistributor>&,
                                                                               const ConstRCPtr<LNotification>& notification)
{
    const auto* status = notification != nullptr
                             ? dynamic_cast<const LMidiDeviceConnectionStatusChangedNotification*> (
                                 notification->GetPayload().Get())
                             : nullptr;
    if (status == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Only the monitored port: another device coming or going leaves the client alone.
    if (mListening && mClient != nullptr && status->name == mClient->GetCapturePortName())
    {
        if (status->status == LMidiDeviceConnectionStatusChangedNotification::kConnected)
            StartListening();
        else if (status->status == LMidiDeviceConnectionStatusChangedNotification::kDisconnected)
            StopListening();
    }
    UpdateStatusLabel();
    return 1;
}

RCPtr<IMidiMonitor> FindMidiMonitor (LControl& control, const StringT& name)
{
    const RCPtr<LControl> child = control.FindChild (name);
    if (child == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    // child keeps the control alive until the returned pointer holds its own reference.
    LMidiMonitorPanel* panel = dynamic_cast<LMidiMonitorPanel*> (child.Get());
    if (panel == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return RCPtr<IMidiMonitor> (panel);
}

} // namespace KZ
