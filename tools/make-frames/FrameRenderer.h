#pragma once

// Renders the sample animation: a drifting two-colour gradient, a shaded
// disc on a looping path, a rotating bar, a scrolling checker strip and a
// bouncing magenta square (the colour that 8-bit frames keep at index 255).
// Every frame depends only on its number and the settings, so the same
// settings always give the same files.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Bitmap.h"

namespace tools {

struct FrameSettings {
    std::int32_t Width = 400;
    std::int32_t Height = 300;
    std::int32_t FrameCount = 200;
    // 8: an 8-bit bitmap with a palette of Colors entries; 24: true colour.
    std::int32_t Bits = 8;
    std::int32_t Colors = 256;
};

// Frame number Index (0 to FrameCount - 1) as a new bitmap.
std::unique_ptr<platform::TBitmap> RenderFrame(const FrameSettings& Settings, std::int32_t Index);

}  // namespace tools
