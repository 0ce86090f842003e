// One leaf result climbing five nested test-module views of 20 child modules
// each: at every level the view combines its children's results (asking the
// nested view for its own combination) and publishes through its
// distributor to the view above. The reference is a hand-written chain of
// levels calling their parents through std::function and doing the same
// combinations. Goal: within 3x; the time per iteration is one climb.

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "FakeApplicationServices.h"

#include "BenchSupport.h"
#include "TestAppCommon/TestModuleView.h"

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <string>

namespace
{
using namespace KZ;

// Builds a tree of controls from skin text and times one leaf's result travelling up through it,
// next to plain structs wired into the same shape. Sub, Level and Skin write the text, and the
// factory creates the controls from it through the class names registered in the benchmark. Each
// iteration flips the deepest leaf between passed and failed, reports the change from the bottom,
// then asks the top level for its combined result. Both sides make that last request, so the time
// covers one climb plus one full combination from the top.
constexpr int kLevels = 5, kModulesPerLevel = 20;

class LBenchLeaf : public LLabel, public ITestModule
{
public:
    LBenchLeaf (const RCPtr<LControl>& parent, const StringT& name) : LLabel (parent, name) {}
    TestResult GetTestResult() override { return result; }
    void ResetTestResult() override { result = Untested; }
    KZRESULT RemoveContainedReferences() override { return LLabel::RemoveContainedReferences(); }
    // Starts as Passed like every other leaf, so one leaf turning Failed is enough to decide the
    // combined result at each level.
    TestResult result = Passed;
};

// Aggregates its direct children only, so that each level has exactly its
// 20 modules and a climb publishes once per level.
class LBenchView : public LTestModuleView
{
public:
    using LTestModuleView::LTestModuleView;
    void GetChildTestModules (RCPtrArray<ITestModule>& out) override
    {
        // Emptied first, so a caller that reuses its array does not collect the same modules
        // twice.
        out.RemoveAll();
        for (std::uint32_t i = 0; i < GetChildren().GetCount(); ++i)
            if (ITestModule* module = dynamic_cast<ITestModule*> (GetChildren().GetAt (i).Get()))
                out.Add (RCPtr<ITestModule> (module));
    }
};

// The inner text lands between the tags, which is how controls nest. LL must match the look list
// defined in Skin.
std::string Sub (const char* className, const std::string& name, const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\"" + KZBench::LayoutAttributes()
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/>" + inner + "</SubControl>";
}

// v1 holds 19 leaves and v2, ..., v5 holds 20 leaves; the last is "deep".
std::string Level (int level)
{
    std::string inner;
    // The nested view takes the place of one leaf, which keeps every level at 20 modules. The
    // whole tree has 4 * 19 + 20 = 96 leaves.
    const int leaves = level < kLevels ? kModulesPerLevel - 1 : kModulesPerLevel;
    for (int i = 0; i < leaves; ++i)
        inner += Sub ("Bench.Leaf", level == kLevels && i == leaves - 1 ? "deep" : "l" + std::to_string (i));
    // The recursion ends at level 5, which has no nested view.
    if (level < kLevels)
        inner += Level (level + 1);
    return Sub ("Bench.View", "v" + std::to_string (level), inner);
}

std::string Skin()
{
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"1\">"
           "<Look Name=\"A\" Index=\"0\"/></LookList></LookLists><Skin Name=\"S\">"
           + Sub ("Framework.Panel", "page", Level (1)) + "</Skin></Skins></R>";
}

void KZ_TestModuleViewClimb (benchmark::State& state)
{
    KZTest::FakeApplicationServices app;
    app.factory = new LControlFactory ("Bench");
    const std::string skin = Skin();
    const bool loaded = app.factory->LoadSkinsFromText (skin.data(), skin.size()) >= 0;
    // These names must match the Class attributes in the skin text and be registered before the
    // page is created from it.
    app.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
    app.factory->RegisterClass ("Bench.View", &ControlCreator<LBenchView>);
    app.factory->RegisterClass ("Bench.Leaf", &ControlCreator<LBenchLeaf>);
    // A failed load gives a null page, and the lookups below pass the null on to the single check
    // before the loop.
    RCPtr<LControl> page = loaded ? app.factory->CreateControlByName ("page", nullptr) : nullptr;
    RCPtr<LControl> deepest = page;
    // Walks down from v1 to v5 and stops at the first missing view, so it ends on the view that
    // holds "deep".
    for (int level = 1; level <= kLevels && deepest != nullptr; ++level)
        deepest = deepest->FindChild (("v" + std::to_string (level)).c_str());
    RCPtr<LBenchView> top (page != nullptr ? dynamic_cast<LBenchView*> (page->FindChild ("v1").Get()) : nullptr);
    RCPtr<LBenchLeaf> leaf (deepest != nullptr ? dynamic_cast<LBenchLeaf*> (deepest->FindChild ("deep").Get())
                                               : nullptr);
    // The count makes sure that the top view really combines 20 modules; with fewer, the
    // comparison with the reference would not hold.
    if (top == nullptr || leaf == nullptr || top->GetChildModules().GetCount() != kModulesPerLevel)
    {
        state.SkipWithError ("tree");
        return;
    }
    int failures = 0;
    for (auto _ : state)
    {
        // The result is changed before it is reported, because the views ask for it while they
        // combine. Flipping it makes every iteration carry a real change.
        leaf->result = leaf->result == ITestModule::Passed ? ITestModule::Failed : ITestModule::Passed;
        leaf->NotifyTestResult (Variant());
        failures += top->GetTestResult() == ITestModule::Failed;
    }
    benchmark::DoNotOptimize (failures);
    state.SetItemsProcessed (state.iterations());
    // The remaining pointers to controls were declared after app, so they are released before it
    // is destroyed.
    page = nullptr;
}

// The same climb by hand: each level's result combines its 20 children, the
// nested level's through its own combination.
struct RefLevel
{
    std::array<std::function<int()>, kModulesPerLevel> children;
    std::function<void()> parent;
    int published = 0;

