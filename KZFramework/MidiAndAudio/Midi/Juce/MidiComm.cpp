#include "MidiAndAudio/Midi/Juce/MidiComm.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Threading/Thread.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_devices/native/juce_linux_MidiConnection.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <thread>

// The numbered device names and opening by index are what the ports are
// bound by; JUCE marks that part of its interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace KZ
{

namespace
{

std::string LowerBytes (const StringT& text)
{
    std::string lower (text.GetData(), static_cast<std::size_t> (text.GetLength()));
    for (char& c : lower)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return lower;
}

juce::String JuceName (const StringT& name)
{
    return juce::String::fromUTF8 (name.GetData(), name.GetLength());
}

// The device was listed under its name, but left before it could be opened.
void LogDeviceGone (const StringT& name, const juce::MidiDeviceInfo& device)
{
    if (device.identifier.isNotEmpty())
        gDebugTracer.LogLine (1, "MIDI device %s (%s) left before it was opened", name.GetData(),
                              device.identifier.toRawUTF8());
}

constexpr int kDeliveryPriority = 5;

// The comm whose delivery runs on this thread, if any; the references to
// it that handlers let go of as its last ones from outside; the comm whose
// deferred references this thread is giving back after its delivery.
thread_local const LMidiComm* tDeliveringComm = nullptr;
thread_local int tDeferredReleases = 0;
thread_local const LMidiComm* tFinishingComm = nullptr;

bool OnDeliveryThreadOf (const LMidiComm* comm)
{
    return tDeliveringComm == comm || tFinishingComm == comm;
}

} // namespace

//==============================================================================
// What the pool runs for every captured message. Its back reference is not
// counted (see LMidiComm): the comm stops the pool before it goes.
class LMidiDelivery : public LThreadWorker
{
public:
    explicit LMidiDelivery (LMidiComm& comm) : mComm (&comm) {}

    int Run (const RCPtr<LRefCountedObject>& parameter) override
    {
        LMidiComm* comm = mComm.load();
        if (comm == nullptr)
            return 0; // queued before the comm went
        RCPtr<LMidiCaptureNotificationData> record (parameter);
        Scope scope (*comm);
        return comm->DeliverCapturedDataAs (scope.sender, record);
    }

    // The comm is going: what is still queued is dropped.
    void Forget() noexcept { mComm.store (nullptr); }

    StringT ToString() const override { return StringT ("LMidiComm"); }

private:
    // The sender handed to the clients borrows the comm's reference. A last
    // outside reference that a handler lets go of is given back only when
    // the delivery has returned, so the comm outlives the delivery.
    struct Scope
    {
        explicit Scope (LMidiComm& c) : comm (c)
        {
            sender.Attach (&comm);
            tDeliveringComm = &comm;
        }

        ~Scope()
        {
            sender.Detach();
            tDeliveringComm = nullptr;
            const int deferred = tDeferredReleases;
            tDeferredReleases = 0;
            if (deferred == 0)
                return;
            // The last of these may destroy the comm, on this thread.
            tFinishingComm = &comm;
            for (int i = 0; i < deferred; ++i)
                comm.ReleaseNow();
            tFinishingComm = nullptr;
        }

        LMidiComm& comm;
        RCPtr<LNotificationDistributor> sender;
    };

    std::atomic<LMidiComm*> mComm;
};

//==============================================================================
// A port's id is a number no other port of the process has had. An address
// would do only while the port lives: a record still queued from a released
// port could carry the address of a port opened after it.
class LMidiPortId
{
public:
    virtual ~LMidiPortId() = default;
    std::uintptr_t GetId() const noexcept { return mId; }

private:
    static std::uintptr_t Next() noexcept
    {
        static std::atomic<std::uintptr_t> last { 0 };
        return ++last;
    }

    const std::uintptr_t mId = Next();
};

class LMidiCapturePort : public virtual LRefCountedObject, public LMidiPortId, public juce::MidiInputCallback
{
public:
    LMidiCapturePort (const StringT& name, LMidiComm* comm) : mName (name), mComm (comm) {}

    ~LMidiCapturePort() override { CloseDevice(); }

    // Input thread: one complete message.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        RCPtr<LMidiCaptureNotificationData> record (
            new LMidiCaptureNotificationData (GetId(), mName));
        record->timeMs = static_cast<std::uint32_t> (message.getTimeStamp() * 1000.0);
        const int size = message.getRawDataSize();
        record->data.SetCount (static_cast<std::uint32_t> (size));
        if (size > 0)
            std::memcpy (record->data.GetData(), message.getRawData(), static_cast<std::size_t> (size));
        mComm->Enqueue (record);
    }

    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    KZRESULT RemoveContainedReferences() override
    {
        {
            RCPtr<LMidiCapturePort> self (this);
            mComm->RemovePort (this);
            AdjustContainedRefCount (-1);
        }
        return LRefCountedObject::RemoveContainedReferences();
    }

    bool OpenDevice()
    {
        // Opened by the listed device's own port, not by its place in a
        // second listing that a device coming or going may have shifted.
        const juce::MidiDeviceInfo device = juce::findMidiInputDevice (JuceName (mName));
        std::unique_ptr<juce::MidiInput> input;
        if (device.identifier.isNotEmpty())
            input = juce::MidiInput::openDevice (device.identifier, this);
        if (input == nullptr)
        {
            LogDeviceGone (mName, device);
            return false;
        }
        input->start();
        MutexLock lock (mDeviceLock);
        mInput = std::move (input);
        return true;
    }

    void CloseDevice()
    {
        std::unique_ptr<juce::MidiInput> input;
        {
            MutexLock lock (mDeviceLock);
            input = std::move (mInput);
        }
        if (input != nullptr)
            input->stop();
    }

    // Open and still connected.
    bool IsUsable()
    {
        MutexLock lock (mDeviceLock);
        return mInput != nullptr && juce::isMidiInputConnected (*mInput);
    }

    bool IsOpen()
    {
        MutexLock lock (mDeviceLock);
        return mInput != nullptr;
    }

    const StringT& GetName() const noexcept { return mName; }

