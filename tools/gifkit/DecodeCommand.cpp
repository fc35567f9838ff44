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
    const std::string& input = parsed.Positional[0];
    const LoadedGIF loaded = LoadGIFFile(input);
    const std::filesystem::path folder = parsed.Positional[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw CommandError(kExitCannotCreate, folder.string(), error.message());
    const TStopwatch stopwatch;
    gif::TGIFImageList& frames = loaded.Document->Frames();
    const std::string total = std::to_string(frames.ItemCount());
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
        Progress().Show("writing frame " + std::to_string(i + 1) + " of " + total);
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
        Detail("frame %d: %dx%d at %d,%d, %d colours: %s.raw, .pal", i, frame.ImageWidth(), frame.ImageHeight(),
               frame.ImageLeft(), frame.ImageTop(), table.EntryCount(), base.c_str());
    }
    Detail("%s: %d frames written in %.2f s", folder.string().c_str(), frames.ItemCount(), stopwatch.Seconds());
    WarnAll(input, loaded.Warnings);
    return kExitSuccess;
}

}  // namespace

const Command kDecodeCommand = {
    "decode", "gifkit decode FILE.gif OUTDIR",
    "  Writes each frame's colour indices as OUTDIR/frame-NNN.raw (width x height bytes, top row first)\n"
    "  and its effective colour table as OUTDIR/frame-NNN.pal (red, green, blue per entry).",
    RunDecode};

}  // namespace gifkit
