#include "TestAppCommon/RoutingMatrix.h"

#include "ObjectBase/Assertion.h"

#include <cstring>
#include <new>

namespace KZ
{

bool RoutingMatrix::Initialize (unsigned long rowCount, unsigned long columnCount)
{
    const unsigned long cells = rowCount * columnCount;
    data.reset (new (std::nothrow) std::uint8_t[cells > 0 ? cells : 1](), std::default_delete<std::uint8_t[]>());
    rows = rowCount;
    columns = columnCount;
    return data != nullptr;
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
