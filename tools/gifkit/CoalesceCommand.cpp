// gifkit coalesce: composes a GIF frame by frame (gif::TFrameCompositor)
// and writes the picture after each frame, so that
// anyone can see (and compare) what the animation shows frame by frame,
// disposals and transparency included.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gifkit/gif/FrameCompositor.h"
#include "gifkit/gif/GIFImage.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/FrameFiles.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// "#RRGGBB" or "RRGGBB".
platform::TColor ParseColor(const std::string& Text) {
    std::string hex = Text.rfind('#', 0) == 0 ? Text.substr(1) : Text;
    // Exactly six hex digits are required before std::stoul sees the text, as that would also take
    // a sign, a 0x prefix or trailing characters.
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        UsageError("--background takes a colour as #RRGGBB, not '" + Text + "'");
    // The casts keep the low byte of each shift: FF8000 gives FF, then FF80 cut to 80, then 00.
    const unsigned long rgb = std::stoul(hex, nullptr, 16);
    return static_cast<platform::TColor>(platform::RGB(
        static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)));
}

// "WIDTHxHEIGHT", each 1 to 65535.
std::pair<std::int32_t, std::int32_t> ParseSize(const std::string& Text) {
    // Splits at the first x. In 10x20x30 the height text is 20x30, which ParseInteger refuses.
    const std::size_t x = Text.find('x');
    if (x == std::string::npos)
        UsageError("--size takes WIDTHxHEIGHT, not '" + Text + "'");
    return {ParseInteger("--size", Text.substr(0, x), 1, 65535), ParseInteger("--size", Text.substr(x + 1), 1, 65535)};
}

int RunCoalesce(const std::vector<std::string>& Arguments) {
    // A copy, since TakeFlag removes what it finds. Both flags must be gone before ParseArguments,
    // which knows only the three options that take a value and would refuse them.
    std::vector<std::string> arguments = Arguments;
    const bool tiled = TakeFlag(arguments, "--tiled");
    const bool opaque = TakeFlag(arguments, "--no-transparent");
    const ParsedArguments parsed = ParseArguments(arguments, {"--background", "--size", "--format"});
    if (parsed.Positional.size() != 2)
        UsageError("coalesce takes a file and a folder");
    const std::string* formatName = parsed.Option("--format");
    // Without --format the pictures are PNG where this build can write it, and BMP otherwise.
    const TPictureFormat format = formatName     ? ParsePictureFormat("--format", *formatName, false)
                                  : kPngWritable ? TPictureFormat::Png
                                                 : TPictureFormat::Bmp;
    const std::string& input = parsed.Positional[0];
    const LoadedGIF loaded = LoadGIFFile(input);
    gif::TGIFImage& document = *loaded.Document;
    if (document.GetEmpty())
        throw CommandError(kExitBadInput, InputName(input), "the file has no frame to show");
    // The override goes to the document, not to the compositor, so it has to be in place before
    // DocumentBackground(document) is asked below.
    if (const std::string* background = parsed.Option("--background"))
        document.SetBackgroundOverride(ParseColor(*background));
    auto [width, height] = std::pair{document.Width(), document.Height()};
    const std::string* size = parsed.Option("--size");
    if (size)
        std::tie(width, height) = ParseSize(*size);
    // The picture (and the painter's two of the same size) is refused before
    // anything is made or written: a refused input leaves no folder behind.
    try {
        document.RequirePictureSize(width, height);
    } catch (const platform::Exception& e) {
        // The same refusal has two causes: a size the user asked for is wrong use, while the
        // document's own size makes the input bad.
        if (size)
            UsageError("--size " + *size + ": " + e.what());
        throw CommandError(kExitBadInput, input, e.what());
    }

    const std::filesystem::path folder = parsed.Positional[1];
    const std::string extension = std::string(".") + PictureFormatName(format);
    // The output is a folder, so the input is at risk only if it is one of the files to be written
    // there. With 12 frames and PNG these are frame-000.png to frame-011.png. This must run before
    // the first picture is saved.
    RefuseWritingOverInputs(folder.string(), {input}, [&document, &extension](const std::string& Name) {
        return IsFrameFileName(Name, document.Frames().ItemCount(), {extension});
    });
    // A folder that exists already is no error, and missing parents are made as well.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw CommandError(kExitCannotCreate, folder.string(), error.message());

    gif::TFrameCompositor compositor(document);
    compositor.SetBackground(gif::TFrameCompositor::DocumentBackground(document));
    compositor.SetTransparency(!opaque);
    // Compared with the compositor's own size, so a --size that equals it costs no resizing.
    const bool resized = width != compositor.Width() || height != compositor.Height();
    Detail("%s pictures of %dx%d%s%s, background %s", PictureFormatName(format), width, height,
           opaque ? ", transparent pixels painted" : "", tiled ? ", frames tiled" : "",
           parsed.Option("--background") ? parsed.Option("--background")->c_str() : "as the file says");
    const TStopwatch stopwatch;
    const std::string total = std::to_string(document.Frames().ItemCount());
    std::int32_t written = 0;
    FrameFiles files;
    for (std::int32_t i = 0; i < compositor.PassLength(); ++i) {
        Progress().Show("frame " + std::to_string(i + 1) + " of " + total);
        const gif::TPixelBuffer& composed = compositor.Compose(i);
        // Declared outside the if because the view saved below points into its pixels, which must
        // live until SavePixels returns.
        gif::TPixelBuffer stretched;
        if (resized)
            stretched = gif::ResizePixels(composed.View(), width, height, tiled);
        // The number has at least three digits and grows when needed: frame-007.png,
        // frame-1000.png. IsFrameFileName relies on the same pattern.
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d.%s", written++, PictureFormatName(format));
        const std::string file = (folder / name).string();
        files.SavePixels(resized ? stretched.View() : composed.View(), file, format);
        Detail("frame %d: %s", i, file.c_str());
    }
    // Comes before the line that reports success and before the exit code is chosen.
    files.Finish();
    if (written == 0)
        throw CommandError(kExitBadInput, InputName(input), "no frame could be shown");
    Detail("%s: %d pictures written in %.2f s", folder.string().c_str(), written, stopwatch.Seconds());
    WarnAll(input, loaded.Warnings);
    return kExitSuccess;
}

}  // namespace

// Its usage, options and manual section: CoalesceCommand.md beside this file.
const Command kCoalesceCommand = {manual::kCoalesce, RunCoalesce};

}  // namespace gifkit
