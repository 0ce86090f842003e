/*
 * Feeds skin and string-table texts from memory to a control factory and lets GoogleTest compare
 * and print the library's strings and pairs. The operator and the PrintTo overloads must stay in
 * namespace KZ, where argument-dependent lookup finds them.
 */
#pragma once

#include "ControlBase/ControlFactory.h"

#include <ostream>
#include <string>

namespace KZ
{

// Lets the suites compare texts written as literals with StringT results and
// print StringT values readably.
inline bool operator== (const char* text, const StringT& string)
{
    // Turns the operands round so that the literal can stand first, as in EXPECT_EQ.
    return string == text;
}

inline void PrintTo (const StringT& string, std::ostream* out)
{
    *out << '"' << string.GetCString() << '"';
}

template <class A, class B>
void PrintTo (const Pair<A, B>& pair, std::ostream* out)
{
    *out << '(';
    PrintTo (pair.first, out);
    *out << ", ";
    PrintTo (pair.second, out);
    *out << ')';
}

} // namespace KZ

namespace KZTest
{

inline std::string ControlsFixture (const std::string& name)
{
    return std::string (KZ_TEST_FIXTURES) + "/controls/" + name;
}

inline KZ::KZRESULT LoadSkin (KZ::LControlFactory& factory, const std::string& text)
{
    return factory.LoadSkinsFromText (text.data(), text.size());
}

// Application file text, framework file text.
inline KZ::KZRESULT LoadStrings (KZ::LControlFactory& factory, const std::string& application,
                                 const std::string& framework, int lcid)
{
    return factory.LoadStringTablesFromText (application.data(), application.size(), framework.data(), framework.size(),
                                             lcid);
}

inline std::string TextOf (const KZ::RCPtr<KZ::LStringTable>& table, const char* id)
{
    KZ::StringT text;
    // A missing table and a missing id give the same marker, so a failed lookup shows up as a
    // readable mismatch.
    if (table == nullptr || ! table->GetString (id, text))
        return "(absent)";
    return text.GetCString();
}

} // namespace KZTest
