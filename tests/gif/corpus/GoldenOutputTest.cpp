/*
 * Decodes corpus GIF files and compares the result with reference data stored beside them: raw
 * indexes, palettes, PNG pictures, text dumps, RGB dumps and checksums. A test loads a file
 * through MustLoad, takes the frames with corpus::ImageFrames, and turns indexes into colours
 * through ColorAt and the frame's effective colour table. The text references go through Lines
 * first; giftext dumps and our documents are both reduced to a TDump so that they can be compared
 * as lists of strings. The PyGIF test differs: CompareSingleImageCanvas returns its verdict as
 * text, so that a difference can also be the expected result. Sizes are checked before contents,
 * because the comparisons index both sides with one shared bound.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include "CorpusSupport.h"
#include "support/PngReader.h"

// The golden outputs of the public suites that need no renderer: palette
// indexes, colour tables, structure dumps, per-frame colours. Outputs that
// are composited canvases (frames drawn over each other with disposal) wait
// for the renderer.

namespace {

using corpus::Bytes;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed load is
// therefore recorded with its error class and text, but the caller still runs on with the returned
// result.
corpus::TLoadResult MustLoad(const std::string& Name) {
    corpus::TLoadResult result = corpus::LoadDocument(corpus::ReadCorpusFile(Name));
    EXPECT_EQ(result.Outcome, corpus::TOutcome::Loaded) << result.ErrorClass << " " << result.Error;
    return result;
}

// A file that cannot be opened records a failure and gives an empty list, so a loop over the
// result simply runs zero times. That is why several callers also check how many lines or blocks
// they got.
std::vector<std::string> Lines(const std::string& Path) {
    std::ifstream file(Path);
    EXPECT_TRUE(file) << "cannot read " << Path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The colour of an index through a table; black beyond its end, where a
// reference would show whatever its reader chose.
gif::TGIFColorTriple ColorAt(const corpus::TColors& Colors, std::uint8_t Index) {
    return Index < Colors.size() ? Colors[Index] : gif::TGIFColorTriple{};
}

// ---------------------------------------------------------------- Wuffs

TEST(WuffsGolden, FrameIndexesMatchTheIndexFiles) {
    CORPUS_REQUIRE_DATA();
    struct TCase {
        std::string Gif;
        // Position in the list from corpus::ImageFrames, counted from 0.
        std::size_t Frame;
        std::string Indexes;
    };
    std::vector<TCase> cases = {{"wuffs/bricks-dither.gif", 0, "wuffs/bricks-dither.indexes"},
                                {"wuffs/bricks-nodither.gif", 0, "wuffs/bricks-nodither.indexes"},
                                {"wuffs/bricks-gray.gif", 0, "wuffs/bricks-gray.indexes"}};
    // Frame n is paired with the file of the same number, padded to three digits: n = 7 gives
    // wuffs/muybridge-frame-007.indexes. The animation is loaded again for each of the 15 cases,
    // which keeps the cases independent.
    for (std::size_t n = 0; n < 15; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "wuffs/muybridge-frame-%03zu.indexes", n);
        cases.push_back({"wuffs/muybridge.gif", n, name});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Indexes);
        const corpus::TLoadResult loaded = MustLoad(c.Gif);
        // The list holds plain pointers to the document's frames, so loaded has to stay in scope
        // for as long as they are used.
        const std::vector<gif::TGIFSubImage*> frames = corpus::ImageFrames(*loaded.Document);
        ASSERT_LT(c.Frame, frames.size());
        const Bytes expected = corpus::ReadCorpusFile(c.Indexes);
        // The comparison below reads expected.size() bytes from both buffers, so unequal sizes
        // must end the test here.
        ASSERT_EQ(static_cast<std::size_t>(frames[c.Frame]->PixelDataSize()), expected.size());
        // An empty string means that no byte differs; otherwise the returned text shows up in the
        // failure message.
        EXPECT_EQ(corpus::FirstDifferentByte(frames[c.Frame]->PixelData(), expected.data(), expected.size()), "");
    }
}

TEST(WuffsGolden, ColorTablesMatchThePaletteFiles) {
    CORPUS_REQUIRE_DATA();
    // The list holds C strings; declaring the loop variable as std::string converts each of them,
    // which lets the path below be joined with +.
    for (const std::string name : {"bricks-dither", "bricks-nodither"}) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult loaded = MustLoad("wuffs/" + name + ".gif");
        // at(0) throws when the document has no image, which gtest reports as a failure, where [0]
        // would be undefined.
        const corpus::TColors colors =
            corpus::ColorsOf(corpus::ImageFrames(*loaded.Document).at(0)->EffectiveColorTable());
        // 256 entries of blue, green, red, alpha.
        const Bytes palette = corpus::ReadCorpusFile("wuffs/" + name + ".palette");
        // Four bytes per entry, so 256 colours need 1024 bytes. The check also keeps the indexing
        // below inside the palette.
        ASSERT_EQ(palette.size(), 4 * colors.size());
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Puts the stored order back to red, green, blue. Entry 1 occupies bytes 4 to 7: red
            // comes from byte 6, green from 5, blue from 4, and the alpha in byte 7 is ignored.
            const gif::TGIFColorTriple expected{palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
            ASSERT_EQ(colors[i], expected) << "entry " << i;
        }
    }
}

// Single full-screen frames, so that the reference picture is the frame's
// indexes through its colour table.
TEST(WuffsGolden, ColorsMatchTheReferencePngs) {
    CORPUS_REQUIRE_DATA();
    for (const std::string name : {"bricks-dither", "bricks-nodither", "bricks-gray", "pjw-thumbnail"}) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult loaded = MustLoad("wuffs/" + name + ".gif");
        gif::TGIFSubImage& frame = *corpus::ImageFrames(*loaded.Document).at(0);
        const testsupport::TPngImage png = testsupport::ReadPng(corpus::GifFolder() + "wuffs/" + name + ".png");
        // Equal dimensions let one pair of loops address both the frame and the picture without
        // leaving either.
        ASSERT_EQ(png.Width, frame.ImageWidth());
        ASSERT_EQ(png.Height, frame.ImageHeight());
        const corpus::TColors colors = corpus::ColorsOf(frame.EffectiveColorTable());
        for (std::int32_t y = 0; y < png.Height; ++y)
            for (std::int32_t x = 0; x < png.Width; ++x) {
                const gif::TGIFColorTriple ours = ColorAt(colors, frame.PixelAt(x, y));
                const std::uint8_t* theirs = png.Pixel(x, y);
                // The parentheses around the braced triple keep its commas from being read as
                // separators of the macro's arguments.
                ASSERT_EQ(ours, (gif::TGIFColorTriple{theirs[0], theirs[1], theirs[2]})) << "pixel " << x << "," << y;
            }
    }
}

// Walks both pixel buffers in step, so the test passes only if the interlaced frame's rows have
// been put back into top-to-bottom order. Colours are compared instead of indexes, so the two
// files may number their palettes differently.
TEST(WuffsGolden, InterlacedAndRegularHippopotamusShowTheSameColors) {
    CORPUS_REQUIRE_DATA();
    const corpus::TLoadResult regular = MustLoad("wuffs/hippopotamus.regular.gif");
    const corpus::TLoadResult interlaced = MustLoad("wuffs/hippopotamus.interlaced.gif");
    gif::TGIFSubImage& a = *corpus::ImageFrames(*regular.Document).at(0);
    gif::TGIFSubImage& b = *corpus::ImageFrames(*interlaced.Document).at(0);
    // Without these two checks the test would still pass if both files had the same row order, and
    // would prove nothing about interlacing.
    ASSERT_FALSE(a.IsInterlaced());
    ASSERT_TRUE(b.IsInterlaced());
    ASSERT_EQ(a.PixelDataSize(), 36 * 28);
    ASSERT_EQ(b.PixelDataSize(), 36 * 28);
    const corpus::TColors colorsA = corpus::ColorsOf(a.EffectiveColorTable());
    const corpus::TColors colorsB = corpus::ColorsOf(b.EffectiveColorTable());
    for (std::int32_t i = 0; i < a.PixelDataSize(); ++i)
        ASSERT_EQ(ColorAt(colorsA, a.PixelData()[i]), ColorAt(colorsB, b.PixelData()[i])) << "pixel " << i;
}

// ---------------------------------------------------------------- giflib

const char* const kGiflibReferences[] = {"fire",     "gifgrid", "porsche", "solid2", "treescap", "treescap-interlaced",
                                         "welcome2", "x-trans"};

// Returns a path that already includes the corpus folder, for Lines and corpus::ReadFile. The
// names given to corpus::ReadCorpusFile leave that folder out.
std::string GiflibReference(const std::string& Name, const std::string& Suffix) {
    return corpus::GifFolder() + "giflib/reference/" + Name + Suffix;
}

// gifclrmp: one "index red green blue" line per entry of the global table.
TEST(GiflibGolden, ColorMapDumpsMatchTheGlobalTable) {
    CORPUS_REQUIRE_DATA();
    for (const std::string name : kGiflibReferences) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult loaded = MustLoad("giflib/" + name + ".gif");
        const corpus::TColors colors = corpus::ColorsOf(loaded.Document->GlobalColorTable());
        std::size_t entries = 0;
        for (const std::string& line : Lines(GiflibReference(name, ".map"))) {
            int index = 0, red = 0, green = 0, blue = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &index, &red, &green, &blue), 4) << line;
            // The printed index must equal the running count, so a gap, a repeated entry or a
            // changed order in the dump fails here.
            ASSERT_EQ(static_cast<std::size_t>(index), entries);
            // Guards the lookup below when the dump lists more entries than our table has.
            ASSERT_LT(entries, colors.size());
            EXPECT_EQ(colors[entries],
                      (gif::TGIFColorTriple{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                            static_cast<std::uint8_t>(blue)}))
                << "entry " << index;
            ++entries;
        }
        // Catches the opposite case, a table longer than the dump, and also a dump that could not
        // be read while the table has entries.
        EXPECT_EQ(entries, colors.size());
    }
}

// The block sequence as giftext prints it, one token per block ("ext 249",
// "image"), and the fields it prints for screens, images and graphic
// controls, in order.
struct TDump {
    // Kept apart from Fields so that a wrong block order and a wrong value show up as separate
    // failures.
    std::vector<std::string> Blocks;
    // Compared as plain strings in order, so ReadGiftextDump and DumpOf must spell each token
    // alike and add them in the same sequence. A change to one wording needs the same change in
    // the other.
    std::vector<std::string> Fields;
};

// Tries the patterns on each line in turn; the first that matches adds one token, and a line that
// matches none is dropped.
TDump ReadGiftextDump(const std::string& Path) {
    TDump dump;
    for (const std::string& line : Lines(Path)) {
        int a = 0, b = 0, c = 0, d = 0;
        // Holds the yes or no after "Transparency on:". The width 31 in that format leaves room
        // for the terminating zero.
        char text[32] = {};
        // A pattern counts only if all its stored values were read, so values left in a to d by a
        // partial match are never used. A leading space in a format accepts any indentation;
        // "GIF89" and "Image #" have none and must start the line. %*s and %*[^(] skip text
        // without storing or counting it, hence 4 for the resolution line. A negative transparent
        // index adds no field, just as DumpOf adds none when the transparency flag is off.
        if (std::sscanf(line.c_str(), " Screen Size - Width = %d, Height = %d.", &a, &b) == 2)
            dump.Fields.push_back("screen " + std::to_string(a) + "x" + std::to_string(b));
        else if (std::sscanf(line.c_str(), " ColorResolution = %d, BitsPerPixel = %d, BackGround = %d, %*s = %d.", &a,
                             &b, &c, &d) == 4)
            dump.Fields.push_back("resolution " + std::to_string(a) + " bits " + std::to_string(b) + " background " +
                                  std::to_string(c) + " pixel ratio " + std::to_string(d));
        else if (line.find("Has Global Color Map.") != std::string::npos)
            dump.Fields.push_back("global map");
        else if (std::sscanf(line.c_str(), "GIF89 %*[^(](Ext Code = %d", &a) == 1)
            dump.Blocks.push_back("ext " + std::to_string(a));
        else if (std::sscanf(line.c_str(), "Image #%d", &a) == 1)
            dump.Blocks.push_back("image");
        else if (std::sscanf(line.c_str(), " Image Size - Left = %d, Top = %d, Width = %d, Height = %d.", &a, &b, &c,
                             &d) == 4)
            dump.Fields.push_back("image " + std::to_string(a) + "," + std::to_string(b) + " " + std::to_string(c) +
                                  "x" + std::to_string(d));
        else if (line.find("Image is Interlaced") != std::string::npos)
            dump.Fields.push_back("interlaced");
        else if (line.find("Image is Non Interlaced") != std::string::npos)
            dump.Fields.push_back("not interlaced");
        else if (line.find("Image Has Color Map.") != std::string::npos)
            dump.Fields.push_back("local map");
        else if (std::sscanf(line.c_str(), " Disposal Mode: %d", &a) == 1)
            dump.Fields.push_back("disposal " + std::to_string(a));
        else if (std::sscanf(line.c_str(), " User Input Flag: %d", &a) == 1)
            dump.Fields.push_back("user input " + std::to_string(a));
        else if (std::sscanf(line.c_str(), " Transparency on: %31s", text) == 1)
            dump.Fields.push_back(std::string("transparency ") + text);
        else if (std::sscanf(line.c_str(), " DelayTime: %d", &a) == 1)
            dump.Fields.push_back("delay " + std::to_string(a));
        else if (std::sscanf(line.c_str(), " Transparent Index: %d", &a) == 1 && a >= 0)
            dump.Fields.push_back("transparent index " + std::to_string(a));
    }
    return dump;
}

// Produces the tokens ReadGiftextDump would read from giftext's output for the same file. Within a
// frame the extensions come first and the image after them, which restores the stream order.
TDump DumpOf(const gif::TGIFImage& Document) {
    TDump dump;
    const gif::TGIFHeader& header = Document.ScreenHeader();
    const std::uint8_t packed = header.PackedFields();
    dump.Fields.push_back("screen " + std::to_string(header.LogicalScreenWidth()) + "x" +
                          std::to_string(header.LogicalScreenHeight()));
    // Both three-bit values are stored less one. A packed byte of 0xF7 gives (0xF7 >> 4) & 7 = 7,
    // so resolution 8, and 0xF7 & 7 = 7, so 8 bits; its top bit is set too, so "global map"
    // follows.
    dump.Fields.push_back("resolution " + std::to_string(((packed >> 4) & 7) + 1) + " bits " +
                          std::to_string((packed & 7) + 1) + " background " +
                          std::to_string(header.BackgroundColorIndex()) + " pixel ratio " +
                          std::to_string(header.PixelAspectRatio()));
    if (packed & 0x80)
        dump.Fields.push_back("global map");
    for (std::int32_t i = 0; i < Document.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *Document.Frames().FrameAt(i);
        for (std::int32_t e = 0; e < frame.FrameExtensions().ItemCount(); ++e) {
            const gif::TGIFExtension& extension = *frame.FrameExtensions().ExtensionAt(e);
            dump.Blocks.push_back("ext " + std::to_string(extension.ExtensionLabel()));
            // Only a graphic control prints fields. The label also decides the type, so the cast
            // below is valid only after this check.
            if (extension.ExtensionLabel() != gif::bsGraphicControlExtension)
                continue;
            const auto& control = static_cast<const gif::TGIFGraphicControlExtension&>(extension);
            dump.Fields.push_back("disposal " + std::to_string(control.DisposalMethod()));
            dump.Fields.push_back("user input " + std::to_string(control.UserInputFlag()));
            dump.Fields.push_back(std::string("transparency ") + (control.TransparentColorFlag() ? "yes" : "no"));
            dump.Fields.push_back("delay " + std::to_string(control.DelayTime()));
            if (control.TransparentColorFlag())
                dump.Fields.push_back("transparent index " + std::to_string(control.TransparentColorIndex()));
        }
        // A frame can carry extensions without an image. Their tokens have been added by now, and
        // only the image part is left out.
        if (frame.IsEmpty())
            continue;
        dump.Blocks.push_back("image");
        dump.Fields.push_back("image " + std::to_string(frame.ImageLeft()) + "," + std::to_string(frame.ImageTop()) +
                              " " + std::to_string(frame.ImageWidth()) + "x" + std::to_string(frame.ImageHeight()));
        dump.Fields.push_back(frame.IsInterlaced() ? "interlaced" : "not interlaced");
        // Comes after the interlace token because the dump mentions the local map in that place.
        if (frame.PackedFields() & gif::idLocalColorTable)
            dump.Fields.push_back("local map");
    }
    return dump;
}

// giftext: screen, extension blocks (with the graphic control fields) and
// image descriptors, in stream order.
TEST(GiflibGolden, StructureDumpsMatchOurDocument) {
    CORPUS_REQUIRE_DATA();
    for (const std::string name : kGiflibReferences) {
        SCOPED_TRACE(name);
        const TDump expected = ReadGiftextDump(GiflibReference(name, ".dmp"));
        // An empty list means that the dump could not be read or that none of its block lines was
        // recognised, so there is nothing to compare with.
        ASSERT_FALSE(expected.Blocks.empty());
        // The loaded result is a temporary that lives until the end of this statement. That is
        // enough, since a TDump holds only its own strings.
        const TDump ours = DumpOf(*MustLoad("giflib/" + name + ".gif").Document);
        EXPECT_EQ(ours.Blocks, expected.Blocks);
        EXPECT_EQ(ours.Fields, expected.Fields);
    }
}

// gifbuild -d: every index of treescap as a hex digit, one row per line,
// after "image bits 40 by 40".
TEST(GiflibGolden, IndexDumpMatchesBothTreescapEncodings) {
    CORPUS_REQUIRE_DATA();
    Bytes expected;
    bool inImage = false;
    for (const std::string& line : Lines(GiflibReference("treescap", ".ico"))) {
        // rfind with position 0 tests for a prefix. Lines before this header are passed over
        // because inImage is still false.
        if (line.rfind("image bits", 0) == 0) {
            inImage = true;
            continue;
        }
        if (!inImage || line.empty() || line[0] == '#')
            continue;
        // After the header, a line that is neither blank nor a # comment must be one full row, so
        // other content in the dump fails here and does not shift the pixels.
        ASSERT_EQ(line.size(), 40u) << line;
        // Each character is parsed on its own in base 16, so 'a' becomes 10. A character that is
        // no hex digit makes std::stoi throw and fails the test.
        for (const char digit : line)
            expected.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, digit), nullptr, 16)));
    }
    ASSERT_EQ(expected.size(), 1600u);
    // One expected buffer serves both files, so the interlaced one must decode to rows in display
    // order.
    for (const std::string name : {"treescap", "treescap-interlaced"}) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult loaded = MustLoad("giflib/" + name + ".gif");
        const gif::TGIFSubImage& frame = *corpus::ImageFrames(*loaded.Document).at(0);
        ASSERT_EQ(frame.PixelDataSize(), 1600);
        EXPECT_EQ(corpus::FirstDifferentByte(frame.PixelData(), expected.data(), expected.size()), "");
    }
}

// gif2rgb -1: the screen filled with the background index, every image
// drawn over it as raw indexes (no transparency, no disposal), all through
// the colour table of the last image. Exact pictures for the still images;
// a reading check of every frame for the animations.
TEST(GiflibGolden, DrawEverythingRgbDumpsMatch) {
    CORPUS_REQUIRE_DATA();
    for (const std::string name : kGiflibReferences) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult loaded = MustLoad("giflib/" + name + ".gif");
        const gif::TGIFImage& document = *loaded.Document;
        const std::int32_t width = document.ScreenHeader().LogicalScreenWidth();
        const std::int32_t height = document.ScreenHeader().LogicalScreenHeight();
        Bytes screen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                     document.ScreenHeader().BackgroundColorIndex());
        const std::vector<const gif::TGIFSubImage*> frames = corpus::ImageFrames(document);
        // Frames are drawn in document order and later ones overwrite earlier ones. Parts beyond
        // the right or bottom edge are cut off: on a screen 10 wide, a frame at left 5 with width
        // 8 draws only x = 0 to 4. Without the two edge tests a wide frame would spill into the
        // next row, and a tall one would write past the buffer.
        for (const gif::TGIFSubImage* frame : frames)
            for (std::int32_t y = 0; y < frame->ImageHeight() && frame->ImageTop() + y < height; ++y)
                for (std::int32_t x = 0; x < frame->ImageWidth() && frame->ImageLeft() + x < width; ++x)
                    screen[static_cast<std::size_t>((frame->ImageTop() + y) * width + frame->ImageLeft() + x)] =
                        frame->PixelAt(x, y);
        // One table colours the whole screen, even pixels drawn by frames that have their own.
        // Taking back() requires at least one image in the document.
        const corpus::TColors colors = corpus::ColorsOf(frames.back()->EffectiveColorTable());
        Bytes rgb;
        for (const std::uint8_t index : screen) {
            const gif::TGIFColorTriple color = ColorAt(colors, index);
            rgb.insert(rgb.end(), {color.Red, color.Green, color.Blue});
        }
        // Uses ReadFile because GiflibReference has already put the corpus folder in front.
        const Bytes expected = corpus::ReadFile(GiflibReference(name, ".rgb"));
        ASSERT_EQ(rgb.size(), expected.size());
        EXPECT_EQ(corpus::FirstDifferentByte(rgb.data(), expected.data(), rgb.size()), "");
    }
}

// ---------------------------------------------------------------- image-gif

// results.txt: a CRC-32 over each frame's own rectangle as red, green, blue,
// alpha, frame after frame; a pixel of the transparent index has alpha 0
// and keeps its colour.
TEST(ImageGifGolden, PerFrameRgbaCrcsMatchTheResultsFile) {
    CORPUS_REQUIRE_DATA();
    // Counts the lines that were checked, so that an empty or shortened results file cannot pass
    // unnoticed.
    int checked = 0;
    for (const std::string& line : Lines(corpus::GifFolder() + "image-gif/samples/results.txt")) {
        char file[256] = {};
        unsigned long expected = 0;
        // The fixed prefix is matched and dropped, the name runs up to the colon, and 255
        // characters plus the terminating zero fill the buffer. Both values must be read for the
        // line to count.
        ASSERT_EQ(std::sscanf(line.c_str(), "tests/samples/%255[^:]: %lu", file, &expected), 2) << line;
        SCOPED_TRACE(file);
        const corpus::TLoadResult loaded = MustLoad(std::string("image-gif/samples/") + file);
        // With a null buffer, zlib returns the starting value for a new checksum.
        uLong crc = crc32(0L, Z_NULL, 0);
        Bytes rgba;
        for (gif::TGIFSubImage* frame : corpus::ImageFrames(*loaded.Document)) {
            const corpus::TColors colors = corpus::ColorsOf(frame->EffectiveColorTable());
            const gif::TGIFGraphicControlExtension* control = frame->ControlExtension();
            // Also records that control is not null; the pixel loop relies on this when it reads
            // the transparent index.
            const bool transparent = control && control->TransparentColorFlag();
            rgba.clear();
            for (std::int32_t i = 0; i < frame->PixelDataSize(); ++i) {
                const std::uint8_t index = frame->PixelData()[i];
                const gif::TGIFColorTriple color = ColorAt(colors, index);
                const bool clear = transparent && index == control->TransparentColorIndex();
                // The colour bytes of a transparent pixel are kept because the checksum covers all
                // four bytes, not just the alpha.
                rgba.insert(rgba.end(), {color.Red, color.Green, color.Blue, std::uint8_t(clear ? 0 : 255)});
            }
            // Passing the previous value back in gives the same checksum as one run over all
            // frames joined together, so only one frame's pixels need to be in memory.
            crc = crc32(crc, rgba.data(), static_cast<uInt>(rgba.size()));
        }
        EXPECT_EQ(crc, expected);
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}

TEST(ImageGifGolden, Sample1DecodesToTheDocumentedIndexes) {
    CORPUS_REQUIRE_DATA();
    // The adjacent literals join into a single string of 100 digits, one per pixel, row after row.
    const std::string rows =
        "1111122222"
        "1111122222"
        "1111122222"
        "1110000222"
        "1110000222"
        "2220000111"
        "2220000111"
        "2222211111"
        "2222211111"
        "2222211111";
    const corpus::TLoadResult loaded = MustLoad("image-gif/samples/sample_1.gif");
    const gif::TGIFSubImage& frame = *corpus::ImageFrames(*loaded.Document).at(0);
    ASSERT_EQ(frame.PixelDataSize(), 100);
    // A digit minus '0' is the expected index. Pixel 34 is x = 34 % 10 = 4 and y = 34 / 10 = 3,
    // where the row "1110000222" holds 0.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(frame.PixelData()[i], rows[i] - '0') << "pixel " << i % 10 << "," << i / 10;
}

// ---------------------------------------------------------------- PyGIF

std::map<std::string, std::map<std::string, std::string>> ReadConf(const std::string& Path) {
    // Section name, then key, then value. Keys that come before any header land under an empty
    // section name, and a repeated key keeps its last value.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    for (const std::string& line : Lines(Path)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // For "[config]" the bracket is found at 7, so substr(1, 6) gives "config".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // Splits at the first " = ", so a later one stays part of the value. A key without a
        // value, such as "frames =", has no space after the sign and takes the second branch: it
        // ends at its first space and is stored as "frames" with an empty value. Lines of another
        // form are ignored.
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos)
            sections[section][line.substr(0, equals)] = line.substr(equals + 3);
        else if (!line.empty() && line.back() == '=')
            sections[section][line.substr(0, line.find(' '))] = "";
    }
    return sections;
}

// How the canvas of a single image covering the whole screen differs from
// the suite's: "" when equal, "skip" when the canvas is composited from more
// than that (it waits for the renderer).
std::string CompareSingleImageCanvas(const std::string& Test) {
    // Not const, because operator[] is used for the lookups: a missing section or key then reads
    // as an empty string.
    auto conf = ReadConf(corpus::GifFolder() + "pygif/" + Test + ".conf");
    const std::string frames = conf["config"]["frames"];
    // A comma means a list of several frames. An absent or empty entry is skipped as well.
    if (frames.empty() || frames.find(',') != std::string::npos)
        return "skip";
    // Calls LoadDocument and not MustLoad, since a failed load is a result to return here; the
    // policy table of the calling test expects it for some files.
    const corpus::TLoadResult loaded = corpus::LoadDocument(corpus::ReadCorpusFile("pygif/" + conf["config"]["input"]));
    if (loaded.Outcome != corpus::TOutcome::Loaded)
        return "load fails with \"" + loaded.Error + "\"";
    const std::vector<gif::TGIFSubImage*> images = corpus::ImageFrames(*loaded.Document);
    // std::stoi throws if the conf has no number here, which fails the test instead of comparing
    // against a size of 0.
    const std::int32_t width = std::stoi(conf["config"]["width"]);
    const std::int32_t height = std::stoi(conf["config"]["height"]);
    if (images.size() != 1 || images[0]->ImageLeft() != 0 || images[0]->ImageTop() != 0 ||
        images[0]->ImageWidth() != width || images[0]->ImageHeight() != height)
        return "skip";
    const gif::TGIFSubImage& frame = *images[0];
    // The value of "frames" is itself the name of the section whose "pixels" entry names the
    // canvas file.
    const Bytes expected = corpus::ReadCorpusFile("pygif/" + conf[frames]["pixels"]);
    // The canvas has four bytes per pixel, and the loop below takes its bound from our frame, so a
    // shorter file has to be turned away first.
    if (expected.size() != 4 * static_cast<std::size_t>(frame.PixelDataSize()))
        return "canvas size";
    const corpus::TColors colors = corpus::ColorsOf(frame.EffectiveColorTable());
    const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
    for (std::int32_t i = 0; i < frame.PixelDataSize(); ++i) {
        const std::uint8_t index = frame.PixelData()[i];
        const std::uint8_t* theirs = &expected[4 * static_cast<std::size_t>(i)];
        const bool clear = control && control->TransparentColorFlag() && index == control->TransparentColorIndex();
        const gif::TGIFColorTriple color = ColorAt(colors, index);
        // First both sides must agree on whether the pixel is transparent; only alpha 0 counts as
        // that, any other value is opaque. The colours are compared only for opaque pixels.
        if (clear != (theirs[3] == 0) || (!clear && color != gif::TGIFColorTriple{theirs[0], theirs[1], theirs[2]}))
            return "pixel " + std::to_string(i);
    }
    return {};
}

// The suite's canvases that show one image covering the whole screen are
// that image's colours, with alpha 0 where it is transparent (two pixels
// with alpha 0 are equal whatever their colour).
TEST(PyGifGolden, CanvasesOfOneFullScreenImageMatch) {
    CORPUS_REQUIRE_DATA();
    // Where our reader's documented policy gives another canvas.
    const std::map<std::string, std::string> kPolicyDifferences = {
        {"image-zero-width", "a zero width takes the logical screen's; the missing data leave index 0, opaque"},
        {"image-zero-height", "the local colour table the descriptor announces is missing: a truncation error"},
        {"image-zero-size", "the local colour table the descriptor announces is missing: a truncation error"},
    };
    int compared = 0, skipped = 0;
    for (const std::string& test : Lines(corpus::GifFolder() + "pygif/TESTS")) {
        SCOPED_TRACE(test);
        const std::string difference = CompareSingleImageCanvas(test);
        // A skipped test is neither a pass nor a failure, and it leaves before the policy table is
        // looked at.
        if (difference == "skip") {
            ++skipped;
            continue;
        }
        ++compared;
        // A listed test must keep differing. Once its canvas matches, the check fails with the
        // recorded reason, so an outdated entry cannot stay unnoticed.
        if (kPolicyDifferences.count(test))
            EXPECT_NE(difference, "") << "no longer differs: " << kPolicyDifferences.at(test);
        else
            EXPECT_EQ(difference, "");
    }
    // If the conf files could no longer be parsed, each test would come back as "skip" and the
    // loop would pass without comparing anything. This lower bound makes that fail.
    EXPECT_GT(compared, 40);
    std::cout << "[ pygif    ] " << compared << " canvases compared, " << skipped << " composited ones skipped\n";
}

}  // namespace
