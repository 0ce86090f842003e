/*
 * Checks labels that show one of several looks according to a state number. The skins are XML text
 * with looks A to D and lists of two and four of them, from which a ControlFixture creates the
 * controls by class name. The tests cover which states are valid, whether the application's class
 * names give labels with the looks of their skin, and whether a change of state leaves exactly one
 * look with weight.
 */
#include "ApplicationClasses.h"
#include "ControlTreeHelpers.h"
#include "TestAppCommon/MultiLookLabel.h"

#include <gtest/gtest.h>

#include <climits>

using namespace KZ;
using namespace KZTest;

namespace
{

// Four looks A .. D; look lists of two ("L2") and of four ("L4").
std::string FourLookSkinOf (const std::string& topLevel)
{
    // The looks differ in name only, which is enough because the tests compare look counts and
    // weights, not what is drawn.
    std::string looks;
    for (const char* name : { "A", "B", "C", "D" })
        looks += "<Look Name=\"" + std::string (name) + "\">" + kClientPart + "</Look>";
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks>" + looks + "</Looks><LookLists>"
           "<LookList Name=\"L2\" NumLooks=\"2\"><Look Name=\"A\" Index=\"0\"/><Look Name=\"B\" Index=\"1\"/>"
           "</LookList>"
           "<LookList Name=\"L4\" NumLooks=\"4\"><Look Name=\"A\" Index=\"0\"/><Look Name=\"B\" Index=\"1\"/>"
           "<Look Name=\"C\" Index=\"2\"/><Look Name=\"D\" Index=\"3\"/></LookList></LookLists>"
           "<Skin Name=\"S\">" + topLevel + "</Skin></Skins></R>";
}

std::string Labelled (const std::string& className, const std::string& name, const std::string& lookList)
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\"><Skin Name=\"s\" LookList=\"" + lookList
           + "\"/></SubControl>";
}

// A test-status label that shows Testing and Inconclusive alike.
class LStatusLabel : public LTestStatusMultiLookLabel
{
public:
    using LTestStatusMultiLookLabel::LTestStatusMultiLookLabel;
    // The state is used as the index without a check, so it must be 0 to 4. States 3 and 4 both
    // give look 3, the last one of "L4".
    int GetLookForState (ITestModule::TestResult state) override
    {
        const int looks[] = { 0, 1, 2, 3, 3 };
        return looks[state];
    }
};

const char* const kMultiLookClassNames[] = {
    "TestApp.TestResultLabel",     "TestApp.DisplayTest",        "TestApp.Multitouch.FollowFinger",
    "TestApp.UI.MultiTouchFinger1", "TestApp.MultiLookLabel.Arrow", "TestApp.MultiLookLabel.Arrow.RightLeft",
    "TestApp.MultiLookLabel.Arrow.DownUp",
};

// One weight per look in list order: a label showing the second of four looks gives { 0, 1, 0, 0
// }.
std::vector<float> WeightsOf (const LControl& control)
{
    std::vector<float> weights;
    for (std::uint32_t i = 0; i < control.GetLookCount(); ++i)
        weights.push_back (control.GetLookWeight (static_cast<int> (i)));
    return weights;
}

} // namespace

TEST (MultiLookLabel, StatesUpToTheLastTestResultAreValid)
{
    // Only the upper end is limited: 4 is the last valid state and 5 the first invalid one, while
    // negative numbers down to INT_MIN pass.
    const std::pair<int, bool> cases[] = { { 4, true },  { -1, true },       { 5, false }, { 0, true },
                                           { 3, true },  { INT_MIN, true }, { 7, false }, { INT_MAX, false } };
    LMultiLookLabel label (nullptr, "label");
    for (const auto& [state, valid] : cases)
        EXPECT_EQ (valid, label.IsValidState (state)) << state;
}

TEST (MultiLookLabel, EachApplicationClassNameCreatesOneWithTheLooksOfItsSkin)
{
    std::string top;
    int index = 0;
    // The comma keeps both steps in the loop's one statement, so index grows after it has been
    // used. Even labels get four looks and odd ones two, which shows that the count comes from the
    // skin and not from the class.
    for (const char* className : kMultiLookClassNames)
        top += Labelled (className, "label" + std::to_string (index), index % 2 == 0 ? "L4" : "L2"), ++index;
    ControlFixture app (FourLookSkinOf (Sub ("Framework.Panel", "page", "", top)));
    // Has to come before Create, which finds the classes by their registered names.
    RegisterApplicationClasses (*app.services.factory);
    RCPtr<LControl> page = app.Create ("page");
    ASSERT_NE (nullptr, page.Get());
    EXPECT_EQ (0, app.services.factory->GetUnregisteredClassCount());
    index = 0;
    for (const char* className : kMultiLookClassNames)
    {
        RCPtr<LControl> label = page->FindChild (("label" + std::to_string (index)).c_str());
        ASSERT_NE (nullptr, label.Get()) << className;
        EXPECT_NE (nullptr, dynamic_cast<LMultiLookLabel*> (label.Get())) << className;
        EXPECT_EQ (index % 2 == 0 ? 4u : 2u, label->GetLookCount()) << className;
        ++index;
    }
}

TEST (MultiLookLabel, ATestStatusLabelShowsExactlyTheLookOfItsState)
{
    ControlFixture app (FourLookSkinOf (Labelled ("Test.StatusLabel", "status", "L4")));
    app.services.factory->RegisterClass ("Test.StatusLabel", &ControlCreator<LStatusLabel>);
    RCPtr<LStatusLabel> label (dynamic_cast<LStatusLabel*> (app.Create ("status").Get()));
    ASSERT_NE (nullptr, label.Get());
    ASSERT_EQ (4u, label->GetLookCount());
    // The row number is the state. The last two rows are equal because LStatusLabel maps both
    // states to look 3.
    const std::vector<std::vector<float>> expected = {
        { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 },
    };
    // Every state from every other, so each change must clear the look before.
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
        {
            ASSERT_EQ (KZ_OK, label->ShowLookForState (from));
            EXPECT_EQ (KZ_OK, label->ShowLookForState (to));
            // The pairs with equal states count too: showing a state again must keep its look.
            EXPECT_EQ (expected[static_cast<std::size_t> (to)], WeightsOf (*label)) << from << " -> " << to;
        }
}
