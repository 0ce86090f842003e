/*
 * Carries parameter changes both ways between the engine and the user-interface modules. Engine
 * changes arrive through OnParamModuleStateChange, are unpacked into single values and set on the
 * module that FindModule gives for their id. Writes from views and child modules meet in
 * OnValueChangedInternal, which hands them to the engine. The two paths share mReceiving: it holds
 * the descriptor being applied, so that a write the module sends back meanwhile is recognised and
 * dropped. Initialize has to run first, as it creates the handler table, finds the child controls
 * and registers for the engine's notification.
 */
#include "DriverCommon/MainControl.h"

#include "Application/FrameworkApplication.h"
#include "DebugTracer/DebugTracer.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Storage/VariantEx.h"

#include <exception>

namespace KZ
{

namespace
{
constexpr const char* kStateChange = "NID_PARAM_MODULE_STATE_CHANGE";

// Returns the string by value. The pointer the log calls take from it with GetCString lasts until
// the end of that statement, so it must not be stored.
StringT TextOf (const Variant& value)
{
    return VariantEx (value).ToString();
}

// Also used for each list item before it is read, so that an item of unexpected shape carries the
// id -1 and an empty qualifier instead of leftovers.
void ClearReceiving (ParamDescriptor& descriptor)
{
    descriptor.id = LMainControl::kNothingReceived;
    descriptor.qualifier.Clear();
}
} // namespace

LMainControl::LMainControl (const RCPtr<LControl>& parent, const StringT& name)
    : LControl (parent, name), mMessageThread (std::this_thread::get_id())
{
    ClearReceiving (mReceiving);
}

// The handler table was built with a pointer to this object. As the first declared member it would
// be released last; clearing it here lets it go while the other members still exist.
LMainControl::~LMainControl() { mMainControlHandler = nullptr; }

KZRESULT LMainControl::RemoveContainedReferences()
{
    // mDevice and mDeviceView refer to the same child through two types, so both have to be
    // cleared before this control has let go of it.
    mDevice = nullptr;
    mDeviceView = nullptr;
    mStatusPanel = nullptr;
    mDeviceSelectorPanel = nullptr;
    return LControl::RemoveContainedReferences();
}

KZRESULT LMainControl::Initialize()
{
    // Replaces the thread recorded by the constructor: the thread that initialises the control is
    // the one IsOnMessageThread compares with from now on.
    mMessageThread = std::this_thread::get_id();
    KZRESULT result = LControl::Initialize();
    if (result < 0)
        return result;
    // The table has to exist before AddHandler is called on it below. The nothrow form turns a
    // failed allocation into an error code.
    mMainControlHandler = new (std::nothrow) MainControlHandler (this);
    if (mMainControlHandler == nullptr)
        return static_cast<KZRESULT> (0x80000008);
    // An exception caught below ends only this block. Past the assertion the parameter ids and the
    // polling are still set up, and the return value stays that of the base class.
    try
    {
        mDeviceView = FindChild ("viewDevice");
        mDevice = RCPtr<IDevice> (dynamic_cast<IDevice*> (mDeviceView.Get()));
        if (mDevice == nullptr)
        {
            // Dropped together with the device, so that GetDeviceView and GetDevice are either
            // both set or both empty.
            mDeviceView = nullptr;
            KZ_THROW_NULL_POINTER ("LMainControl couldn't find viewDevice");
        }
        mStatusPanel = FindChildAs<LPanel> (*this, "viewStatus");
        mDeviceSelectorPanel = FindChildAs<LPanel> (*this, "panelDeviceSelector");
        const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
        if (center == nullptr)
            KZ_THROW_FAILED_RESULT (static_cast<KZRESULT> (0x80000003));
        if (mMainControlHandler->AddHandler (&LMainControl::OnParamModuleStateChange,
                                             RCPtr<LNotificationDistributor> (center), kStateChange, 0)
            < 0)
            KZ_THROW_FAILED_RESULT (static_cast<KZRESULT> (0x80000008));
    }
    catch (const std::exception& error)
    {
        gDebugTracer.LogLine (1, "%s", error.what());
        KZ_ASSERT (false);
    }

    RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    // Without an engine the first parameter id falls back to 0, and no polling is turned on.
    Init (nullptr, engine != nullptr ? static_cast<std::int32_t> (engine->GetFirstParamID()) : 0, 0);
    if (engine != nullptr)
        engine->EnableDeviceListPolling (true);
    return result;
}

std::int32_t LMainControl::OnTopLevelRectChanged (const RectT<double>&)
{
    if (RCPtr<LRootModuleEngine> engine = GetRootModuleEngine())
        engine->EnableDeviceListPolling (true);
    return 0;
}

NotificationHandlerResultCode LMainControl::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LControl> (*this, mMainControlHandler, sender, notification);
}

KZRESULT LMainControl::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LControl> (*this, mMainControlHandler, sender, name);
}

//==============================================================================
// Receiving

NotificationHandlerResultCode LMainControl::OnParamModuleStateChange (const RCPtr<LNotificationDistributor>&,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    // The two payload forms are told apart by dynamic_cast. A missing notification or payload
    // gives a null pointer, which fails both casts and ends at the assertion.
    const LRefCountedObject* payload = notification != nullptr ? notification->GetPayload().Get() : nullptr;
    if (const auto* pair = dynamic_cast<const LParamValuePair*> (payload))
    {
        ApplyReceivedParamValue (pair->GetKey(), pair->GetValue());
        return 1;
    }
    if (const auto* batch = dynamic_cast<const LWrapper<ParamValues>*> (payload))
    {
        const Variant& list = *batch;
        PackedListReader items (list);
        Variant item;
        while (items.Next (item) >= 0)
        {
            ParamDescriptor descriptor;
            ClearReceiving (descriptor);
            Variant value;
            // An item of any other shape keeps the id -1 and the empty value, so
            // ApplyReceivedParamValue merely logs it and the loop goes on with the next item.
            if (item.GetType() == kVariantPackedList && item.GetPackedCount() == 3)
            {
                Variant id;
                item.GetPackedItem (0, value);
                item.GetPackedItem (1, id);
                item.GetPackedItem (2, descriptor.qualifier);
                // Ids travel as signed numbers but are compared unsigned: a received -2 becomes
                // 4294967294, which equals kHardwareConfigurationId.
                descriptor.id = static_cast<std::uint32_t> (id.GetInt32());
            }
            ApplyReceivedParamValue (descriptor, value);
        }
        return 1;
    }
    KZ_ASSERT (false);
    return 1;
}

