// Splitters as built by the factory: the orientation each class gives its
// base, and release before initialisation.
#include "Controls/Splitter.h"
#include "ControlTreeHelpers.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

TEST (Splitter, EachClassGivesItsOrientation)
{
    // Both splitters sit inside one panel, so creating "top" builds them through the factory, by
    // class name, rather than by a direct constructor call.
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                     Sub (LSplitterV::kClassName, "v") + Sub (LSplitterH::kClassName, "h"))));
    // Registered before Create, because the factory needs a creator for each class name it meets
    // in the skin.
    app.services.factory->RegisterClass (LSplitterV::kClassName, &ControlCreator<LSplitterV>);
    app.services.factory->RegisterClass (LSplitterH::kClassName, &ControlCreator<LSplitterH>);
    const RCPtr<LControl> top = app.Create ("top");
    ASSERT_TRUE (top != nullptr);
    struct Case
    {
        const char* name;
        int orientation;
    } const cases[] = { { "v", 1 }, { "h", 0 } };
    for (const Case& c : cases)
    {
        const RCPtr<LSplitterBase> splitter (top->FindChild (c.name));
        ASSERT_TRUE (splitter != nullptr) << c.name;
        EXPECT_EQ (c.orientation, splitter->GetOrientation()) << c.name;
        // Nothing has been dragged yet, so a freshly built splitter must name no control.
        EXPECT_TRUE (splitter->GetDraggedControl() == nullptr);
    }
}

TEST (Splitter, ReleasedBeforeInitialisationHoldsNothing)
{
    FakeApplicationServices services;
    // The pointers go out of scope inside the lambda, so whatever the release writes is captured
    // along with the output of construction.
    const std::string written = CapturedStderrOf ([] {
        RCPtr<LSplitterBase> vertical (new LSplitterV (nullptr, "v"));
        RCPtr<LSplitterBase> horizontal (new LSplitterH (nullptr, "h"));
        EXPECT_EQ (1, vertical->GetOrientation());
        EXPECT_EQ (0, horizontal->GetOrientation());
    });
    // Other output is tolerated; just the word "Assertion" fails the test.
    EXPECT_EQ (std::string::npos, written.find ("Assertion")) << written;
}

} // namespace
