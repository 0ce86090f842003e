/*
 * Checks the text and the type of the exceptions thrown by the KZ_THROW macros, the text of result
 * codes, and the report of a failed assertion. The macros add the kind of error and the source
 * position, so the tests work out the expected line with __LINE__, and the distance between that
 * line and the throw matters. The thrown objects are caught both through ExceptionBase and through
 * the standard classes.
 */
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

using namespace KZ;
using KZTest::ExceptionTextOf;

namespace
{

// One throwing statement with its line, the start of its text and the class it should be caught
// as. The type_info reference stays valid, as such objects live until the program ends.
struct ThrowCase
{
    std::function<void()> thrower;
    int line;
    std::string expectedStart; // the text up to the source path
    const std::type_info& stdType;
};

// Each case is one line, so __LINE__ is the line of its throw.
#define THROW_CASE(statement, start, type) ThrowCase { [] { statement; }, __LINE__, start, typeid (type) }

} // namespace

TEST (Exception, TextsCarryKindMessageAndSourcePosition)
{
    // A null message and an empty one give the same text, with nothing between the separators.
    const ThrowCase cases[] = {
        THROW_CASE (KZ_THROW_RUNTIME_ERROR (nullptr), "Runtime Error :  : ", std::runtime_error),
        THROW_CASE (KZ_THROW_RUNTIME_ERROR (""), "Runtime Error :  : ", std::runtime_error),
        THROW_CASE (KZ_THROW_RUNTIME_ERROR ("Cannot open"), "Runtime Error : Cannot open :  : ", std::runtime_error),
        THROW_CASE (KZ_THROW_LOGIC_ERROR ("Bad id"), "Logic Error : Bad id :  : ", std::logic_error),
        THROW_CASE (KZ_THROW_OUT_OF_RANGE (nullptr), "Out of Range :  : ", std::out_of_range),
        THROW_CASE (KZ_THROW_DOMAIN_ERROR ("Not here"), "Domain Error : Not here :  : ", std::domain_error),
        THROW_CASE (KZ_THROW_INVALID_ARGUMENT ("Bad enum"), "Invalid Argument : Bad enum :  : ", std::invalid_argument),
        THROW_CASE (KZ_THROW_NULL_POINTER ("Failed to create notification handler"),
                    "Runtime Error : Null Pointer : Failed to create notification handler :  : ", std::runtime_error),
        THROW_CASE (KZ_THROW_FAILED_RESULT (KZ_E_FAIL), "Failed Result : KZRESULT = -2147483640 :  : ",
                    FailedResultException),
        // Outside text in a message is copied, never used as a format.
        THROW_CASE (KZ_THROW_RUNTIME_ERROR ("100% %s %n"), "Runtime Error : 100% %s %n :  : ", std::runtime_error),
    };

    for (const ThrowCase& c : cases)
    {
        SCOPED_TRACE (c.expectedStart);
        const std::string expected = c.expectedStart + __FILE__ + " : Line " + std::to_string (c.line);
        try
        {
            c.thrower();
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const ExceptionBase& e)
        {
            // Caught through ExceptionBase, then reached again as std::exception by a cast; both
            // sides must return the same text.
            EXPECT_EQ (expected, e.What());
            const auto* standard = dynamic_cast<const std::exception*> (&e);
            ASSERT_NE (nullptr, standard);
            EXPECT_STREQ (e.What(), standard->what());
            // The standard side is the kind's own class, so catchers of the
            // standard classes see the right kind.
            const bool isKind = c.stdType == typeid (std::runtime_error) ? dynamic_cast<const std::runtime_error*> (&e) != nullptr
                              : c.stdType == typeid (std::logic_error)   ? dynamic_cast<const std::logic_error*> (&e) != nullptr
                              : c.stdType == typeid (std::out_of_range)  ? dynamic_cast<const std::out_of_range*> (&e) != nullptr
                              : c.stdType == typeid (std::domain_error)  ? dynamic_cast<const std::domain_error*> (&e) != nullptr
                              : c.stdType == typeid (std::invalid_argument) ? dynamic_cast<const std::invalid_argument*> (&e) != nullptr
                              : dynamic_cast<const FailedResultException*> (&e) != nullptr;
            // out_of_range, domain_error and invalid_argument all derive from logic_error, so
            // testing for logic_error alone would not tell them apart. The last branch serves
            // FailedResultException.
            EXPECT_TRUE (isKind);
        }
    }
}