private:
    const StringT mName;
    const RCPtr<LMidiComm> mComm;
    Mutex mDeviceLock;
    std::unique_ptr<juce::MidiInput> mInput;
};

//==============================================================================
class LMidiRenderPort : public virtual LRefCountedObject, public LMidiPortId
{
public:
    LMidiRenderPort (const StringT& name, LMidiComm* comm) : mName (name), mComm (comm) {}

    KZRESULT RemoveContainedReferences() override
    {
        {
            RCPtr<LMidiRenderPort> self (this);
            mComm->RemovePort (this);
            AdjustContainedRefCount (-1);
        }
        return LRefCountedObject::RemoveContainedReferences();
    }

    ~LMidiRenderPort() override { CloseDevice(); }

    bool OpenDevice()
    {
        const juce::MidiDeviceInfo device = juce::findMidiOutputDevice (JuceName (mName));
        std::unique_ptr<juce::MidiOutput> output;
        if (device.identifier.isNotEmpty())
            output = juce::MidiOutput::openDevice (device.identifier);
        if (output == nullptr)
        {
            LogDeviceGone (mName, device);
            return false;
        }
        MutexLock lock (mDeviceLock);
        mOutput = std::move (output);
        return true;
    }

    void CloseDevice()
    {
        std::unique_ptr<juce::MidiOutput> output;
        MutexLock lock (mDeviceLock);
        output = std::move (mOutput);
    }

    bool IsUsable()
    {
        MutexLock lock (mDeviceLock);
        return mOutput != nullptr && juce::isMidiOutputConnected (*mOutput);
    }

    bool IsOpen()
    {
        MutexLock lock (mDeviceLock);
        return mOutput != nullptr;
    }

    // Under the device lock: a reopen on another thread waits for the send.
    KZRESULT Send (const void* bytes, std::uint32_t count)
    {
        const juce::MidiMessage message (bytes, static_cast<int> (count), 0.0);
        MutexLock lock (mDeviceLock);
        if (mOutput == nullptr)
            return KZ_E_FAIL;
        switch (juce::sendMidiOutputMessage (*mOutput, message))
        {
            case juce::MidiSendResult::sent:       return KZ_OK;
            case juce::MidiSendResult::incomplete: return KZ_E_INVALIDARG;
            case juce::MidiSendResult::refused:    break;
        }
        return KZ_E_FAIL;
    }

