// A two-column table of 5,000 rows sorted by one column and then the other,
// through the header's sort: read each key text once, sort the (text, row)
// records case-insensitively, move the data references of both columns into
// the new order and carry the selection along. The reference sorts the same
// (text, row) records with std::sort and the same comparison, and moves the
// same data references between two plain vectors. Goal: within 2x.

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/MultiColumnListBox.h"
#include "Renderer/JUCE/JUCERenderer.h"
#include "Utilities/Storage/ValueBoxes.h"

#include "BenchSupport.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace KZ;
using KZBench::BenchServices;
using KZBench::QuietStderr;

constexpr int kRows = 5000;
// A reference-counted box around a string, so that the reference moves counted pointers and not
// the strings themselves.
typedef LWrapperStringable<StringT, &StringToString, LTaggableObject> Text;

// The texts of one column: distinct, in an order of their own (a fixed
// pseudo-random shuffle per column), mixed case.
std::vector<StringT> ColumnTexts (std::uint32_t seed, const char* prefix)
{
    std::vector<int> order (kRows);
    for (int i = 0; i < kRows; ++i)
        order[static_cast<std::size_t> (i)] = i;
    // A Fisher-Yates shuffle driven by a linear congruential generator whose 32-bit overflow is
    // intended. The same seed gives the same order on every run. With seed 1 the first state is
    // 1015568748, and modulo 5000 that is 3748, so entries 4999 and 3748 change places first.
    std::uint32_t state = seed;
    for (int i = kRows - 1; i > 0; --i)
    {
        state = state * 1664525u + 1013904223u;
        std::swap (order[static_cast<std::size_t> (i)], order[state % static_cast<std::uint32_t> (i + 1)]);
    }
    std::vector<StringT> texts;
    for (int i = 0; i < kRows; ++i)
    {
        // Odd numbers get the prefix and even ones do not: with "Name ", 7 becomes "Name 7 item"
        // and 8 becomes "8 item". As each number occurs once, no two texts are equal and the
        // sorted order does not depend on how ties fall.
        const int n = order[static_cast<std::size_t> (i)];
        texts.push_back (StringT ((std::string (n % 2 != 0 ? prefix : "") + std::to_string (n) + " item").c_str()));
    }
    return texts;
}

// Builds one SubControl element at the given place. Attributes and inner are inserted unescaped,
// and attributes come before inner in the parameter list.
std::string Control (const char* className, const std::string& name, int x, int y, int w, int h,
                     const std::string& attributes = "", const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"L\"/>" + inner
           + "</SubControl>";
}

std::string TableSkin()
{
    std::string looks;
    // Fills all 14 indices that NumLooks announces with the same look; the two numbers must be
    // changed together.
    for (int i = 0; i < 14; ++i)
        looks += "<Look Name=\"A\" Index=\"" + std::to_string (i) + "\"/>";
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", 0, 0, 0, 20,
                                     "XSizeToControl=\"Client\" XSizeRel=\"1\"");
    std::string children;
    // The columns stand side by side at x = 0 and x = 150, each 150 wide, and so fill the table's
    // 300.
    for (int c = 1; c <= 2; ++c)
        children += Control ("Framework.listboxNoScroll", "listboxNoScroll" + std::to_string (c), (c - 1) * 150, 0,
                             150, 400, "", row);
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"L\" NumLooks=\"14\">"
           + looks + "</LookList></LookLists><Skin Name=\"S\">"
           + Control ("Framework.listbox2ColumnSortable", "table", 0, 0, 300, 400, "", children)
           + "</Skin></Skins></R>";
}

