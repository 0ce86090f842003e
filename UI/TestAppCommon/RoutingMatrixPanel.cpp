/*
 * Keeps a matrix of on/off cells beside a grid of buttons, with state flowing one way: the matrix
 * changes first, then RefreshButtons paints the buttons from it. Initialize keeps the template's
 * descriptor and builds the grid; Resize swaps the matrix and builds again. A click is traced to
 * its cell by comparing button pointers, changes the matrix, repaints and then notifies. The
 * setters repaint without notifying. mMatrix and mNodeButtons must have the same shape whenever
 * RefreshButtons runs.
 */
#include "TestAppCommon/RoutingMatrixPanel.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdlib>
#include <cstring>

namespace KZ
{

namespace
{
constexpr const char* kTemplateName = "routingNodeTemplateButton";

// The C atoi rule; a negative count is no grid at all. The masks hold one
// bit per column: a larger count is reported and held to the largest.
unsigned long CountOf (const StringT& text)
{
    // strtoll skips leading blanks and stops at the first character that is no digit: "8 in" gives
    // 8, "abc" gives 0, "-3" ends as 0, and "100" asserts and gives 64. A number too long for the
    // type is held at its limits and so lands in the same branches.
    const long long value = std::strtoll (text.GetCString(), nullptr, 10);
    // Compared while still signed: a negative value cast to unsigned first would look huge and be
    // held to 64 instead of 0.
    if (value > static_cast<long long> (LRoutingMatrixPanel::kMaxSize))
    {
        KZ_ASSERT (false);
        return LRoutingMatrixPanel::kMaxSize;
    }
    return value > 0 ? static_cast<unsigned long> (value) : 0ul;
}

// A matrix of the same size with cells of its own.
bool CopyOf (const RoutingMatrix& source, RoutingMatrix& out)
{
    // The cells go into a local matrix that is assigned only when complete, so a failed allocation
    // leaves out as it was.
    RoutingMatrix copy;
    if (! copy.Initialize (source.rows, source.columns))
        return false;
    // Widened before the multiplication, and used as a byte count: this relies on a cell being one
    // byte wide.
    const std::size_t cells = static_cast<std::size_t> (source.rows) * source.columns;
    if (cells != 0 && source.data != nullptr)
        std::memcpy (copy.data.get(), source.data.get(), cells);
    out = copy;
    return true;
}
} // namespace

LRoutingMatrixPanel::LRoutingMatrixPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name)
{
    // The 1 x 1 start supplies the default for a create parameter that is absent: with only
    // "NUM_COLS" given as 4, Initialize builds 1 row of 4.
    mMatrix.Initialize (1, 1);
}

LRoutingMatrixPanel::~LRoutingMatrixPanel() { mRoutingMatrixHandler = nullptr; }

KZRESULT LRoutingMatrixPanel::RemoveContainedReferences()
{
    // Only the pointers are dropped here, without the Detach that RemoveButtons does. Afterwards
    // GetNodeButton gives empty pointers and a click finds no cell; the matrix keeps its values.
    mNodeButtons.clear();
    return LPanel::RemoveContainedReferences();
}

KZRESULT LRoutingMatrixPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    // The nothrow form turns a failed allocation into the null tested below. The handler has to
    // exist before BuildButtons, which subscribes the cell buttons through it.
    mRoutingMatrixHandler = new (std::nothrow) RoutingMatrixHandler (this);
    if (mRoutingMatrixHandler == nullptr)
        KZ_THROW_NULL_POINTER ("Faield to create notification handler");
    const RCPtr<LControl> nodeTemplate = FindChild (kTemplateName);
    if (nodeTemplate == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find templateRoutingNodeButton");
    // The descriptor is needed longer than the template control: BuildButtons clones it per cell,
    // again on a later Resize.
    mTemplateDescriptor = nodeTemplate->GetDescriptor();
    nodeTemplate->Detach();

    unsigned long rows = mMatrix.rows;
    unsigned long columns = mMatrix.columns;
    StringT text;
    if (GetCreateParam ("NUM_ROWS", text))
        rows = CountOf (text);
    if (GetCreateParam ("NUM_COLS", text))
        columns = CountOf (text);
    // mMatrix is replaced only after the new one has its storage; on failure the old matrix stays
    // and no button is built.
    RoutingMatrix matrix;
    if (! matrix.Initialize (rows, columns))
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    mMatrix = matrix;

    const KZRESULT built = BuildButtons();
    if (built >= 0)
        RefreshButtons();
    return built;
}

