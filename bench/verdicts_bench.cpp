// One wrapped list of changes for all 53 parameters of the tree, applied by
// the main control: each item unpacked, its module found by walking the
// module tree (FindModule) and given the value (the module's SetParamValue,
// which climbs back to the main control; the bench's main control counts
// these writes instead of sending them). The reference unpacks the same list and finds
// each module in a std::unordered_map from id to module, making the same
// SetParamValue calls. Goal: within 3x; the time per iteration is one list.

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Panel.h"
#include "DriverCommon/MainControl.h"
#include "EngineModules.h"
#include "FakeApplicationServices.h"

#include "BenchSupport.h"
#include "RootModuleEngine.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace KZ;

constexpr std::uint32_t kChanges = LRootModuleEngine::kParamCount;

// The device page: the engine's modules of the three pages as its children.
class LBenchDeviceView : public LPanel, public IDevice
{
public:
    LBenchDeviceView (const RCPtr<LControl>& parent, const StringT& name)
        : LPanel (parent, name), mUITests (LUITests::Create()), mDeviceTests (LDeviceTests::Create()),
          mSystemTests (LSystemTests::Create())
    {
    }
    RCPtr<IUITests> GetUITests() override { return RCPtr<IUITests> (mUITests); }
    RCPtr<IDeviceTests> GetDeviceTests() override { return RCPtr<IDeviceTests> (mDeviceTests); }
    RCPtr<ISystemTests> GetSystemTests() override { return RCPtr<ISystemTests> (mSystemTests); }

private:
    RCPtr<LUITests> mUITests;
    RCPtr<LDeviceTests> mDeviceTests;
    RCPtr<LSystemTests> mSystemTests;
};

// Counts the writes that climb back instead of sending them, so that both
// cases end each change the same way.
class LBenchMainControl : public LMainControl
{
public:
    using LMainControl::LMainControl;
    void OnValueChangedInternal (const ParamDescriptor&, const Variant&, std::uint32_t) override { ++writes; }
    std::uint64_t writes = 0;
};

std::string Sub (const char* className, const std::string& name, const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\"" + KZBench::LayoutAttributes()
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/>" + inner + "</SubControl>";
}

std::string Skin()
{
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"1\">"
           "<Look Name=\"A\" Index=\"0\"/></LookList></LookLists><Skin Name=\"S\">"
           + Sub ("TestApp.MainControl", "mainControl", Sub ("Bench.DeviceView", "viewDevice"))
           + "</Skin></Skins></R>";
}

// [value, id, qualifier] for every parameter of the tree.
RCPtr<LWrapper<ParamValues>> AllChanges()
{
    std::vector<Variant> items (kChanges);
    std::vector<const Variant*> pointers;
    for (std::uint32_t id = 0; id < kChanges; ++id)
    {
        const Variant value (static_cast<std::int8_t> (id % 3));
        const Variant idValue (static_cast<std::int32_t> (id));
        const Variant qualifier;
        const Variant* parts[] = { &value, &idValue, &qualifier };
        items[id].SetPackedList (parts, 3);
        pointers.push_back (&items[id]);
    }
    RCPtr<LWrapper<ParamValues>> batch (new LWrapper<ParamValues>());
    batch->SetPackedList (pointers.data(), kChanges);
    return batch;
}

struct BenchApp
{
    BenchApp()
    {
        SetApplicationRootModuleEngine (engine.Get());
        services.factory = new LControlFactory ("Bench");
        const std::string skin = Skin();
        if (services.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
            return;
        services.factory->RegisterClass ("TestApp.MainControl", &ControlCreator<LBenchMainControl>);
        services.factory->RegisterClass ("Bench.DeviceView", &ControlCreator<LBenchDeviceView>);
        main = RCPtr<LBenchMainControl> (dynamic_cast<LBenchMainControl*> (
            services.factory->CreateControlByName ("mainControl", nullptr).Get()));
    }
    ~BenchApp()
    {
        if (main != nullptr)
            main->RemoveContainedReferences();
        main = nullptr;
        SetApplicationRootModuleEngine (nullptr);
    }

    RCPtr<LRootModuleEngine> engine { new LRootModuleEngine() };
    KZTest::FakeApplicationServices services;
    RCPtr<LBenchMainControl> main;
};

void KZ_ApplyWrappedChanges (benchmark::State& state)
{
    BenchApp app;
    if (app.main == nullptr || app.main->GetDevice() == nullptr)
    {
        state.SkipWithError ("tree");
        return;
    }
    const RCPtr<LWrapper<ParamValues>> batch = AllChanges();
    const ConstRCPtr<LNotification> notification (LNotification::Create ("NID_PARAM_MODULE_STATE_CHANGE", batch.Get()));
    const RCPtr<LNotificationDistributor> sender (GetApplicationNotificationCenter());
    for (auto _ : state)
        benchmark::DoNotOptimize (app.main->OnParamModuleStateChange (sender, notification));
    if (app.main->writes != static_cast<std::uint64_t> (state.iterations() * kChanges))
        state.SkipWithError ("not every change reached its module");
    state.SetItemsProcessed (state.iterations() * kChanges);
}

void Ref_ApplyWrappedChanges (benchmark::State& state)
{
    BenchApp app;
    if (app.main == nullptr || app.main->GetDevice() == nullptr)
    {
        state.SkipWithError ("tree");
        return;
    }
    std::unordered_map<std::uint32_t, RCPtr<LParameterizedModule>> handlers;
    for (std::uint32_t id = 0; id < kChanges; ++id)
        handlers[id] = app.main->FindModule (id);
    const RCPtr<LWrapper<ParamValues>> batch = AllChanges();
    const Variant& list = *batch;
    for (auto _ : state)
    {
        PackedListReader items (list);
        Variant item;
        std::int32_t results = 0;
        while (items.Next (item) >= 0)
        {
            ParamDescriptor descriptor;
            Variant value, id;
            item.GetPackedItem (0, value);
            item.GetPackedItem (1, id);
            item.GetPackedItem (2, descriptor.qualifier);
            descriptor.id = static_cast<std::uint32_t> (id.GetInt32());
            const auto found = handlers.find (descriptor.id);
            if (found != handlers.end())
                results += found->second->SetParamValue (descriptor, value, true);
        }
        benchmark::DoNotOptimize (results);
    }
    if (app.main->writes != static_cast<std::uint64_t> (state.iterations() * kChanges))
        state.SkipWithError ("not every change reached its module");
    state.SetItemsProcessed (state.iterations() * kChanges);
}

} // namespace

BENCHMARK (KZ_ApplyWrappedChanges)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_ApplyWrappedChanges)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