int LMainControl::ApplyReceivedParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    // Must be set before the module is called, because the module may report the new value back
    // through OnValueChangedInternal during that call. The descriptor alone is compared there, not
    // the value.
    mReceiving = descriptor;
    if (descriptor.id == kHardwareConfigurationId)
    {
        // For this id it is the empty value that starts the test; a notification that carries a
        // value has no effect.
        if (value.IsEmpty())
            TestHardwareConfiguration();
    }
    else if (descriptor.id == kDeviceTextId)
    {
        KZ_ASSERT (value.GetType() == kVariantText);
    }
    else if (! value.IsEmpty())
    {
        const RCPtr<LParameterizedModule> module = FindModule (descriptor.id);
        if (module != nullptr)
        {
            if (module->SetParamValue (mReceiving, value, true) < 0)
                KZ_ASSERT (false);
        }
        else
        {
            gDebugTracer.LogLine (1, "MainControl No Module for Received ParamID = %d, value = %s",
                                  static_cast<int> (descriptor.id), TextOf (value).GetCString());
        }
    }
    else
    {
        // List items that could not be read end here too and are logged with ParamID = -1.
        gDebugTracer.LogLine (1, "MainControl ParamID = %d arrived without a value (T_NONE): nothing to show yet",
                              static_cast<int> (descriptor.id));
    }
    // From here on a write to the same parameter counts as a change of its own again and reaches
    // the engine.
    ClearReceiving (mReceiving);
    return 0;
}

void LMainControl::TestHardwareConfiguration()
{
    RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    Array<Variant> devices;
    // Success of the call is the whole test: the list itself is not looked at, so an empty one
    // passes too. A missing engine counts as a failure.
    if (engine != nullptr && engine->GetDeviceList (devices) >= 0)
        return;
    if (gFrameworkApp != nullptr)
        gFrameworkApp->MessageBox (GetString ("HARDWARE_CONFIG_ERROR_MESSAGE"), GetString ("HARDWARE_CONFIG_ERROR_TITLE"),
                                   16);
    else
        KZ_ASSERT (false);
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    if (center == nullptr || PostNotification (RCPtr<LNotificationQueue> (center), "NID_APP_EXIT_REQ", nullptr) < 0)
        KZ_ASSERT (false);
}

//==============================================================================
// Sending

void LMainControl::OnValueChangedInternal (const ParamDescriptor& descriptor, const Variant& value, std::uint32_t)
{
    // Logged ahead of the echo check, so that dropped echoes show up in the trace as well.
    gDebugTracer.LogLine (2, "LMainControl::OnValueChangedInternal  paramID: %d  value: %s",
                          static_cast<int> (descriptor.id), TextOf (value).GetCString());
    // The descriptor being received changes only on the message thread, and
    // an echo can only arise there, inside a reception.
    if (IsOnMessageThread() && descriptor == mReceiving)
        return;
    RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
        return;
    // A refusal is only logged. SetRootParamValue and SetParamValueFromChild return 0 whether or
    // not the engine took the value.
    if (engine->SetParamValue (descriptor, value) < 0)
        gDebugTracer.LogLine (1, "LMainControl::OnValueChangedInternal refused: paramID: %d  value: %s",
                              static_cast<int> (descriptor.id), TextOf (value).GetCString());
}

RCPtr<LDeviceCommunicationInterface> LMainControl::GetDeviceCommunicationInterface()
{
    return RCPtr<LDeviceCommunicationInterface>();
}

RCPtr<IDevice> LMainControl::GetDevice() { return mDevice; }

void LMainControl::NotifyParamValueChanged (const ParamDescriptor& descriptor, const Variant& value)
{
    OnValueChangedInternal (descriptor, value, 1);
}

std::int32_t LMainControl::SetRootParamValue (const ParamDescriptor& descriptor, const Variant& value)
{
    OnValueChangedInternal (descriptor, value, 1);
    return 0;
}

std::int32_t LMainControl::GetRootParamValue (const ParamDescriptor& descriptor, Variant& value)
{
    RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        // Cleared so that a caller who ignores the result code does not go on with an old value.
        value.Clear();
        return KZ_E_FAIL;
    }
    return engine->GetParamValue (descriptor, value);
}

std::int32_t LMainControl::SetParamValueFromChild (const ParamDescriptor& descriptor, const Variant& value)
{
    OnValueChangedInternal (descriptor, value, 1);
    return 0;
}

Variant LMainControl::GetParamValueForChild (const ParamDescriptor& descriptor)
{
    Variant value;
    // The result code is not passed on; without an engine the child gets an empty value.
    GetRootParamValue (descriptor, value);
    return value;
}

// Tests just the top control itself and does not search the controls in between.
RCPtr<LMainControl> FindMainControl (LControl& control)
{
    const RCPtr<LControl> top = control.GetTopControl();
    return RCPtr<LMainControl> (dynamic_cast<LMainControl*> (top.Get()));
}

} // namespace KZ
