#pragma once

#include "gifkit/Export.h"

// Steps taken by the walks over, and shifts within, the frame and extension
// lists, counted per thread. Loading, saving, playing and optimising must
// take a number of them that grows linearly with the number of blocks and
// frames; tests read the count to check that without timing anything.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

inline std::uint64_t& ListWorkSteps() {
    thread_local std::uint64_t steps = 0;
    return steps;
}

inline void CountListWork(std::int64_t Steps) {
    if (Steps > 0)
        ListWorkSteps() += static_cast<std::uint64_t>(Steps);
}

// Entries of the working tables that coding a frame fills, clears or scans
// (the quantiser's histogram and lookup cache, the LZW coder's dictionary
// and indexes), counted per thread. A frame must cost what its pixels do,
// not what the tables can hold: tests read the count to check that many
// small frames stay cheap.
inline std::uint64_t& TableWorkSteps() {
    thread_local std::uint64_t steps = 0;
    return steps;
}

inline void CountTableWork(std::int64_t Steps) {
    if (Steps > 0)
        TableWorkSteps() += static_cast<std::uint64_t>(Steps);
}

}  // namespace gif

GIFKIT_PUBLIC_END
