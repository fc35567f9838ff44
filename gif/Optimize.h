#pragma once

#include "gifkit/Export.h"

// What a document's optimisation before storing may do (TGIFImage's
// OptimizeDocument, gif/DocumentOptimizer.cpp; the frame's part is in
// gif/FrameOptimization.cpp), and the pixel search both use.

#include <cstdint>

#include "gifkit/gif/base/GIFTypes.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// The steps, by bit number; the set holds 0x01 to 0x20. Blocks that carry
// data a viewer or editor may use (comments, plain text, application blocks
// other than the looping one: colour profiles, XMP, blocks of unknown kind)
// go only with osStripMetadata, never as a side effect of the others.
enum TGIFOptimizeStep : std::uint8_t {
    osCropTransparent = 0,
    osMergeFrames = 1,
    osRemoveRedundant = 2,
    osSortColorTables = 3,
    osReduceColors = 4,
    osStripMetadata = 5,
};

using TGIFOptimizeSteps = TSmallSet<TGIFOptimizeStep, std::uint8_t>;

// Every step that keeps the file's data blocks (0x1F): what storing as
// property data asks for.
inline constexpr TGIFOptimizeSteps kAllOptimizeSteps{0x1F};

// Whether Value occurs among the first Count bytes of Buffer (never for a
// count of 0).
bool ContainsIndex(const std::uint8_t* Buffer, std::uint8_t Value, std::int32_t Count);

}  // namespace gif

GIFKIT_PUBLIC_END