    const StringT& GetName() const noexcept { return mName; }

private:
    const StringT mName;
    const RCPtr<LMidiComm> mComm;
    Mutex mDeviceLock;
    std::unique_ptr<juce::MidiOutput> mOutput;
};

//==============================================================================
RCPtr<LMidiCommInterface> LMidiCommInterface::Create()
{
    return RCPtr<LMidiCommInterface> (new LMidiComm());
}

LMidiComm::LMidiComm() : mPool (new LThreadPool (1, kThreadPriorityHighest)), mDelivery (new LMidiDelivery (*this))
{
}

LMidiComm::~LMidiComm()
{
    KZ_ASSERT (mCapturePorts.GetCount() == 0 && mRenderPorts.GetCount() == 0);
    if (OnDeliveryThreadOf (this))
    {
        // Never shut down, and the last reference went in a handler on the
        // delivery thread, which cannot join itself: a thread of its own
        // stops the pool once this delivery has returned. The run holds the
        // delivery worker, so nothing it returns to is freed here.
        gDebugTracer.LogLine (1, "LMidiComm released on its delivery thread without Shutdown");
        static_cast<LMidiDelivery*> (mDelivery.Get())->Forget();
        RCPtr<LThreadPool> pool = std::move (mPool);
        std::thread ([pool]() mutable { pool = nullptr; }).detach();
        return;
    }
    Shutdown();
}

KZRESULT LMidiComm::Shutdown()
{
    if (OnDeliveryThreadOf (this))
    {
        KZ_ASSERT (false); // the delivery thread cannot join itself
        return KZ_E_FAIL;
    }
    {
        MutexLock lock (mPortLock);
        if (mShutDown)
            return KZ_S_FALSE;
        mShutDown = true;
        ForgetInInputOrder();
        // A closed input's callback has returned and is never called again:
        // nothing is queued after this.
        for (std::uint32_t i = 0; i < mCapturePorts.GetCount(); ++i)
            mCapturePorts.GetAt (i)->CloseDevice();
        for (std::uint32_t i = 0; i < mRenderPorts.GetCount(); ++i)
            mRenderPorts.GetAt (i)->CloseDevice();
    }
    // Drops the queue and joins the thread after the delivery in progress.
    mPool->Stop();
    return KZ_OK;
}

std::int32_t LMidiComm::Release()
{
    // The last reference from outside: no delivery may start once it is gone.
    if (GetRefCount() <= GetContainedRefCount() + 1)
    {
        if (tDeliveringComm == this)
        {
            ++tDeferredReleases;
            return GetRefCount();
        }
        if (tFinishingComm != this)
            Shutdown();
    }
    return LMidiCommInterface::Release();
}

std::int32_t LMidiComm::ReleaseNow()
{
    return LMidiCommInterface::Release();
}

bool LMidiComm::IsShutDown()
{
    MutexLock lock (mPortLock);
    return mShutDown;
}

namespace
{

// The most recently added port whose name contains name (case-insensitive).
template <class Port>
Port* FindPort (RCPtrArray<Port>& ports, const StringT& name)
{
    const std::string wanted = LowerBytes (name);
    for (std::uint32_t i = ports.GetCount(); i-- > 0;)
    {
        Port* port = ports.GetAt (i).Get();
        if (LowerBytes (port->GetName()).find (wanted) != std::string::npos)
            return port;
    }
    return nullptr;
}

template <class Port>
KZRESULT OpenPort (LMidiComm* comm, Mutex& lock, const bool& shutDown, RCPtrArray<Port>& ports, const StringT& name,
                   RCPtr<LRefCountedObject>& handle, int emptyNameLine)
{
    MutexLock portLock (lock);
    if (shutDown)
        return KZ_E_FAIL;
    if (Port* port = FindPort (ports, name))
    {
        if (! port->IsUsable())
        {
            port->CloseDevice();
            port->OpenDevice();
        }
        handle = RCPtr<LRefCountedObject> (static_cast<LRefCountedObject*> (port));
        return port->IsOpen() ? KZ_OK : KZ_E_FAIL;
    }

    if (name.IsEmpty())
    {
        AssertionReport (false, "MidiAndAudio/Midi/Juce/MidiComm", emptyNameLine);
        return KZ_E_FAIL;
    }

    RCPtr<Port> port (new Port (name, comm));
    if (! port->OpenDevice())
        return KZ_E_FAIL;
    ports.Add (port);
    port->AdjustContainedRefCount (1);
    handle = RCPtr<LRefCountedObject> (static_cast<LRefCountedObject*> (port.Get()));
    return KZ_OK;
}

template <class Port>
void RemoveFromList (Mutex& lock, RCPtrArray<Port>& ports, Port* port, int missingLine)
{
    RCPtr<Port> removed;
    {
        MutexLock portLock (lock);
        for (std::uint32_t i = 0; i < ports.GetCount(); ++i)
            if (ports.GetAt (i).Get() == port)
            {
                ports.RemoveAt (i, removed);
                break;
            }
        if (removed == nullptr)
            AssertionReport (false, "MidiAndAudio/Midi/Juce/MidiComm", missingLine);
    }
}

} // namespace

