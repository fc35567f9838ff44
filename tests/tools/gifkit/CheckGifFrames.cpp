// Checks gifkit's GIF output against giflib, an independent decoder:
//   check_gif_frames decoded FILE.gif OUTDIR  the frame-NNN.raw/.pal files that
//       gifkit decode wrote hold giflib's pixels and effective colour tables
//       (frames of no pixels, which carry only extensions, are skipped);
//   check_gif_frames same A.gif B.gif  both files decode to the same frames.
// Exits 0 when they agree, 1 with a message when they do not.

#include <gif_lib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One picture as the checks compare it. Palette stays empty when the GIF has neither a table for
// the frame nor a global one.
struct Frame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<unsigned char> Pixels;
    std::vector<unsigned char> Palette;  // red, green, blue per entry
};

// Answers false, so that a check can report and give up in one statement.
bool Fail(const std::string& Message) {
    std::fprintf(stderr, "check_gif_frames: %s\n", Message.c_str());
    return false;
}

// Appends the frames of FileName to Frames as copies, because the giflib file that owns the
// originals is closed before this returns.
bool ReadWithGiflib(const std::string& FileName, std::vector<Frame>& Frames) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(FileName.c_str(), &error);
    if (!file)
        return Fail(FileName + ": giflib cannot open it: " + GifErrorString(error));
    // A failed read skips the loop but not the close further down.
    const bool read = DGifSlurp(file) == GIF_OK;
    for (int i = 0; read && i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        Frame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        // giflib hands interlaced rows back in display order already.
        frame.Pixels.assign(image.RasterBits, image.RasterBits + frame.Width * frame.Height);
        // The frame's own table wins over the global one; with neither, map is null and the loop
        // below adds nothing.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
        for (int c = 0; map && c < map->ColorCount; ++c)
            frame.Palette.insert(frame.Palette.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        Frames.push_back(std::move(frame));
    }
    // Taken before the close, which frees file together with its error code.
    const std::string message = read ? "" : GifErrorString(file->Error);
    DGifCloseFile(file, &error);
    return read || Fail(FileName + ": giflib cannot read it: " + message);
}

bool ReadFile(const std::string& FileName, std::vector<unsigned char>& Bytes) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return false;
    Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool CheckDecoded(const std::string& FileName, const std::string& Folder) {
    std::vector<Frame> expected;
    if (!ReadWithGiflib(FileName, expected))
        return false;
    // i counts the files gifkit wrote and next giflib's frames; they part at each empty .raw file.
    // With .raw files of 0, 12 and 12 bytes, files 1 and 2 are held against giflib's frames 0 and
    // 1, and next ends at 2.
    std::size_t next = 0;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03d", i);
        std::vector<unsigned char> raw, palette;
        // The first number without a .raw file ends the run. Files that stop too early are caught
        // by the count after the loop.
        if (!ReadFile(Folder + name + ".raw", raw))
            break;
        if (!ReadFile(Folder + name + ".pal", palette))
            return Fail(Folder + name + ".pal is missing");
        if (raw.empty())
            continue;
        if (next >= expected.size())
            return Fail(std::string(name + 1) + ": giflib has no such frame");
        // name begins with the slash that joins it to the folder; name + 1 leaves that out of the
        // message.
        if (raw != expected[next].Pixels)
            return Fail(std::string(name + 1) + ": pixels differ from giflib's");
        if (palette != expected[next].Palette)
            return Fail(std::string(name + 1) + ": colour table differs from giflib's");
        ++next;
    }
    if (next != expected.size())
        return Fail("gifkit wrote " + std::to_string(next) + " frames with pixels, giflib reads " +
                    std::to_string(expected.size()));
    return true;
}

// Compares tables entry by entry, so two files fail even when they differ only in a colour that no
// pixel uses.
bool CheckSame(const std::string& A, const std::string& B) {
    std::vector<Frame> a, b;
    if (!ReadWithGiflib(A, a) || !ReadWithGiflib(B, b))
        return false;
    if (a.size() != b.size())
        return Fail("frame counts differ");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool same = a[i].Left == b[i].Left && a[i].Top == b[i].Top && a[i].Width == b[i].Width &&
                          a[i].Height == b[i].Height && a[i].Pixels == b[i].Pixels && a[i].Palette == b[i].Palette;
        if (!same)
            return Fail("frame " + std::to_string(i) + " differs");
    }
    // Two files without a frame would agree trivially, so that counts as a failure.
    return !a.empty() || Fail("no frames");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "decoded")
        return CheckDecoded(args[1], args[2]) ? 0 : 1;
    if (args.size() == 3 && args[0] == "same")
        return CheckSame(args[1], args[2]) ? 0 : 1;
    // Wrong arguments exit with 2, so that a caller can tell them from a failed check, which exits
    // with 1.
    std::fputs("usage: check_gif_frames decoded FILE.gif OUTDIR | same A.gif B.gif\n", stderr);
    return 2;
}