void LRoutingMatrixPanel::RemoveButtons()
{
    // Detach has to come before clear(), after which no pointer is left here to call it on. A null
    // entry is a cell whose button could not be made.
    for (RCPtrArray<LButton>& row : mNodeButtons)
        for (std::uint32_t c = 0; c < row.GetCount(); ++c)
            if (row.GetAt (c) != nullptr)
                row.GetAt (c)->Detach();
    mNodeButtons.clear();
}

// Builds the grid anew from mMatrix. A cell that fails keeps a null pointer while the others are
// still built, so KZ_OK does not mean that the grid is complete.
KZRESULT LRoutingMatrixPanel::BuildButtons()
{
    RemoveButtons();
    const RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    KZ_ASSERT (factory != nullptr);
    const unsigned long rows = mMatrix.rows;
    const unsigned long columns = mMatrix.columns;
    // The grid takes the matrix's shape before the early return below: RefreshButtons compares the
    // two and accepts null buttons, but not a wrong size.
    mNodeButtons.resize (rows);
    for (RCPtrArray<LButton>& row : mNodeButtons)
        row.SetCount (static_cast<std::uint32_t> (columns));
    if (factory == nullptr || mTemplateDescriptor == nullptr)
        return KZ_OK;

    const RCPtr<LControl> self (this);
    for (unsigned long r = 0; r < rows; ++r)
    {
        for (unsigned long c = 0; c < columns; ++c)
        {
            // A clone per cell, because the fields written below would otherwise change the
            // template's own layout. What is not overwritten keeps the template's setting.
            RCPtr<LLayoutDescriptor> layout = mTemplateDescriptor->Layout != nullptr
                                                  ? mTemplateDescriptor->Layout->Clone()
                                                  : RCPtr<LLayoutDescriptor> (new LLayoutDescriptor());
            // Each button fills its cell of an even grid over the client
            // area, 2 pixels in from every side; a size measured from the
            // client is the far edge's position.
            layout->XPositionReference = LayoutReference::Client;
            layout->YPositionReference = LayoutReference::Client;
            layout->XSizeReference = LayoutReference::Client;
            layout->YSizeReference = LayoutReference::Client;
            layout->XPositionControl = layout->YPositionControl = StringT();
            layout->XSizeControl = layout->YSizeControl = StringT();
            // With 4 columns on a client 400 wide, column 1 runs from 0.25 * 400 + 2 = 102 to 0.5
            // * 400 - 2 = 198, and column 2 starts at 202. The casts prevent integer division,
            // where 1 / 4 would be 0. Neither count can be zero inside these loops.
            layout->XPositionRel = static_cast<float> (c) / static_cast<float> (columns);
            layout->XPositionAbs = 2.0;
            layout->YPositionRel = static_cast<float> (r) / static_cast<float> (rows);
            layout->YPositionAbs = 2.0;
            layout->XSizeRel = static_cast<float> (c + 1) / static_cast<float> (columns);
            layout->XSizeAbs = -2.0;
            layout->YSizeRel = static_cast<float> (r + 1) / static_cast<float> (rows);
            layout->YSizeAbs = -2.0;

            // Row 3, column 12 becomes "routingButton-03-12". Indexes stay below kMaxSize, so two
            // digits suffice and the names differ from cell to cell.
            const StringT name = StringT::Format ("routingButton-%02lu-%02lu", r, c);
            const RCPtr<LControlDescriptor> descriptor
                = factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (mTemplateDescriptor), layout, name);
            if (descriptor == nullptr)
            {
                KZ_ASSERT (false);
                continue;
            }
            const RCPtr<LControl> control = factory->CreateControl (descriptor, self);
            // The cast of a null pointer gives null, so a control that was not created fails the
            // same test as one of the wrong type.
            LButton* button = dynamic_cast<LButton*> (control.Get());
            if (button == nullptr || control->GetParent().Get() != this)
            {
                KZ_ASSERT (false);
                // A control that is no button is taken out again, as no cell would refer to it.
                if (control != nullptr && button == nullptr)
                    control->Detach();
                continue;
            }
            // Stored before the subscription: if that fails, the button still shows its cell but
            // its clicks do not arrive here.
            mNodeButtons[r].GetAt (static_cast<std::uint32_t> (c)) = RCPtr<LButton> (button);
            const KZRESULT added = mRoutingMatrixHandler != nullptr
                                       ? mRoutingMatrixHandler->AddHandler (&LRoutingMatrixPanel::OnNodeButtonClicked,
                                                                            RCPtr<LNotificationDistributor> (control),
                                                                            "NID_LEFT_CLICK", 0)
                                       : KZ_E_FAIL;
            KZ_ASSERT (added >= 0);
        }
    }
    return KZ_OK;
}

