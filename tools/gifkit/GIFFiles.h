#pragma once

// Reading and writing GIF files for the commands, with the exit status that
// fits each failure, and the warnings a load reported.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFStreamWriter.h"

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
// A document read from Input without a frame cannot be written as GIF:
// kExitBadInput naming Input, before anything is written.
void RefuseNoFrames(const gif::TGIFImage& Document, const std::string& Input);
// Writes safely (see platform::WriteFileSafely), or to standard output for
// "-": kExitCannotCreate when the file cannot be written, kExitBadInput when
// the document cannot be written as GIF.
void SaveGIFFile(gif::TGIFImage& Document, const std::string& FileName);
// Writes a GIF frame by frame into FileName, safely (see
// platform::WriteFileSafely): Frames appends them to the writer, each written
// once coded; the trailer follows. kExitCannotCreate when the file cannot be
// written, kExitBadInput when a frame cannot be written as GIF; a
// CommandError of Frames passes on as it is. The old file stays on any error.
void StreamGIFFile(gif::TGIFImage& Document, const std::string& FileName,
                   const std::function<void(gif::TGIFStreamWriter&)>& Frames);
// Writer.Append, its failure kept apart from a failure of the frame's source
// (which a caller may report against an input file): StreamGIFFile reports it.
void AppendToOutput(gif::TGIFStreamWriter& Writer, std::unique_ptr<gif::TGIFSubImage> Frame);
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
