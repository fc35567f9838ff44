#pragma once

// Reading and writing GIF files for the commands, with the exit status that
// fits each failure, and the warnings a load reported.

#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace gifkit {

struct LoadedGIF {
    std::unique_ptr<gif::TGIFImage> Document;
    // The version bytes as the file has them.
    std::string Version;
    std::vector<std::string> Warnings;
};

// kExitNoInput when the file cannot be opened, kExitBadInput when it is no
// GIF the library can read.
LoadedGIF LoadGIFFile(const std::string& FileName);
// Writes safely (a temporary file renamed over the target): kExitCannotCreate
// when the file cannot be written, kExitBadInput when the document cannot be
// written as GIF.
void SaveGIFFile(gif::TGIFImage& Document, const std::string& FileName);
// The document written as GIF into Stream: kExitBadInput (naming FileName)
// when it cannot be written as GIF.
void EncodeGIF(gif::TGIFImage& Document, platform::TMemoryStream& Stream, const std::string& FileName);
// Bytes written safely to FileName: kExitCannotCreate when they cannot be.
void SaveBytesFile(platform::TMemoryStream& Bytes, const std::string& FileName);
// Optimises Document with Steps and writes the smaller of what it becomes
// and Before (its bytes as they were; none writes the optimised bytes in
// any case) to FileName; answers whether the optimised bytes were written.
// A document the optimisation refuses is kExitBadInput, naming Source.
bool SaveOptimized(gif::TGIFImage& Document, gif::TGIFOptimizeSteps Steps, platform::TMemoryStream* Before,
                   const std::string& Source, const std::string& FileName);

}  // namespace gifkit
