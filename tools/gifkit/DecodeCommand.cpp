// gifkit decode: each frame's colour indices and effective colour table as
// raw files, for other programs (and tests) to compare.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gifkit/Features.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/FrameFiles.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

#if GIFKIT_WITH_PNG
// The frame as it stands in the file, in its own colours: palette indices
// with its colour table, or RGBA with the transparent index clear. An index
// beyond the table (a damaged file) shows black.
platform::TRasterImage FramePixels(gif::TGIFSubImage& Frame) {
    const gif::TGIFColorMap& table = Frame.EffectiveColorTable();
    const gif::TGIFGraphicControlExtension* control = Frame.ControlExtension();
    // The control extension is checked as well because the RGBA branch below reads the transparent
    // index through this pointer.
    const bool transparent = Frame.IsTransparent() && control != nullptr;
    const std::uint8_t* indices = Frame.PixelData();
    const auto count = static_cast<std::size_t>(Frame.PixelDataSize());
    platform::TRasterImage image;
    image.Width = Frame.ImageWidth();
    image.Height = Frame.ImageHeight();
    const auto colorOf = [&table](std::uint8_t Index) {
        return Index < table.EntryCount() ? table.Entry(Index) : gif::TGIFColorTriple{};
    };
    if (!transparent) {
        image.Channels = platform::kRasterIndexed;
        // max_element over no pixels would return the end pointer, which must not be read, so an
        // empty frame counts as highest index 0.
        const std::uint8_t highest = count > 0 ? *std::max_element(indices, indices + count) : 0;
        // The palette covers the whole table and also the highest index in use, so no pixel points
        // past its end. With 4 table entries and a highest index of 6, i runs from 0 to 6 and
        // entries 4 to 6 are black. The counter is wider than a byte so that the loop can end
        // after 255.
        for (std::int32_t i = 0; i <= std::max<std::int32_t>(highest, table.EntryCount() - 1); ++i) {
            const gif::TGIFColorTriple color = colorOf(static_cast<std::uint8_t>(i));
            // Palette entries go in blue first, unlike the RGBA pixels below, which start with
            // red.
            image.Palette.push_back({color.Blue, color.Green, color.Red, 0});
        }
        image.Pixels.assign(indices, indices + count);
        return image;
    }
    image.Channels = platform::kRasterRGBA;
    image.Pixels.reserve(count * platform::kRasterRGBA);
    for (std::size_t i = 0; i < count; ++i) {
        const gif::TGIFColorTriple color = colorOf(indices[i]);
        // Transparency goes by index, not by colour: another index with the same colour stays
        // opaque.
        const std::uint8_t alpha = indices[i] == control->TransparentColorIndex() ? 0 : 255;
        image.Pixels.insert(image.Pixels.end(), {color.Red, color.Green, color.Blue, alpha});
    }
    return image;
}

// The PNG is built whole in memory first, so a frame that fails to encode hands nothing to Files.
void WritePng(FrameFiles& Files, const std::string& FileName, gif::TGIFSubImage& Frame) {
    platform::TMemoryStream bytes;
    try {
        platform::TPngImage png;
        png.SetImage(FramePixels(Frame));
        png.SaveToStream(bytes);
    } catch (const platform::Exception& e) {
        // Only encoding is inside the try, so an error raised by Files.Save below keeps its own
        // status.
        throw CommandError(kExitSoftware, FileName, e.what());
    }
    Files.Save(FileName, bytes.Memory(), static_cast<std::size_t>(bytes.Size()));
}
#endif

int RunDecode(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    // Taken out before ParseArguments, which is given no known options and would refuse it.
    const bool png = TakeFlag(arguments, "--png");
    const ParsedArguments parsed = ParseArguments(arguments, {});
    if (parsed.Positional.size() != 2)
        UsageError("decode takes a file and a folder");
    if (png && !kPngWritable)
        UsageError("--png: this gifkit was built without PNG");
    const std::string& input = parsed.Positional[0];
    const LoadedGIF loaded = LoadGIFFile(input);
    const std::filesystem::path folder = parsed.Positional[1];
    const std::int32_t count = loaded.Document->Frames().ItemCount();
    // The frame count is needed here, so the input is loaded first. With 3 frames, frame-002.raw
    // is compared with the input but frame-003.raw is not, as it will not be written. Without
    // --png the repeated .raw merely fills the third place.
    RefuseWritingOverInputs(folder.string(), {input}, [count, png](const std::string& Name) {
        return IsFrameFileName(Name, count, {".raw", ".pal", png ? ".png" : ".raw"});
    });
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw CommandError(kExitCannotCreate, folder.string(), error.message());
    // Started after loading, so the time reported covers writing only.
    const TStopwatch stopwatch;
    gif::TGIFImageList& frames = loaded.Document->Frames();
    const std::string total = std::to_string(frames.ItemCount());
    FrameFiles files;
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
        Progress().Show("writing frame " + std::to_string(i + 1) + " of " + total);
        gif::TGIFSubImage& frame = *frames.FrameAt(i);
        char name[32];
        // Three digits are a minimum: frame 7 gives frame-007 and frame 1000 gives frame-1000.
        std::snprintf(name, sizeof name, "frame-%03d", i);
        const std::string base = (folder / name).string();
        // Rows of ImageWidth bytes, top row first: PixelData as it is.
        files.Save(base + ".raw", frame.PixelData(), static_cast<std::size_t>(frame.PixelDataSize()));
        const gif::TGIFColorMap& table = frame.EffectiveColorTable();
        std::vector<std::uint8_t> palette;
        // Three bytes an entry, red first, with no header: a table of 4 colours makes 12 bytes.
        for (std::int32_t e = 0; e < table.EntryCount(); ++e) {
            const gif::TGIFColorTriple& entry = table.Entry(e);
            palette.insert(palette.end(), {entry.Red, entry.Green, entry.Blue});
        }
        files.Save(base + ".pal", palette.data(), palette.size());
        // A frame of no pixels has no PNG form.
        const bool pngWritten = png && frame.PixelDataSize() > 0;
#if GIFKIT_WITH_PNG
        // In a build without PNG, WritePng does not exist, and --png has already ended in a usage
        // error.
        if (pngWritten)
            WritePng(files, base + ".png", frame);
#endif
        Detail("frame %d: %dx%d at %d,%d, %d colours: %s.raw, .pal%s", i, frame.ImageWidth(), frame.ImageHeight(),
               frame.ImageLeft(), frame.ImageTop(), table.EntryCount(), base.c_str(), pngWritten ? ", .png" : "");
    }
    // Reached only when every frame has been saved, since an error above leaves the function
    // first.
    files.Finish();
    Detail("%s: %d frames written in %.2f s", folder.string().c_str(), frames.ItemCount(), stopwatch.Seconds());
    WarnAll(input, loaded.Warnings);
    return kExitSuccess;
}

}  // namespace

// Its usage, options and manual section: DecodeCommand.md beside this file.
const Command kDecodeCommand = {manual::kDecode, RunDecode};

}  // namespace gifkit