// Sets up a root window with the filled table. When loading fails or the table does not have two
// columns, table is null and the caller must not go on.
struct TablePage
{
    TablePage()
    {
        services.factory = new LControlFactory ("Bench");
        root = new LRootWindow (RCPtr<LRenderer> (renderer), nullptr);
        FrameworkApp::AddRootWindow (root);
        const std::string skin = TableSkin();
        // Lives until the constructor returns, so it covers loading, creation and filling.
        QuietStderr quiet;
        services.factory->LoadStringTablesFromText ("<S/>", 4, "<F/>", 4, 9);
        if (services.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
            return;
        // The creators must be known before LoadControl builds the table and its columns from the
        // skin.
        services.factory->RegisterClass (LMultiColumnListBox::kClassName, &ControlCreator<LMultiColumnListBox>);
        services.factory->RegisterClass (LListBox::kNoScrollClassName, &ControlCreator<LListBox>);
        services.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        root->LoadControl ("table");
        table = RCPtr<LMultiColumnListBox> (dynamic_cast<LMultiColumnListBox*> (root->GetRootControl().Get()));
        if (table == nullptr || table->GetColumnCount() != 2)
        {
            table = nullptr;
            return;
        }
        // Seeds and prefixes are the same as in the reference, so both sort equal texts.
        const std::vector<StringT> first = ColumnTexts (1u, "Name ");
        const std::vector<StringT> second = ColumnTexts (2u, "level ");
        // The rows must exist before texts are set by index.
        table->SetRowCount (kRows);
        for (std::uint32_t r = 0; r < static_cast<std::uint32_t> (kRows); ++r)
            table->SetRowTexts (r, { first[r], second[r] });
        // One selected row, number 2500, gives the sort a selection to carry along; the reference
        // marks the same one.
        table->SelectRows (kRows / 2, -1, true);
    }
    ~TablePage()
    {
        // The table reference and the root control are let go before the window leaves the
        // application's list. The members then go in reverse order of declaration, so the window's
        // reference is released before the renderer's.
        table = nullptr;
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }

    BenchServices services;
    RCPtr<LJUCERenderer> renderer { new LJUCERenderer };
    RCPtr<LRootWindow> root;
    RCPtr<LMultiColumnListBox> table;
};

void KZ_SortTwoColumns (benchmark::State& state)
{
    TablePage page;
    if (page.table == nullptr)
    {
        state.SkipWithError ("table not created");
        return;
    }
    std::uint32_t column = 0;
    for (auto _ : state)
    {
        page.table->SortByColumn (column);
        // Alternates between 0 and 1, so each sort finds the rows ordered by the other column and
        // not already sorted by its own key.
        column ^= 1u;
    }
    benchmark::DoNotOptimize (page.table->GetItemText (0, 0));
    state.SetItemsProcessed (state.iterations() * kRows);
}

void Ref_SortTwoColumns (benchmark::State& state)
{
    // One sort entry: the key text, read once, and the index the row had before the sort.
    struct Record
    {
        StringT text;
        std::uint32_t row;
    };
    std::vector<RCPtr<LTaggableObject>> columns[2];
    for (std::uint32_t c = 0; c < 2; ++c)
        for (const StringT& text : ColumnTexts (c + 1, c == 0 ? "Name " : "level "))
            columns[c].push_back (RCPtr<LTaggableObject> (new Text (text)));
    std::vector<bool> selected (kRows);
    selected[kRows / 2] = true;
    // Each column flips its own direction after a sort: the first two iterations sort both columns
    // upwards, the next two downwards.
    bool ascending[2] = { true, true };
    std::vector<Record> records;
    // Sized in advance because std::copy below writes to existing elements. Like records, it lives
    // outside the loop so that its storage is reused.
    std::vector<RCPtr<LTaggableObject>> old (kRows);
    std::vector<bool> oldSelected;
    std::uint32_t column = 0;
    for (auto _ : state)
    {
        records.clear();
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t> (kRows); ++j)
            records.push_back ({ columns[column][j]->ToString(), j });
        const bool up = ascending[column];
        std::sort (records.begin(), records.end(), [up] (const Record& a, const Record& b) {
            const int order = StringT::CompareText (a.text.GetCString(), b.text.GetCString(), false);
            // Strict in both directions, as std::sort requires: equal texts give false either way.
            return up ? order < 0 : order > 0;
        });
        ascending[column] = ! up;
        // Both columns are rearranged by the same records, which keeps each row's two texts
        // together. The copy is needed because moving in place would overwrite references still to
        // be read: if records[0].row is 2500, data[0] takes old[2500].
        for (std::vector<RCPtr<LTaggableObject>>& data : columns)
        {
            std::copy (data.begin(), data.end(), old.begin());
            // Testing before decrementing runs k from 4999 down to 0 and ends there, without an
            // unsigned index having to go below zero.
            for (std::size_t k = kRows; k-- > 0;)
                data[k] = old[records[k].row];
        }
        // The marks follow the same permutation, so the selection stays with its row and not with
        // its position.
        oldSelected = selected;
        for (std::size_t k = kRows; k-- > 0;)
            selected[k] = oldSelected[records[k].row];
        column ^= 1u;
    }
    benchmark::DoNotOptimize (columns[0][0].Get());
    state.SetItemsProcessed (state.iterations() * kRows);
}

} // namespace

BENCHMARK (KZ_SortTwoColumns)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_SortTwoColumns)->Unit (benchmark::kMillisecond);

// Written out in place of BENCHMARK_MAIN because the JUCE clean-up must run after the last
// benchmark and before the process exits.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    // Unknown arguments end the program with code 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fonts' typeface cache goes before JUCE counts its objects at exit.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
