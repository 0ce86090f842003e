/*
 * Puts the MIDI port layer behind a manager, holds the application-wide manager in a locked slot,
 * maps port kinds to port names and handles identity messages. Port requests pass through the
 * manager to its mComm, which is fixed at construction and may be null. Replacing the
 * application's manager shuts the old one down after the slot lock is released. The binding table
 * and the identity functions are independent of any manager.
 */
#include "TestAppCommon/Midi/MidiManager.h"

#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/Juce/MidiComm.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/StringArray.h"

#include <mutex>

namespace KZ
{

RCPtr<LMidiManager> LMidiManager::CreateWith (const RCPtr<LMidiCommInterface>& comm)
{
    return RCPtr<LMidiManager> (new LMidiManager (comm));
}

// The device lists are only logged; they do not limit which names can be opened later.
RCPtr<LMidiManager> LMidiManager::Create()
{
    const RCPtr<LMidiCommInterface> comm = LMidiCommInterface::Create();
    if (comm == nullptr)
    {
        KZ_ASSERT (false);
        return CreateWith (nullptr);
    }

    StringArrayT inputs;
    LMidiComm::GetCaptureDeviceNames (inputs);
    gDebugTracer.LogLine (-1, "MIDI input devices found:  %d", static_cast<int> (inputs.GetCount()));
    for (std::uint32_t i = 0; i < inputs.GetCount(); ++i)
        gDebugTracer.LogLine (-1, "MIDI input device #%d:  %s", static_cast<int> (i), inputs.GetAtConst (i).GetData());

    StringArrayT outputs;
    LMidiComm::GetRenderDeviceNames (outputs);
    gDebugTracer.LogLine (-1, "MIDI output devices found: %d", static_cast<int> (outputs.GetCount()));
    for (std::uint32_t i = 0; i < outputs.GetCount(); ++i)
        gDebugTracer.LogLine (-1, "MIDI output device #%d: %s", static_cast<int> (i), outputs.GetAtConst (i).GetData());

    return CreateWith (comm);
}

LMidiManager::~LMidiManager()
{
    // Runs even after an explicit Shutdown, as when SetApplicationMidiManager has already shut
    // this manager down, so the port layer's Shutdown can be called twice.
    Shutdown();
}

KZRESULT LMidiManager::Shutdown()
{
    return mComm != nullptr ? mComm->Shutdown() : KZ_S_FALSE;
}

KZRESULT LMidiManager::OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& out)
{
    KZ_ASSERT (! name.IsEmpty());
    // Without a port layer the call fails with KZ_E_FAIL and out keeps whatever it held before.
    if (mComm == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return mComm->OpenCapturePort (name, out);
}

KZRESULT LMidiManager::OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& out)
{
    KZ_ASSERT (! name.IsEmpty());
    if (mComm == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return mComm->OpenRenderPort (name, out);
}

// Finds out by really opening the port. The handle is local, so this reference to it is dropped on
// return, and a successful result code with a null handle still counts as unavailable.
bool LMidiManager::IsCapturePortAvailable (const StringT& name)
{
    RCPtr<LRefCountedObject> handle;
    return OpenCapturePort (name, handle) >= 0 && handle != nullptr;
}

bool LMidiManager::IsRenderPortAvailable (const StringT& name)
{
    RCPtr<LRefCountedObject> handle;
    return OpenRenderPort (name, handle) >= 0 && handle != nullptr;
}

namespace
{

std::mutex& ManagerLock()
{
    static std::mutex lock;
    return lock;
}

// The slot is allocated once and never deleted, so no destructor runs on it at process exit and a
// manager still in it is not torn down during static destruction.
RCPtr<LMidiManager>& ManagerSlot()
{
    static RCPtr<LMidiManager>* slot = new RCPtr<LMidiManager>();
    return *slot;
}

} // namespace

RCPtr<LMidiManager> GetApplicationMidiManager()
{
    std::lock_guard<std::mutex> lock (ManagerLock());
    // The returned pointer is made while the lock is held, so the caller has its own reference
    // even if the slot is replaced right afterwards.
    return ManagerSlot();
}

void SetApplicationMidiManager (const RCPtr<LMidiManager>& manager)
{
    RCPtr<LMidiManager> previous;
    {
        // Only the swap happens under the lock. Shutting down inside it would make every
        // GetApplicationMidiManager call wait until the port layer had stopped.
        std::lock_guard<std::mutex> lock (ManagerLock());
        previous = ManagerSlot();
        ManagerSlot() = manager;
    }
    // Setting the manager that is already in place must not shut it down, hence the second test.
    if (previous != nullptr && previous != manager)
        previous->Shutdown();
}

//==============================================================================
namespace
{

// Built before main, so no lookup ever finds them half made.
const MidiPortBinding gBindingRows[] = {
    { 0, -1, StringT ("VestrelBoard (1)"), StringT ("VestrelBoard (1)") },
    { 12, 0, StringT ("VestrelBoard (2)"), StringT() },
    { 13, 0, StringT(), StringT ("VestrelBoard (2)") },
};

// A default-constructed binding has kind -1 and so counts as unset, which is how Find recognises
// that a candidate was never filled.
bool IsSet (const MidiPortBinding& binding)
{
    return binding.kind != -1 && binding.index >= -1;
}

} // namespace

const MidiPortBindingTable& MidiPortBindingTable::GetInstance()
{
    static const MidiPortBindingTable instance;
    return instance;
}

const MidiPortBinding* MidiPortBindingTable::GetRows (std::uint32_t& count)
{
    count = static_cast<std::uint32_t> (sizeof (gBindingRows) / sizeof (gBindingRows[0]));
    return gBindingRows;
}

// One pass collects the candidates, and an exact match ends it early. Find (12, 0) returns the
// second row; Find (12, 5) has neither an exact nor an any-index row for kind 12 and falls back to
// the kind 0 row, "VestrelBoard (1)". The result keeps its row's own kind and index, not the
// requested ones.
MidiPortBinding MidiPortBindingTable::Find (std::int32_t kind, std::int32_t index) const
{
    MidiPortBinding result, kindMatch, defaultRow;
    for (const MidiPortBinding& row : gBindingRows)
    {
        if (row.kind == kind)
        {
            if (row.index == index)
            {
                result = row;
                break;
            }
            if (row.index == -1)
                kindMatch = row;
        }
        else if (row.kind == 0)
        {
            defaultRow = row;
        }
    }
    if (! IsSet (result))
    {
        if (IsSet (kindMatch))
            result = kindMatch;
        else if (IsSet (defaultRow))
            result = defaultRow;
    }
    return result;
}

//==============================================================================
void MakeIdentityRequest (MidiMessage& message)
{
    message.RemoveAll();
    for (const int b : { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 })
        message.Add (static_cast<signed char> (b));
}

bool IsIdentityReply (const MidiMessage& message)
{
    // 33 bytes plus the three-byte manufacturer id and the one-byte product id.
    constexpr std::uint32_t kManufacturerIdLength = 3;
    constexpr std::uint32_t kProductIdLength = 1;
    // 33 + 3 + 1 makes 37 bytes. Checking this first also keeps the five reads below in range.
    if (message.GetCount() != 33 + kManufacturerIdLength + kProductIdLength)
        return false;
    const std::uint8_t head[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02 };
    for (std::uint32_t i = 0; i < 5; ++i)
        if (static_cast<std::uint8_t> (message.GetAtConst (i)) != head[i])
            return false;
    return true;
}

} // namespace KZ