void LRoutingMatrixPanel::RefreshButtons()
{
    // The shape is checked before indexing, here for the rows and below for the columns of a row;
    // a mismatch asserts and ends the repaint.
    if (mNodeButtons.size() != mMatrix.rows)
    {
        KZ_ASSERT (false);
        return;
    }
    for (unsigned long r = 0; r < mMatrix.rows; ++r)
    {
        const RCPtrArray<LButton>& row = mNodeButtons[r];
        if (row.GetCount() != mMatrix.columns)
        {
            KZ_ASSERT (false);
            return;
        }
        for (unsigned long c = 0; c < mMatrix.columns; ++c)
        {
            // A cell whose button could not be made shows nothing.
            const RCPtr<LButton>& button = row.GetAtConst (static_cast<std::uint32_t> (c));
            if (button == nullptr)
                continue;
            const bool on = mMatrix.Get (r, c) != 0;
            // The checked state is set from the matrix after a click too, so the matrix has the
            // last word over the button's own toggling.
            button->SetChecked (on);
            button->SetText (on ? StringT ("X") : StringT());
        }
    }
}

NotificationHandlerResultCode LRoutingMatrixPanel::OnNodeButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                        const ConstRCPtr<LNotification>&)
{
    const LButton* button = dynamic_cast<const LButton*> (sender.Get());
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    for (unsigned long r = 0; r < mNodeButtons.size(); ++r)
    {
        const RCPtrArray<LButton>& row = mNodeButtons[r];
        for (std::uint32_t c = 0; c < row.GetCount(); ++c)
        {
            if (row.GetAtConst (c).Get() != button)
                continue;
            // The clicked cell gets the opposite of its old value and the rest of the column gets
            // 0. With row 0 on, a click on row 3 leaves only row 3 on; a second click there leaves
            // the column empty.
            for (unsigned long other = 0; other < mMatrix.rows; ++other)
                mMatrix.Set (other, c, other == r ? static_cast<std::uint8_t> (mMatrix.Get (other, c) == 0) : 0);
            RefreshButtons();
            // break leaves only the inner loop; placing r on the last row makes the outer one end
            // at its next increment. The grid has at least one row here, so the subtraction cannot
            // wrap.
            r = mNodeButtons.size() - 1;
            break;
        }
    }
    // Sent after the matrix is updated, so a receiver that reads it back from its handler gets the
    // new routes.
    Distribute (LNotification::Create ("NID_ROUTING_MATRIX_CHANGED"));
    return 1;
}