    // One failure wins over everything: nineteen 2s and a 1 give 1. Nineteen 2s and a 0 give 0,
    // since 2 needs all children at 2. The loop has no early exit, so the cost does not depend on
    // where a failure sits.
    int Combine() const
    {
        bool anyFailed = false, allPassed = true;
        for (const auto& child : children)
        {
            int result = child();
            // A value outside 0 to 4 counts as 0: it prevents a pass but is no failure.
            if (result < 0 || result > 4)
                result = 0;
            anyFailed = anyFailed || result == 1;
            allPassed = allPassed && result == 2;
        }
        return anyFailed ? 1 : (allPassed ? 2 : 0);
    }

    // Stores its own result before calling the parent. The outermost level has no parent, which
    // ends the climb.
    void OnChild()
    {
        published = Combine();
        if (parent)
            parent();
    }
};

void Ref_TestModuleViewClimb (benchmark::State& state)
{
    // The lambdas below keep raw pointers into these two arrays, so neither may be moved or
    // resized while they are in use.
    std::array<RefLevel, kLevels> levels;
    std::array<std::array<int, kModulesPerLevel>, kLevels> leaves {};
    for (int level = 0; level < kLevels; ++level)
    {
        for (int i = 0; i < kModulesPerLevel; ++i)
        {
            leaves[level][i] = 2;
            int* value = &leaves[level][i];
            levels[level].children[i] = [value] { return *value; };
        }
        if (level + 1 < kLevels)
        {
            RefLevel* nested = &levels[level + 1];
            // Overwrites the last leaf's function, so that slot now asks the nested level. Its
            // parent link is set at the same time.
            levels[level].children[kModulesPerLevel - 1] = [nested] { return nested->Combine(); };
            nested->parent = [outer = &levels[level]] { outer->OnChild(); };
        }
    }
    int& leaf = leaves[kLevels - 1][kModulesPerLevel - 1];
    int failures = 0;
    for (auto _ : state)
    {
        leaf = leaf == 2 ? 1 : 2;
        // The levels make 20, 40, 60, 80 and 100 child calls on the way up, 300 in all, because
        // each one combines everything below it again. The Combine call after it adds another 100.
        levels[kLevels - 1].OnChild();
        failures += levels[0].Combine() == 1;
    }
    benchmark::DoNotOptimize (failures);
    state.SetItemsProcessed (state.iterations());
}

} // namespace

BENCHMARK (KZ_TestModuleViewClimb)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_TestModuleViewClimb)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