// Source names are relative to the source tree: the same text on every
// machine, and no path of the building machine in a log or a binary.
TEST (Exception, SourceNamesAreRelativeToTheSourceTree)
{
    // The compiler fills in __FILE__, so this depends on how the build names its sources.
    EXPECT_STREQ ("tests/core/exception_test.cpp", __FILE__);
    // The throw has to stay on the very next line.
    const int line = __LINE__ + 1;
    const std::string text = ExceptionTextOf ([] { KZ_THROW_LOGIC_ERROR ("x"); });
    EXPECT_EQ ("Logic Error : x :  : tests/core/exception_test.cpp : Line " + std::to_string (line), text);
}

TEST (Exception, FailedResultIsCaughtAsStandardException)
{
    // Counts three lines down to the throw; a line added between them breaks the expected text.
    const int line = __LINE__ + 3;
    try
    {
        KZ_THROW_FAILED_RESULT (KZ_E_UNEXPECTED);
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ ("Failed Result : KZRESULT = -2147418113 :  : " + std::string (__FILE__) + " : Line "
                       + std::to_string (line),
                   e.what());
    }
}

TEST (Exception, ThrowIfFailedEvaluatesOnceAndThrowsOnlyOnNegative)
{
    int calls = 0;
    // Counts how often the macro evaluates its argument; one that used it twice would push the
    // total past 3.
    auto result = [&calls] (KZRESULT r) {
        ++calls;
        return r;
    };

    EXPECT_NO_THROW (KZ_THROW_IF_FAILED (result (KZ_OK)));
    // KZ_S_FALSE is 1, and only negative codes are failures.
    EXPECT_NO_THROW (KZ_THROW_IF_FAILED (result (KZ_S_FALSE)));
    EXPECT_THROW (KZ_THROW_IF_FAILED (result (KZ_E_INVALIDARG)), FailedResultException);
    EXPECT_EQ (3, calls);
}

TEST (Exception, ThrowOperationsTakeTheCompleteText)
{
    EXPECT_THROW (ThrowLogicError (std::string ("x")), std::logic_error);
    try
    {
        // The functions use the text as given, without adding the kind or the source position as
        // the macros do.
        ThrowFailedResult ("Failed Result : whole text");
    }
    catch (const FailedResultException& e)
    {
        EXPECT_STREQ ("Failed Result : whole text", e.what());
    }
    try
    {
        ThrowDomainError ("Domain Error : as given");
    }
    catch (const ExceptionBase& e)
    {
        EXPECT_STREQ ("Domain Error : as given", e.What());
    }
}

TEST (Result, CodesAndTheirText)
{
    const struct
    {
        KZRESULT code;
        const char* text;
    } cases[] = {
        { KZ_OK, "KZRESULT = 0" },
        { KZ_S_FALSE, "KZRESULT = 1" },
        { KZ_E_NOTIMPL, "KZRESULT = -2147483647" },
        { KZ_E_NOROOM, "KZRESULT = -2147483646" },
        { KZ_E_INVALIDARG, "KZRESULT = -2147483645" },
        { KZ_E_NOTAVAILABLE, "KZRESULT = -2147483644" },
        { KZ_E_FAIL, "KZRESULT = -2147483640" },
        { KZ_E_UNEXPECTED, "KZRESULT = -2147418113" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.text, ResultToString (c.code));
        // The sign alone decides failure, so KZ_S_FALSE counts as success.
        EXPECT_EQ (c.code < 0, KZFailed (c.code));
    }
}

TEST (Assertion, FailedAssertionIsReportedAndExecutionGoesOn)
{
    int evaluated = 0;
    testing::internal::CaptureStderr();
    // This condition holds and must write nothing; the captured text is compared whole, so extra
    // output would show.
    KZ_ASSERT (++evaluated == 1);
    const int line = __LINE__ + 1;
    // The counter is 2 here, so the condition fails, is reported, and execution carries on.
    KZ_ASSERT (++evaluated == 5);
    const bool reached = true;
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_TRUE (reached);
    // Two assertions, two increments: each condition is evaluated exactly once, whether it holds
    // or not.
    EXPECT_EQ (2, evaluated);
    // The report gives the bare file name, without the directories that the exception texts carry.
    EXPECT_EQ ("JUCE Assertion failure in exception_test.cpp:" + std::to_string (line) + "\n", written);
}