KZRESULT LMidiComm::OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& handle)
{
    return OpenPort (this, mPortLock, mShutDown, mCapturePorts, name, handle, 209);
}

KZRESULT LMidiComm::OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& handle)
{
    return OpenPort (this, mPortLock, mShutDown, mRenderPorts, name, handle, 331);
}

void LMidiComm::RemovePort (LMidiCapturePort* port)
{
    RemoveFromList (mPortLock, mCapturePorts, port, 171);
}

void LMidiComm::RemovePort (LMidiRenderPort* port)
{
    RemoveFromList (mPortLock, mRenderPorts, port, 184);
}

KZRESULT LMidiComm::SendBytes (const RCPtr<LRefCountedObject>& handle, const void* bytes, std::uint32_t count)
{
    auto* port = dynamic_cast<LMidiRenderPort*> (handle.Get());
    if (port == nullptr || count == 0 || bytes == nullptr)
        return KZ_E_INVALIDARG;
    return port->Send (bytes, count);
}

std::uintptr_t LMidiComm::GetPortId (const RCPtr<LRefCountedObject>& handle) const
{
    if (const LMidiPortId* port = dynamic_cast<const LMidiPortId*> (handle.Get()))
        return port->GetId();
    return LMidiCommInterface::GetPortId (handle);
}

KZRESULT LMidiComm::Render (const RCPtr<LRefCountedObject>& handle, const MidiMessage& message)
{
    return SendBytes (handle, message.GetDataConst(), message.GetCount());
}

KZRESULT LMidiComm::Render (const RCPtr<LRefCountedObject>& handle, const IBuffer& bytes)
{
    return SendBytes (handle, bytes.GetData(), bytes.GetSize());
}

void LMidiComm::Enqueue (const RCPtr<LMidiCaptureNotificationData>& record)
{
    mPool->Enqueue (mDelivery, RCPtr<LRefCountedObject> (record), kDeliveryPriority);
}

namespace
{

KZRESULT CopyNames (const juce::StringArray& devices, StringArrayT& names)
{
    names.SetCount (static_cast<std::uint32_t> (devices.size()));
    for (int i = 0; i < devices.size(); ++i)
        names.GetAt (static_cast<std::uint32_t> (i)) = StringT (devices[i].toRawUTF8());
    return KZ_OK;
}

} // namespace

KZRESULT LMidiComm::GetCaptureDeviceNames (StringArrayT& names)
{
    return CopyNames (juce::MidiInput::getDevices(), names);
}

KZRESULT LMidiComm::GetRenderDeviceNames (StringArrayT& names)
{
    return CopyNames (juce::MidiOutput::getDevices(), names);
}

std::uint32_t LMidiComm::GetCapturePortCount()
{
    MutexLock lock (mPortLock);
    return mCapturePorts.GetCount();
}

std::uint32_t LMidiComm::GetRenderPortCount()
{
    MutexLock lock (mPortLock);
    return mRenderPorts.GetCount();
}

bool LMidiComm::IsPortOpen (const RCPtr<LRefCountedObject>& handle)
{
    if (auto* capture = dynamic_cast<LMidiCapturePort*> (handle.Get()))
        return capture->IsOpen();
    if (auto* render = dynamic_cast<LMidiRenderPort*> (handle.Get()))
        return render->IsOpen();
    return false;
}

} // namespace KZ
