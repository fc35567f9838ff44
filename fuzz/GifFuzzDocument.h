#pragma once

// What every GIF target shares: a document under the fuzz process's pixel
// limits, loaded from the input with its warnings ignored. Any error must be
// a platform::Exception; anything else (a crash, a sanitizer report, another
// exception type, a hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "gifkit/gif/GIFImage.h"

namespace fuzz {

// A frame of 0 x 0 takes the logical screen's size, so 30 bytes may ask
// for a frame of 2^27 pixels (the library's default limit), which is
// allocated, cleared and coded again by every later step: one such input
// costs a second under the sanitizers. 2^20 pixels a picture (1024 x 1024)
// and 2^22 for all frames held at once still reach every decoding path, the
// refusal included, and keep each input within milliseconds.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 20;
inline constexpr std::int64_t kMaxDocumentPixels = std::int64_t{1} << 22;

inline void Ignore(platform::TObject*, std::uint8_t, const std::string&) {}

// Answers whether Data loaded whole; a failed load keeps what was read
// before the error, which the caller may go on with.
inline bool LoadGIF(gif::TGIFImage& Document, const std::uint8_t* Data, std::size_t Size) {
    Document.SetMaxPixels(kMaxPixels);
    Document.SetMaxDocumentPixels(kMaxDocumentPixels);
    Document.OnFormatWarning = Ignore;
    platform::TReadOnlyMemoryStream stream(Data, static_cast<std::int64_t>(Size));
    try {
        Document.LoadFromStream(stream);
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

}  // namespace fuzz
