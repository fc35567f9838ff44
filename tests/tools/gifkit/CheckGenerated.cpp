// Checks a GIF that gifkit generate wrote, through giflib: one frame per
// source bitmap DIR/NNNNNN.bmp, each showing the source (a paletted source
// with its own indices and colour table; any other as the library's own
// reduction of it with METHOD, DITHER and BITS shows it), and the extension
// blocks the options ask for: the looping block on the first frame only (or
// none), and on every frame a graphic control extension with the delay and
// the transparent index or none. Where the index lies beyond a frame's
// table, the frame's is one no pixel of it shows; the perceptual quantiser's
// frames hold the index it kept free.
//
// METHOD 10 (rdPerceptual) is the library's sequence quantiser over the
// frames in order, with the transparent index written where a pixel keeps
// the previous frame's colour.
//
// usage: check_generated OUT.gif DIR COUNT DELAY LOOP|none TRANSPARENT|none [METHOD DITHER BITS]

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/SysUtils.h"

namespace {

struct Expected {
    int Count = 0;
    int Delay = 0;
    int Loop = -1;         // -1: no looping block
    int Transparent = -1;  // -1: no transparent colour
    gif::TReductionMethod Method = gif::rdNetscape;
    gif::TDitherKind Dither = gif::dkNearest;
    int Bits = 8;
};

// The source as the frame must show it: colour by colour, row by row, and
// its table; Paletted when its indices and table must be kept as they are.
struct Source {
    int Width = 0, Height = 0;
    bool Paletted = false;
    std::vector<unsigned char> Indices;
    std::vector<platform::TRGBQuad> Table;
    // The index the perceptual quantiser kept free.
    std::optional<std::uint8_t> Reserved;
};

Source SourceOf(platform::TBitmap& Bitmap) {
    Source source;
    source.Width = Bitmap.Width();
    source.Height = Bitmap.Height();
    for (int y = 0; y < source.Height; ++y) {
        const auto* row = static_cast<const unsigned char*>(Bitmap.ScanLine(y));
        source.Indices.insert(source.Indices.end(), row, row + source.Width);
    }
    source.Table = platform::BitmapImage(Bitmap.Handle())->ColorTable;
    return source;
}

Source ExpectedSource(const std::string& FileName, const Expected& Want, gif::TSequenceQuantizer& Sequence) {
    platform::TBitmap bitmap;
    bitmap.LoadFromFile(FileName);
    if (bitmap.PixelFormat() == platform::pf8bit) {
        Source source = SourceOf(bitmap);
        source.Paletted = true;
        Sequence.SkipFrame();
        return source;
    }
    if (Want.Method == gif::rdPerceptual) {
        Source source = SourceOf(*Sequence.QuantizeBitmap(bitmap));
        source.Reserved = Sequence.LastReservedIndex();
        return source;
    }
    return SourceOf(*gif::ReduceBitmapColors(bitmap, Want.Method, Want.Dither, Want.Bits, nullptr));
}

const ExtensionBlock* FindBlock(const SavedImage& Image, int Function) {
    for (int i = 0; i < Image.ExtensionBlockCount; ++i)
        if (Image.ExtensionBlocks[i].Function == Function)
            return &Image.ExtensionBlocks[i];
    return nullptr;
}

std::string CheckExtensions(const SavedImage& Image, int Index, const Expected& Want, const Source& From) {
    const ExtensionBlock* loop = FindBlock(Image, APPLICATION_EXT_FUNC_CODE);
    if (Index > 0 || Want.Loop < 0) {
        if (loop)
            return std::string("an application extension where none belongs");
    } else {
        if (!loop || loop->ByteCount != 11 || std::memcmp(loop->Bytes, "NETSCAPE2.0", 11) != 0)
            return std::string("no looping block");
        const ExtensionBlock& data = loop[1];
        if (data.Function != CONTINUE_EXT_FUNC_CODE || data.ByteCount != 3 || data.Bytes[0] != 1 ||
            data.Bytes[1] + 256 * data.Bytes[2] != Want.Loop)
            return std::string("the looping block's count is not " + std::to_string(Want.Loop));
    }
    const ExtensionBlock* control = FindBlock(Image, GRAPHICS_EXT_FUNC_CODE);
    if (!control || control->ByteCount != 4)
        return std::string("no graphic control extension");
    const int packed = control->Bytes[0];
    const int delay = control->Bytes[1] + 256 * control->Bytes[2];
    if (delay != Want.Delay)
        return std::string("delay " + std::to_string(delay) + ", not " + std::to_string(Want.Delay));
    if ((packed & ~1) != 0)
        return std::string("graphic control packed fields " + std::to_string(packed));
    if (Want.Transparent < 0)
        return (packed & 1) == 0 ? "" : std::string("a transparent colour where none was asked for");
    if ((packed & 1) == 0)
        return std::string("no transparent colour");
    const int got = control->Bytes[3];
    if (From.Reserved || static_cast<std::size_t>(Want.Transparent) < From.Table.size()) {
        const int index = From.Reserved ? *From.Reserved : Want.Transparent;
        return got == index ? "" : "transparent index " + std::to_string(got) + ", not " + std::to_string(index);
    }
    const std::size_t pixels = static_cast<std::size_t>(From.Width) * static_cast<std::size_t>(From.Height);
    if (Image.ImageDesc.ColorMap == nullptr || got >= Image.ImageDesc.ColorMap->ColorCount ||
        std::memchr(Image.RasterBits, got, pixels) != nullptr)
        return "transparent index " + std::to_string(got) + " shows a colour of the frame";
    return "";
}

std::string CheckFrame(const GifFileType& File, int Index, const Source& Want) {
    const SavedImage& image = File.SavedImages[Index];
    const GifImageDesc& desc = image.ImageDesc;
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != Want.Width || desc.Height != Want.Height)
        return std::string("not at (0, 0) in the source's size");
    if (!desc.ColorMap)
        return std::string("no local colour table");
    const ColorMapObject& map = *desc.ColorMap;
    const auto pixels = static_cast<std::size_t>(Want.Width) * static_cast<std::size_t>(Want.Height);
    if (Want.Paletted) {
        if (std::memcmp(image.RasterBits, Want.Indices.data(), pixels) != 0)
            return std::string("indices differ from the source's");
        // A table of other than a power of two entries is written padded.
        if (static_cast<std::size_t>(map.ColorCount) < Want.Table.size())
            return std::string("colour table shorter than the source's");
        for (std::size_t c = 0; c < Want.Table.size(); ++c) {
            const GifColorType& got = map.Colors[c];
            const platform::TRGBQuad& want = Want.Table[c];
            if (got.Red != want.rgbRed || got.Green != want.rgbGreen || got.Blue != want.rgbBlue)
                return std::string("colour " + std::to_string(c) + " differs from the source's");
        }
        return "";
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        const int got = image.RasterBits[p];
        const platform::TRGBQuad& want = Want.Table[Want.Indices[p]];
        if (got >= map.ColorCount || map.Colors[got].Red != want.rgbRed || map.Colors[got].Green != want.rgbGreen ||
            map.Colors[got].Blue != want.rgbBlue)
            return std::string("pixel " + std::to_string(p) + " is not the reduction's colour");
    }
    return "";
}

