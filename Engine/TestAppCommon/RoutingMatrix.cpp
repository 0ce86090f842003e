/*
 * Stores a grid of bytes row by row and reads each one as route or no route. Initialize has to
 * succeed first: until then rows and columns are 0, so Get and Set refuse every index.
 */
#include "TestAppCommon/RoutingMatrix.h"

#include "ObjectBase/Assertion.h"

#include <cstring>
#include <new>

namespace KZ
{

bool RoutingMatrix::Initialize (unsigned long rowCount, unsigned long columnCount)
{
    // A size that overflows or cannot be had leaves the matrix as it was.
    if (columnCount != 0 && rowCount > static_cast<unsigned long> (-1) / columnCount)
        return false;
    const unsigned long cells = rowCount * columnCount;
    std::shared_ptr<std::uint8_t> fresh (new (std::nothrow) std::uint8_t[cells > 0 ? cells : 1](),
                                         std::default_delete<std::uint8_t[]>());
    if (fresh == nullptr)
        return false;
    // Only this copy moves to the new cells; copies made earlier keep the old ones.
    data = fresh;
    rows = rowCount;
    columns = columnCount;
    return true;
}

int RoutingMatrix::Get (unsigned long row, unsigned long column) const
{
    if (row >= rows)
    {
        KZ_ASSERT (false);
        return 0;
    }
    if (column >= columns)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // With 4 columns, row 2, column 1 is byte 2 * 4 + 1 = 9.
    return data.get()[row * columns + column] != 0 ? 1 : 0;
}

void RoutingMatrix::Set (unsigned long row, unsigned long column, std::uint8_t value)
{
    if (row >= rows)
    {
        KZ_ASSERT (false);
        return;
    }
    if (column >= columns)
    {
        KZ_ASSERT (false);
        return;
    }
    data.get()[row * columns + column] = value;
}

} // namespace KZ
