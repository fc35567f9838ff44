#pragma once

// --lossy N, shared by the commands that write GIF files: the LZW coder's
// colour budget (see gif::TGIFImage::SetLossiness).

#include <cstdint>
#include <string>
#include <vector>

namespace gifkit {

// Removes "--lossy N" or "--lossy=N" (before "--") from Arguments and
// answers N (0 to gif::kMaxLossiness), or 0 when absent; a repeated option, a
// missing value or one out of range is a usage error.
std::int32_t TakeLossiness(std::vector<std::string>& Arguments);

}  // namespace gifkit
