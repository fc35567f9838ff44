#pragma once

// The library's own error texts. Every GIFException carries one of them, and
// tests compare against the same constants.

namespace gif::errors {

inline constexpr const char* SPrematureEOF = "Premature end of data";

}  // namespace gif::errors