std::string Check(const std::string& FileName, const std::string& Folder, const Expected& Want) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(FileName.c_str(), &error);
    if (!file)
        return std::string("giflib cannot open it: " + std::string(GifErrorString(error)));
    std::string problem;
    if (DGifSlurp(file) != GIF_OK)
        problem = std::string("giflib cannot read it: " + std::string(GifErrorString(file->Error)));
    else if (file->SColorMap)
        problem = std::string("a global colour table");
    else if (file->ImageCount != Want.Count)
        problem = std::string(std::to_string(file->ImageCount) + " frames, not " + std::to_string(Want.Count));
    gif::TSequenceQuantizerOptions options;
    if (Want.Transparent >= 0)
        options.ReservedIndex = static_cast<std::uint8_t>(Want.Transparent);
    options.StillAsReserved = options.ReservedIndex.has_value();
    gif::TSequenceQuantizer sequence(options);
    for (int i = 0; problem.empty() && i < Want.Count; ++i) {
        const Source source = ExpectedSource(Folder + "/" + platform::Format("%.6d", i) + ".bmp", Want, sequence);
        if (i == 0 && (file->SWidth != source.Width || file->SHeight != source.Height))
            problem = std::string("the screen is not the first frame's size");
        if (problem.empty())
            problem = CheckFrame(*file, i, source);
        if (problem.empty())
            problem = CheckExtensions(file->SavedImages[i], i, Want, source);
        if (!problem.empty())
            problem = "frame " + std::to_string(i) + ": " + problem;
    }
    DGifCloseFile(file, &error);
    return problem;
}

int Number(const char* Text) { return std::strcmp(Text, "none") == 0 ? -1 : std::atoi(Text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 10) {
        std::fputs(
            "usage: check_generated OUT.gif DIR COUNT DELAY LOOP|none TRANSPARENT|none "
            "[METHOD DITHER BITS]\n",
            stderr);
        return 2;
    }
    Expected want;
    want.Count = std::atoi(argv[3]);
    want.Delay = std::atoi(argv[4]);
    want.Loop = Number(argv[5]);
    want.Transparent = Number(argv[6]);
    if (argc == 10) {
        want.Method = static_cast<gif::TReductionMethod>(std::atoi(argv[7]));
        want.Dither = static_cast<gif::TDitherKind>(std::atoi(argv[8]));
        want.Bits = std::atoi(argv[9]);
    }
    try {
        const std::string problem = Check(argv[1], argv[2], want);
        if (problem.empty())
            return 0;
        std::fprintf(stderr, "check_generated: %s: %s\n", argv[1], problem.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "check_generated: %s\n", e.what());
    }
    return 1;
}