void LRoutingMatrixPanel::GetRoutingMatrix (RoutingMatrix& out) const { CopyOf (mMatrix, out); }

void LRoutingMatrixPanel::GetRoutingMasks (Array<unsigned long long>& out) const
{
    out.SetCount (static_cast<std::uint32_t> (mMatrix.rows));
    for (unsigned long r = 0; r < mMatrix.rows; ++r)
    {
        unsigned long long mask = 0;
        // Cells 0 and 3 on give 1 + 8 = 9. The constant must be 64 bits wide and c below 64, since
        // a shift by the full width or more is undefined.
        for (unsigned long c = 0; c < mMatrix.columns && c < 64; ++c)
            if (mMatrix.Get (r, c) != 0)
                mask |= 1ull << c;
        out.GetAt (static_cast<std::uint32_t> (r)) = mask;
    }
}

KZRESULT LRoutingMatrixPanel::SetRoutingMatrix (const RoutingMatrix& matrix)
{
    const bool sameRows = matrix.rows == mMatrix.rows;
    const bool sameColumns = matrix.columns == mMatrix.columns;
    KZ_ASSERT (sameRows);
    KZ_ASSERT (sameColumns);
    if (! sameRows || ! sameColumns)
        return KZ_E_INVALIDARG;
    // Nonzero cells are stored as 1. The rule of one input per output is applied by clicks, not
    // here: a column with several cells on is taken as given.
    for (unsigned long r = 0; r < mMatrix.rows; ++r)
        for (unsigned long c = 0; c < mMatrix.columns; ++c)
            mMatrix.Set (r, c, static_cast<std::uint8_t> (matrix.Get (r, c) != 0));
    RefreshButtons();
    return KZ_OK;
}

KZRESULT LRoutingMatrixPanel::SetRoutingMasks (const IArray<unsigned long long>& masks)
{
    if (masks.GetCount() != mMatrix.rows)
        return KZ_E_INVALIDARG;
    for (unsigned long r = 0; r < mMatrix.rows; ++r)
    {
        const unsigned long long mask = masks.GetAtConst (static_cast<std::uint32_t> (r));
        // Bits beyond the last column are ignored: mask 9 on 3 columns sets column 0 only. The
        // test of c comes first so that the shift is not evaluated from 64 on.
        for (unsigned long c = 0; c < mMatrix.columns; ++c)
            mMatrix.Set (r, c, static_cast<std::uint8_t> (c < 64 && ((mask >> c) & 1ull) != 0));
    }
    RefreshButtons();
    return KZ_OK;
}

KZRESULT LRoutingMatrixPanel::Resize (unsigned rows, unsigned columns)
{
    if (rows > kMaxSize || columns > kMaxSize)
        return KZ_E_INVALIDARG;
    RoutingMatrix matrix;
    if (! matrix.Initialize (rows, columns))
        return KZ_E_FAIL;
    // Up to here a failure leaves matrix and buttons untouched. From here on the old buttons are
    // detached, so pointers obtained earlier from GetNodeButton no longer belong to the grid.
    mMatrix = matrix;
    const KZRESULT built = BuildButtons();
    RefreshButtons();
    return built;
}

void LRoutingMatrixPanel::GetSize (unsigned& rows, unsigned& columns) const
{
    rows = static_cast<unsigned> (mMatrix.rows);
    columns = static_cast<unsigned> (mMatrix.columns);
}

RCPtr<LButton> LRoutingMatrixPanel::GetNodeButton (unsigned row, unsigned column) const
{
    // The row is tested first because the column test already indexes with it.
    if (row >= mNodeButtons.size() || column >= mNodeButtons[row].GetCount())
        return RCPtr<LButton>();
    return mNodeButtons[row].GetAtConst (column);
}

NotificationHandlerResultCode LRoutingMatrixPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mRoutingMatrixHandler, sender, notification);
}

KZRESULT LRoutingMatrixPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LPanel> (*this, mRoutingMatrixHandler, sender, name);
}

} // namespace KZ
