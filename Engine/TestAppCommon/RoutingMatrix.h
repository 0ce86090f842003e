#pragma once

#include <cstdint>
#include <memory>

namespace KZ
{

// Rows (inputs) by columns (outputs) of bytes; non-zero routes the row's
// input to the column's output. Copies share the cells.
struct RoutingMatrix
{
    std::shared_ptr<std::uint8_t> data;
    unsigned long rows = 0;
    unsigned long columns = 0;

    // Zero-filled cells; whether they exist (without them the matrix is
    // left as it was).
    bool Initialize (unsigned long rowCount, unsigned long columnCount);
    // 0 or 1; outside: an assertion and 0.
    int Get (unsigned long row, unsigned long column) const;
    // Outside: an assertion and nothing stored.
    void Set (unsigned long row, unsigned long column, std::uint8_t value);
};

} // namespace KZ
