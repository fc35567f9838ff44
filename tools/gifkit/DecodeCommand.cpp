// gifkit decode: each frame's colour indices and effective colour table as
// raw files, for other programs (and tests) to compare.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/gifkit/Commands.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

void WriteFile(const std::string& FileName, const std::uint8_t* Bytes, std::size_t Size) {
    try {
        platform::WriteFileSafely(FileName, [&](platform::TStream& Stream) {
            if (Size > 0)
                Stream.WriteBuffer(Bytes, static_cast<std::int32_t>(Size));
        });
    } catch (const platform::Exception& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    }
}

int RunDecode(const std::vector<std::string>& Arguments) {
    const ParsedArguments parsed = ParseArguments(Arguments, {});
    if (parsed.Positional.size() != 2)
        UsageError("decode takes a file and a folder");
    const LoadedGIF loaded = LoadGIFFile(parsed.Positional[0]);
    const std::filesystem::path folder = parsed.Positional[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw CommandError(kExitCannotCreate, folder.string(), error.message());
    gif::TGIFImageList& frames = loaded.Document->Frames();
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d", i);
        const std::string base = (folder / name).string();
        // Rows of ImageWidth bytes, top row first: PixelData as it is.
        WriteFile(base + ".raw", frame.PixelData(), static_cast<std::size_t>(frame.PixelDataSize()));
        const gif::TGIFColorMap& table = frame.EffectiveColorTable();
        std::vector<std::uint8_t> palette;
        for (std::int32_t e = 0; e < table.EntryCount(); ++e) {
            const gif::TGIFColorTriple& entry = table.Entry(e);
            palette.insert(palette.end(), {entry.Red, entry.Green, entry.Blue});
        }
        WriteFile(base + ".pal", palette.data(), palette.size());
    }
    for (const std::string& warning : loaded.Warnings)
        std::fprintf(stderr, "gifkit: %s: warning: %s\n", InputName(parsed.Positional[0]).c_str(), warning.c_str());
    return kExitSuccess;
}

}  // namespace

const Command kDecodeCommand = {
    "decode", "gifkit decode FILE.gif OUTDIR",
    "  Writes each frame's colour indices as OUTDIR/frame-NNN.raw (width x height bytes, top row first)\n"
    "  and its effective colour table as OUTDIR/frame-NNN.pal (red, green, blue per entry).",
    RunDecode};

}  // namespace gifkit
