/*
 * Checks the helpers that find a control by path and that build string arrays, using a small
 * control tree. PathFixture builds the tree anew for a test, and its At walks it with FindChild to
 * get the expected control, which the tables compare by pointer with the helper's answer. The
 * array test turns StringArrayT into a std::vector through TextsOf, so that gtest can compare and
 * print it.
 */
#include "ControlTreeHelpers.h"
#include "TestAppCommon/UIUtils.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

std::vector<std::string> TextsOf (const StringArrayT& texts)
{
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < texts.GetCount(); ++i)
        out.push_back (texts.GetAtConst (i).GetCString());
    return out;
}

// view / calibrationGroup / led01, view / a / b / c, view / b.
class PathFixture : public ControlFixture
{
public:
    // The name b stands both below a and directly below the view, so a lookup that went deeper
    // than one level for "b" could be told by the pointer it returns.
    PathFixture()
        : ControlFixture (SkinOf (Sub ("Framework.Panel", "view", "",
                                       Sub ("Framework.Panel", "calibrationGroup", "", Sub ("Framework.Panel", "led01"))
                                           + Sub ("Framework.Panel", "a", "",
                                                  Sub ("Framework.Panel", "b", "", Sub ("Framework.Panel", "c")))
                                           + Sub ("Framework.Panel", "b"))))
    {
        view = Create ("view");
    }

    // The control at names below the view; "" is the view, "-" none.
    RCPtr<LControl> At (const std::string& names)
    {
        if (names == "-")
            return nullptr;
        // With empty names the loop does not run and the view itself comes back, as the "/x" row
        // expects; "-" is the way to expect no control.
        RCPtr<LControl> control = view;
        std::size_t from = 0;
        while (control != nullptr && from < names.size())
        {
            const std::size_t slash = names.find (' ', from);
            const std::string name = names.substr (from, slash == std::string::npos ? std::string::npos : slash - from);
            // A missing name makes control null and ends the loop, so a wrong path gives null and
            // not the last control reached.
            control = control->FindChild (name.c_str());
            from = slash == std::string::npos ? names.size() : slash + 1;
        }
        return control;
    }

    RCPtr<LControl> view;
};

} // namespace

TEST (UIUtils, FindControlByPathTextWalksOneLevelPerName)
{
    PathFixture app;
    ASSERT_NE (nullptr, app.view.Get());
    // At must find these before the table uses them: if it gave null, a helper that also gave null
    // would pass the row.
    ASSERT_NE (nullptr, app.At ("calibrationGroup led01").Get());
    ASSERT_NE (nullptr, app.At ("a b c").Get());
    const std::pair<const char*, const char*> cases[] = {
        { "calibrationGroup/led01", "calibrationGroup led01" },
        { "a/b/c", "a b c" },
        { "b", "b" },
        { "/x", "" },      // a leading "/" ends the walk at once
        { "a//b", "a" },   // so do two in a row
        { "a/", "a" },     // a trailing one is ignored
        { "a/b/", "a b" },
        { "", "-" },
        { "a/x", "-" },
        { "x/b", "-" },
        { "a/b/c/d", "-" },
    };
    // For "a/x" the walk reaches a and then fails, so null is expected and not a; "a/" in contrast
    // stops at a.
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (app.At (expected).Get(), FindControlByPathText (app.view, StringT (path)).Get()) << path;
    EXPECT_EQ (nullptr, FindControlByPathText (nullptr, StringT ("a")).Get());
}

TEST (UIUtils, FindControlByPathFollowsTheNamesOfTheArray)
{
    PathFixture app;
    ASSERT_NE (nullptr, app.view.Get());
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        { {}, "-" },
        { { "calibrationGroup", "led01" }, "calibrationGroup led01" },
        { { "a", "b", "c" }, "a b c" },
        { { "b" }, "b" },
        { { "a", "x", "c" }, "-" },
        { { "x" }, "-" },
        { { "a", "b", "c", "d" }, "-" },
    };
    for (const auto& [names, expected] : cases)
    {
        StringArrayT path;
        for (const char* name : names)
            path.Add (StringT (name));
        EXPECT_EQ (app.At (expected).Get(), FindControlByPath (app.view, path).Get()) << expected;
    }
}

TEST (UIUtils, MakeStringArrayLeavesOutNullTexts)
{
    struct Case
    {
        std::vector<const char*> texts; // five
        std::vector<std::string> expected;
        // True in the rows whose first text is null; a null in a later place is dropped without a
        // report.
        bool reported;
    };
    const Case cases[] = {
        { { "a", nullptr, "c", nullptr, nullptr }, { "a", "c" }, false },
        { { "a", "b", "c", "d", "e" }, { "a", "b", "c", "d", "e" }, false },
        { { "a", nullptr, nullptr, nullptr, "e" }, { "a", "e" }, false },
        { { nullptr, "b", nullptr, "d", nullptr }, { "b", "d" }, true },
        { { nullptr, nullptr, nullptr, nullptr, nullptr }, {}, true },
    };
    for (const Case& c : cases)
    {
        StringArrayT texts;
        // The lambda fills texts by reference, so one call yields both the array and the stderr
        // output to search for assertions.
        const std::string written = CapturedStderrOf (
            [&] { texts = MakeStringArray (c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4]); });
        EXPECT_EQ (c.expected, TextsOf (texts));
        // Five nulls still give one assertion, not five.
        EXPECT_EQ (c.reported ? 1 : 0, CountAssertions (written)) << written;
        if (c.reported)
        {
            EXPECT_TRUE (IsAssertionFrom (written, "UIUtils.cpp")) << written;
        }
    }
    EXPECT_EQ ((std::vector<std::string> { "a" }), TextsOf (MakeStringArray ("a")));
}
