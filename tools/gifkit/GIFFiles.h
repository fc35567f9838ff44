#pragma once

// Reading and writing GIF files for the commands, with the exit status that
// fits each failure, and the warnings a load reported.

#include <memory>
#include <string>
#include <vector>

#include "gifkit/gif/GIFImage.h"

namespace gifkit {

struct LoadedGIF {
    std::unique_ptr<gif::TGIFImage> Document;
    // The version bytes as the file has them.
    std::string Version;
    // Each message once, where it was first reported; one reported again
    // ends in " (and N more)".
    std::vector<std::string> Warnings;
};

// The document's progress (loading, optimising, saving) on the progress
// line, as "loading 45%".
void ShowProgress(gif::TGIFImage& Document);

// A file, or standard input for "-", with its progress shown: kExitNoInput when it cannot be opened,
// kExitBadInput when it is no GIF the library can read. Bytes, when given,
// gets the bytes as they were read.
LoadedGIF LoadGIFFile(const std::string& FileName, platform::TMemoryStream* Bytes = nullptr);
// Writes safely (see platform::WriteFileSafely), or to standard output for
// "-": kExitCannotCreate when the file cannot be written, kExitBadInput when
// the document cannot be written as GIF.
void SaveGIFFile(gif::TGIFImage& Document, const std::string& FileName);
// The document written as GIF into Stream: kExitBadInput (naming FileName)
// when it cannot be written as GIF.
void EncodeGIF(gif::TGIFImage& Document, platform::TMemoryStream& Stream, const std::string& FileName);
// ", N bytes" for a file written, nothing for standard output (or a size
// that cannot be known): for the verbose lines.
std::string WrittenSizeText(const std::string& FileName);

struct OptimizedSave {
    // Whether the optimised bytes were written, rather than Before.
    bool Optimized;
    std::int64_t Size;
};
// Optimises Document with Steps and writes the smaller of what it becomes
// and Before (its bytes as they were; none writes the optimised bytes in
// any case) to FileName. A document the optimisation refuses is
// kExitBadInput, naming Source.
OptimizedSave SaveOptimized(gif::TGIFImage& Document, gif::TGIFOptimizeSteps Steps, platform::TMemoryStream* Before,
                            const std::string& Source, const std::string& FileName);

}  // namespace gifkit
