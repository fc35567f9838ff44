#pragma once

#include "gifkit/Export.h"

// The order in which an interlaced image stores its rows: every 8th row from
// row 0, then every 8th from row 4, every 4th from row 2 and every 2nd from
// row 1.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TInterlacedRows {
public:
    constexpr explicit TInterlacedRows(std::int32_t Height) : FHeight(Height) {}

    // The current row, while not Done().
    constexpr std::int32_t Row() const { return FRow; }
    constexpr bool Done() const { return FRow >= FHeight; }
    // Moves to the next stored row; false when there is none.
    constexpr bool Next() {
        FRow += kStep[FPass];
        while (FRow >= FHeight && FPass < kLastPass) {
            ++FPass;
            FRow = kFirstRow[FPass];
        }
        return FRow < FHeight;
    }

private:
    static constexpr std::int32_t kFirstRow[] = {0, 4, 2, 1};
    static constexpr std::int32_t kStep[] = {8, 8, 4, 2};
    static constexpr std::int32_t kLastPass = 3;

    std::int32_t FHeight;
    std::int32_t FRow = 0;
    std::int32_t FPass = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
