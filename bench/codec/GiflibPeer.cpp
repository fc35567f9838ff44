// giflib doing bench/compare's jobs, as a program that uses giflib directly
// would: the peer whose whole commands gifkit's are timed against.
//   giflib_peer generate DIR COUNT OUT.gif  8-bit BMPs DIR/NNNNNN.bmp to an
//       animation with the same blocks gifkit generate writes (looping
//       forever, delay 30, index 255 transparent, a local table per frame)
//   giflib_peer copy IN.gif OUT.gif         DGifSlurp then EGifSpew
//   giflib_peer decode IN.gif               DGifSlurp
// Its BMP reading is its own: uncompressed 8-bit files, either row order.

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Pixels holds Width * Height bytes with the row padding removed, so row y starts at y * Width.
struct Bmp {
    int Width = 0, Height = 0;
    std::vector<GifByteType> Pixels;  // top row first
    std::vector<GifColorType> Colors;
};

// Reads a little-endian number by starting at its highest byte and shifting each lower one in:
// bytes 2C 01 give 0x01 << 8 | 0x2C = 300. At + Bytes must lie within B.
unsigned Le(const std::vector<unsigned char>& B, std::size_t At, int Bytes) {
    unsigned v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = v << 8 | B[At + static_cast<std::size_t>(i)];
    return v;
}

bool ReadBmp8(const std::string& Name, Bmp& Out) {
    std::ifstream in(Name, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first because the header reads here and below reach up to byte 49.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 28, 2) != 8 || Le(b, 30, 4) != 0)
        return false;
    const unsigned offset = Le(b, 10, 4), header = Le(b, 14, 4);
    Out.Width = static_cast<int>(Le(b, 18, 4));
    // The sign carries the row order: a negative height means the top row is stored first, so
    // 0xFFFFFED4 becomes -300, that is 300 rows from the top down.
    const int height = static_cast<int>(Le(b, 22, 4));
    Out.Height = height < 0 ? -height : height;
    // Zero stands for a full table of 256 colours.
    unsigned used = Le(b, 46, 4);
    if (used == 0 || used > 256)
        used = 256;
    Out.Colors.resize(used);
    for (unsigned c = 0; c < used; ++c) {
        // The table follows the 14-byte file header and the info header, whose size varies; with a
        // 40-byte one, entry 1 is at 58. Entries are stored blue, green, red, unused, hence the
        // reversed order below.
        const std::size_t at = 14 + header + 4 * c;
        Out.Colors[c] = {b[at + 2], b[at + 1], b[at]};
    }
    // File rows are padded to a multiple of four bytes: a width of 450 gives a stride of 452.
    const std::size_t stride = (static_cast<std::size_t>(Out.Width) + 3) & ~std::size_t{3};
    if (b.size() < offset + stride * static_cast<std::size_t>(Out.Height))
        return false;
    Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * static_cast<std::size_t>(Out.Height));
    for (int y = 0; y < Out.Height; ++y) {
        // In a bottom-up file of 300 rows, output row 0 comes from stored row 299.
        const int source = height < 0 ? y : Out.Height - 1 - y;
        std::memcpy(&Out.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Out.Width)],
                    &b[offset + stride * static_cast<std::size_t>(source)], static_cast<std::size_t>(Out.Width));
    }
    return true;
}

int Generate(const std::string& Dir, int Count, const std::string& Out) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(Out.c_str(), false, &error);
    if (!gif)
        return 1;
    // Must precede EGifPutScreenDesc, which writes the version into the file's header.
    EGifSetGifVersion(gif, true);
    bool ok = true;
    for (int i = 0; ok && i < Count; ++i) {
        // Room for the longest non-negative int: a slash, ten digits, ".bmp" and the terminator
        // make 16.
        char name[16];
        std::snprintf(name, sizeof name, "/%06d.bmp", i);
        Bmp bmp;
        if (!ReadBmp8(Dir + name, bmp)) {
            std::fprintf(stderr, "giflib_peer: %s%s: not an 8-bit BMP\n", Dir.c_str(), name);
            ok = false;
            break;
        }
        // GIF tables hold a power of two of colours, at least two: 200 colours take 8 bits. The
        // resize fills the added entries with black, so that GifMakeMapObject can copy 1 << bits
        // of them.
        int bits = 1;
        while ((1 << bits) < static_cast<int>(bmp.Colors.size()))
            ++bits;
        bmp.Colors.resize(static_cast<std::size_t>(1) << bits);
        ColorMapObject* map = GifMakeMapObject(1 << bits, bmp.Colors.data());
        if (i == 0) {
            ok = EGifPutScreenDesc(gif, bmp.Width, bmp.Height, 8, 0, nullptr) == GIF_OK;
            // Sub-block 1, then a 16-bit repeat count whose zero means forever.
            const GifByteType loop[] = {1, 0, 0};
            ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                 EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
                 EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
        }
        // Transparency flag, delay with its low byte first, transparent index. The block applies
        // to the image that follows it, so it is written before the descriptor.
        const GifByteType control[] = {1, 30, 0, 255};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, bmp.Width, bmp.Height, false, map) == GIF_OK;
        for (int y = 0; ok && y < bmp.Height; ++y)
            ok = EGifPutLine(gif, &bmp.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.Width)],
                             bmp.Width) == GIF_OK;
        // Freed whether or not the writes succeeded; EGifPutImageDesc keeps its own copy.
        GifFreeMapObject(map);
    }
    // The close comes first in the condition, so it also runs after a failed frame.
    return EGifCloseFile(gif, &error) == GIF_OK && ok ? 0 : 1;
}

// Answers a fully decoded file that the caller must close, or null, with nothing left open, when
// opening or decoding fails.
GifFileType* Slurp(const std::string& In) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(In.c_str(), &error);
    if (gif && DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    return gif;
}

int Copy(const std::string& In, const std::string& Out) {
    GifFileType* in = Slurp(In);
    int error = 0;
    // Opened only once the input has decoded, so an unreadable input leaves an existing output
    // untouched.
    GifFileType* out = in ? EGifOpenFileName(Out.c_str(), false, &error) : nullptr;
    if (!out)
        return 1;
    out->SWidth = in->SWidth;
    out->SHeight = in->SHeight;
    out->SColorResolution = in->SColorResolution;
    out->SBackGroundColor = in->SBackGroundColor;
    // A copy, since each file frees its own map on closing.
    out->SColorMap = in->SColorMap ? GifMakeMapObject(in->SColorMap->ColorCount, in->SColorMap->Colors) : nullptr;
    for (int i = 0; i < in->ImageCount; ++i)
        GifMakeSavedImage(out, &in->SavedImages[i]);
    // EGifSpew writes from the fields and images set above, and on success closes out as well, so
    // only in is closed here.
    const bool ok = EGifSpew(out) == GIF_OK;
    DGifCloseFile(in, &error);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "generate")
        return Generate(a[1], std::stoi(a[2]), a[3]);
    if (a.size() == 3 && a[0] == "copy")
        return Copy(a[1], a[2]);
    if (a.size() == 2 && a[0] == "decode") {
        GifFileType* gif = Slurp(a[1]);
        int error = 0;
        return gif && DGifCloseFile(gif, &error) == GIF_OK ? 0 : 1;
    }
    std::fputs("usage: giflib_peer generate DIR COUNT OUT.gif | copy IN.gif OUT.gif | decode IN.gif\n", stderr);
    return 2;
}
