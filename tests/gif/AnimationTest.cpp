// TAnimationReader and TAnimationWriter, checked against readers that are not
// ours: giflib decodes what the writer makes (indices, colours, delays,
// disposal, transparency, looping), and the reader's frames and pictures are
// compared with giflib's reading and PyGIF's expected canvases of the public
// suites.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "corpus/CorpusSupport.h"
#include "gifkit/gif/Animation.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Bitmap.h"

namespace {

using gif::TAnimationOptions;
using gif::TAnimationReader;
using gif::TAnimationWriter;
using gif::TPixelOrder;
using gif_test::Bytes;

// ---------------------------------------------------------------- giflib

// What giflib's DGifSlurp makes of a file, with the looping block and each
// frame's control block.
using TDecodedFrame = corpus::TGiflibFrame;
using TDecoded = corpus::TGiflibDocument;

// ---------------------------------------------------------------- pictures

struct TRgba {
    std::uint8_t R, G, B, A;
};

// Width x Height pixels, RGBA, rows packed; Colour(x, y) decides each.
template <class F>
Bytes MakeRgba(std::int32_t Width, std::int32_t Height, F&& Colour) {
    Bytes pixels;
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            const TRgba c = Colour(x, y);
            pixels.insert(pixels.end(), {c.R, c.G, c.B, c.A});
        }
    return pixels;
}

// Four colours in quarters, the lower right quarter see-through (alpha 0)
// and in the key colour magenta; Shift moves the pattern per frame.
Bytes Quarters(std::int32_t Shift) {
    return MakeRgba(8, 6, [Shift](std::int32_t X, std::int32_t Y) -> TRgba {
        const bool right = ((X + Shift) % 8) >= 4;
        const bool bottom = Y >= 3;
        if (right && bottom)
            return {255, 0, 255, 0};
        if (right)
            return {255, 0, 0, 255};
        if (bottom)
            return {0, 0, 255, 255};
        return {static_cast<std::uint8_t>(20 * Shift), 200, 40, 255};
    });
}

gif::TPixelView ViewOf(const Bytes& Rgba, std::int32_t Width, std::int32_t Height) {
    return {Rgba.data(), Width, Height, Width * gif::kBytesPerPixel, TPixelOrder::RGBA};
}

// Where a byte sequence first occurs in Data, or npos.
std::size_t Find(const Bytes& Data, const Bytes& Needle) {
    const auto at = std::search(Data.begin(), Data.end(), Needle.begin(), Needle.end());
    return at == Data.end() ? std::string::npos : static_cast<std::size_t>(at - Data.begin());
}

// ---------------------------------------------------------------- writer

TEST(TAnimationWriter, DefaultsWriteALoopingBlockAndATenthOfASecondWithoutTransparency) {
    TAnimationWriter writer;
    const Bytes frame = Quarters(0);
    writer.AddPixels(ViewOf(frame, 8, 6));
    const Bytes file = writer.SaveToMemory();

    const Bytes loop = {
        0x21, 0xFF, 0x0B,                                           // application extension, 11 bytes follow
        'N',  'E',  'T',  'S',  'C', 'A', 'P', 'E', '2', '.', '0',  // identifier and authentication code
        0x03, 0x01, 0x00, 0x00,                                     // sub-block of 3: id 1, loop count 0 (forever)
        0x00,                                                       // terminator
    };
    const Bytes control = {
        0x21, 0xF9, 0x04,  // graphic control extension, 4 bytes follow
        0x00,              // packed fields: no disposal given, no user input, no transparency
        0x0A, 0x00,        // delay 10 hundredths
        0x00,              // transparent index (unused)
        0x00,              // terminator
    };
    EXPECT_NE(Find(file, loop), std::string::npos);
    EXPECT_NE(Find(file, control), std::string::npos);
    EXPECT_LT(Find(file, loop), Find(file, control)) << "the looping block comes before the first frame's control";
}

struct TWriterCase {
    const char* Name;
    TAnimationOptions Options;
    TPixelOrder Order;
    // Bytes of padding after each row of the buffer.
    std::int32_t Padding;
    std::optional<std::uint16_t> SecondDelay;
    std::optional<std::int32_t> ExpectedLoop;
    std::int32_t ExpectedDelays[2];
    // Whether the lower right quarter must read as transparent.
    bool Transparent;
};

TAnimationOptions With(void (*Change)(TAnimationOptions&)) {
    TAnimationOptions options;
    Change(options);
    return options;
}

const TWriterCase kWriterCases[] = {
    {"defaults", {}, TPixelOrder::RGBA, 0, std::nullopt, 0, {10, 10}, false},
    {"bgra with padded rows", {}, TPixelOrder::BGRA, 12, std::nullopt, 0, {10, 10}, false},
    {"no looping block, a delay per frame",
     With([](TAnimationOptions& O) {
         O.LoopCount = std::nullopt;
         O.DelayTime = 25;
     }),
     TPixelOrder::RGBA,
     0,
     200,
     std::nullopt,
     {25, 200},
     false},
    {"three loops",
     With([](TAnimationOptions& O) { O.LoopCount = 3; }),
     TPixelOrder::RGBA,
     0,
     std::nullopt,
     3,
     {10, 10},
     false},
    {"alpha",
     With([](TAnimationOptions& O) {
         O.AlphaTransparency = true;
         O.Disposal = gif::fdRestoreBackground;
     }),
     TPixelOrder::RGBA,
     0,
     std::nullopt,
     0,
     {10, 10},
     true},
    {"key colour",
     With([](TAnimationOptions& O) { O.TransparentColor = static_cast<platform::TColor>(0xFF00FF); }),
     TPixelOrder::RGBA,
     0,
     std::nullopt,
     0,
     {10, 10},
     true},
};

TEST(TAnimationWriter, WritesWhatGiflibReadsBackFrameByFrame) {
    for (const TWriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.Name);
        TAnimationWriter writer(c.Options);
        std::vector<Bytes> sources = {Quarters(0), Quarters(2)};
        for (std::size_t f = 0; f < sources.size(); ++f) {
            // The caller's layout: channel order and row padding.
            const std::int32_t stride = 8 * 4 + c.Padding;
            Bytes buffer(static_cast<std::size_t>(stride) * 6, 0xEE);
            for (std::int32_t y = 0; y < 6; ++y)
                for (std::int32_t x = 0; x < 8; ++x) {
                    const std::uint8_t* in = &sources[f][static_cast<std::size_t>((y * 8 + x) * 4)];
                    std::uint8_t* out = &buffer[static_cast<std::size_t>(y * stride + x * 4)];
                    const bool bgra = c.Order == TPixelOrder::BGRA;
                    out[0] = bgra ? in[2] : in[0];
                    out[1] = in[1];
                    out[2] = bgra ? in[0] : in[2];
                    out[3] = in[3];
                }
            const gif::TPixelView view{buffer.data(), 8, 6, stride, c.Order};
            EXPECT_EQ(writer.AddPixels(view, f == 1 ? c.SecondDelay : std::nullopt), static_cast<std::int32_t>(f));
        }
        const TDecoded decoded = corpus::GiflibRead(writer.SaveToMemory());
        ASSERT_TRUE(decoded.Ok);
        EXPECT_EQ(decoded.Width, 8);
        EXPECT_EQ(decoded.Height, 6);
        EXPECT_EQ(decoded.Loop, c.ExpectedLoop);
        ASSERT_EQ(decoded.Frames.size(), 2u);
        for (std::size_t f = 0; f < 2; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const TDecodedFrame& frame = decoded.Frames[f];
            ASSERT_TRUE(frame.HasControl);
            EXPECT_EQ(frame.Delay, c.ExpectedDelays[f]);
            // The second picture clears pixels the first shows: by default
            // the first frame restores to the background.
            const bool restores = c.Transparent && c.Options.Disposal == gif::fdUnspecified && f == 0;
            EXPECT_EQ(frame.Disposal, restores ? gif::fdRestoreBackground : c.Options.Disposal);
            EXPECT_EQ(frame.Transparent != NO_TRANSPARENT_COLOR, c.Transparent);
            ASSERT_EQ(frame.Width, 8);
            ASSERT_EQ(frame.Height, 6);
            for (std::int32_t y = 0; y < 6; ++y)
                for (std::int32_t x = 0; x < 8; ++x) {
                    const std::uint8_t* want = &sources[f][static_cast<std::size_t>((y * 8 + x) * 4)];
                    const bool seeThrough = c.Transparent && want[3] == 0;
                    const std::uint8_t index = frame.Pixels[static_cast<std::size_t>(y * 8 + x)];
                    EXPECT_EQ(index == frame.Transparent, seeThrough) << "at " << x << "," << y;
                    if (!seeThrough) {
                        EXPECT_EQ(frame.ColorAt(x, y), (gif::TGIFColorTriple{want[0], want[1], want[2]}))
                            << "at " << x << "," << y;
                    }
                }
        }
    }
}

// RGBA pictures with clear pixels, by default: every frame shows its
// picture as it is, composed from what giflib decodes as browsers compose
// (restoring to the background clears to transparency); a pixel shown
// before turns clear where the next picture is clear. 'r' and 'g' are red
// and green pixels, '.' clear ones.
TEST(TAnimationWriter, EachRgbaPictureShowsAsItIs) {
    struct Case {
        const char* Name;
        std::vector<std::string> Pictures;
    };
    const Case cases[] = {
        {"clear after shown", {"r...", "...r"}},
        {"opaque, then clear", {"rgrg", "..g."}},
        {"shown, cleared, shown again", {"rr..", ".gg.", "rrrr", "g..."}},
        {"what stays stays", {"r...", "rg..", "rgr."}},
    };
    const auto colour = [](char C) -> TRgba {
        return C == 'r' ? TRgba{255, 0, 0, 255} : C == 'g' ? TRgba{0, 255, 0, 255} : TRgba{0, 0, 0, 0};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TAnimationOptions options;
        options.AlphaTransparency = true;
        TAnimationWriter writer(options);
        const auto width = static_cast<std::int32_t>(c.Pictures[0].size());
        for (const std::string& picture : c.Pictures) {
            const Bytes pixels = MakeRgba(
                width, 1, [&](std::int32_t X, std::int32_t) { return colour(picture[static_cast<std::size_t>(X)]); });
            writer.AddPixels(ViewOf(pixels, width, 1));
        }
        const TDecoded decoded = corpus::GiflibRead(writer.SaveToMemory());
        ASSERT_TRUE(decoded.Ok);
        ASSERT_EQ(decoded.Frames.size(), c.Pictures.size());
        // The screen: 'r', 'g' or '.' per pixel.
        std::string screen(static_cast<std::size_t>(width), '.');
        for (std::size_t f = 0; f < decoded.Frames.size(); ++f) {
            const TDecodedFrame& frame = decoded.Frames[f];
            ASSERT_EQ(frame.Width, width);
            for (std::int32_t x = 0; x < width; ++x) {
                if (frame.Pixels[static_cast<std::size_t>(x)] == frame.Transparent)
                    continue;
                const gif::TGIFColorTriple shown = frame.ColorAt(x, 0);
                screen[static_cast<std::size_t>(x)] = shown == gif::TGIFColorTriple{255, 0, 0}   ? 'r'
                                                      : shown == gif::TGIFColorTriple{0, 255, 0} ? 'g'
                                                                                                 : '?';
            }
            EXPECT_EQ(screen, c.Pictures[f]) << "frame " << f;
            if (frame.Disposal == gif::fdRestoreBackground)
                screen.assign(static_cast<std::size_t>(width), '.');
        }
        // Frames whose next picture clears nothing they show stay in place.
        if (std::string(c.Name) == "what stays stays") {
            for (const TDecodedFrame& frame : decoded.Frames)
                EXPECT_NE(frame.Disposal, gif::fdRestoreBackground);
        }
    }
}

TEST(TAnimationWriter, AFullTableGivesUpItsLeastUsedColourForTransparency) {
    // 256 colours, the first used twice, and one see-through pixel: the
    // table is full, so one colour used once goes to its nearest neighbour.
    constexpr std::int32_t kWidth = 258;
    const Bytes pixels = MakeRgba(kWidth, 1, [](std::int32_t X, std::int32_t) -> TRgba {
        if (X == kWidth - 1)
            return {0, 0, 0, 0};
        const std::int32_t n = X == kWidth - 2 ? 0 : X;
        return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n / 2),
                255};
    });
    TAnimationOptions options;
    options.AlphaTransparency = true;
    TAnimationWriter writer(options);
    writer.AddPixels(ViewOf(pixels, kWidth, 1));
    const TDecoded decoded = corpus::GiflibRead(writer.SaveToMemory());
    ASSERT_TRUE(decoded.Ok);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    const TDecodedFrame& frame = decoded.Frames[0];
    ASSERT_NE(frame.Transparent, NO_TRANSPARENT_COLOR);
    EXPECT_EQ(frame.Pixels[kWidth - 1], frame.Transparent);
    std::int32_t changed = 0;
    for (std::int32_t x = 0; x < kWidth - 1; ++x) {
        SCOPED_TRACE("x " + std::to_string(x));
        EXPECT_NE(frame.Pixels[static_cast<std::size_t>(x)], frame.Transparent);
        const std::uint8_t* want = &pixels[static_cast<std::size_t>(x * 4)];
        const gif::TGIFColorTriple shown = frame.ColorAt(x, 0);
        if (shown == gif::TGIFColorTriple{want[0], want[1], want[2]})
            continue;
        ++changed;
        // The nearest colour of this pattern is one step away.
        EXPECT_LE(std::abs(shown.Red - want[0]), 1);
        EXPECT_LE(std::abs(shown.Green - want[1]), 1);
        EXPECT_LE(std::abs(shown.Blue - want[2]), 1);
    }
    EXPECT_EQ(changed, 1);
}

TEST(TAnimationWriter, TakesBitmapsAndBmpFilesWithTheirColours) {
    platform::TBitmap bitmap;
    bitmap.SetPixelFormat(platform::pf24bit);
    bitmap.SetSize(5, 3);
    bitmap.Canvas().Brush().SetColor(static_cast<platform::TColor>(0x336699));  // blue 0x33, green 0x66, red 0x99
    bitmap.Canvas().FillRect(platform::TRect{0, 0, 5, 3});
    bitmap.Canvas().Brush().SetColor(static_cast<platform::TColor>(0x00FF00));
    bitmap.Canvas().FillRect(platform::TRect{2, 1, 4, 2});
    const std::string path =
        (std::filesystem::temp_directory_path() / ("animation-test-" + std::to_string(::getpid()) + ".bmp")).string();
    bitmap.SaveToFile(path);

    TAnimationWriter writer;
    writer.AddFrame(bitmap, 7);
    writer.AddBitmapFile(path);
    std::filesystem::remove(path);
    const TDecoded decoded = corpus::GiflibRead(writer.SaveToMemory());
    ASSERT_TRUE(decoded.Ok);
    ASSERT_EQ(decoded.Frames.size(), 2u);
    EXPECT_EQ(decoded.Frames[0].Delay, 7);
    EXPECT_EQ(decoded.Frames[1].Delay, 10);
    for (const TDecodedFrame& frame : decoded.Frames)
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 5; ++x) {
                const bool inner = y == 1 && x >= 2 && x < 4;
                EXPECT_EQ(frame.ColorAt(x, y),
                          inner ? (gif::TGIFColorTriple{0x00, 0xFF, 0x00}) : (gif::TGIFColorTriple{0x99, 0x66, 0x33}))
                    << "at " << x << "," << y;
            }
}

TEST(TAnimationWriter, AppendsToAnAnimationItReadAndSavesToAFile) {
    TAnimationOptions options;
    options.LoopCount = 4;
    TAnimationWriter first(options);
    first.AddPixels(ViewOf(Quarters(0), 8, 6));
    const Bytes original = first.SaveToMemory();

    TAnimationReader reader = TAnimationReader::LoadFromMemory(original.data(), original.size());
    ASSERT_EQ(reader.FrameCount(), 1);
    // Its own looping count stays; the new frame takes this writer's delay.
    TAnimationOptions more;
    more.DelayTime = 40;
    TAnimationWriter writer(reader.TakeDocument(), more);
    EXPECT_EQ(reader.FrameCount(), 0);
    EXPECT_EQ(writer.AddPixels(ViewOf(Quarters(1), 8, 6)), 1);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("animation-test-" + std::to_string(::getpid()) + ".gif")).string();
    writer.SaveToFile(path);
    const Bytes saved = corpus::ReadFile(path);
    std::filesystem::remove(path);

    const TDecoded decoded = corpus::GiflibRead(saved);
    ASSERT_TRUE(decoded.Ok);
    ASSERT_EQ(decoded.Frames.size(), 2u);
    EXPECT_EQ(decoded.Loop, 4);
    EXPECT_EQ(decoded.Frames[0].Delay, 10);
    EXPECT_EQ(decoded.Frames[1].Delay, 40);
    EXPECT_EQ(decoded.Frames[1].ColorAt(0, 0), (gif::TGIFColorTriple{20, 200, 40}));
}

TEST(TAnimationWriter, DocumentDefaultsAreTheWindowsSettingsWithoutItsTransparency) {
    const TAnimationOptions options = TAnimationOptions::DocumentDefaults();
    EXPECT_EQ(options.DelayTime, 30);
    EXPECT_EQ(options.LoopCount, std::optional<std::uint16_t>(0));
    EXPECT_EQ(options.ReductionMethod, gif::DefaultReductionMethod);
    EXPECT_FALSE(options.TransparentColor.has_value());
    EXPECT_FALSE(options.AlphaTransparency);
    EXPECT_FALSE(options.ExactColors);
}

TEST(TAnimationWriter, RefusesBadBuffersMissingFilesAndEmptyBitmaps) {
    TAnimationWriter writer;
    const Bytes pixels(4 * 4 * 4, 0x80);
    EXPECT_EQ(gif_test::GIFErrorOf([&] {
                  writer.AddPixels({pixels.data(), 4, 4, 15, TPixelOrder::RGBA});
              }),
              gif::errors::SBadRowStride);
    EXPECT_EQ(gif_test::GIFErrorOf([&] {
                  writer.AddPixels({pixels.data(), 0, 4, 16, TPixelOrder::RGBA});
              }),
              gif::errors::SInvalidImageDimensions);
    EXPECT_EQ(gif_test::GIFErrorOf([&] {
                  writer.AddPixels({nullptr, 4, 4, 16, TPixelOrder::RGBA});
              }),
              gif::errors::SBadRowStride);
    platform::TBitmap empty;
    EXPECT_EQ(gif_test::GIFErrorOf([&] { writer.AddFrame(empty); }), gif::errors::SEmptyImage);
    EXPECT_THROW(writer.AddBitmapFile("/nonexistent/frame.bmp"), platform::EFOpenError);
    EXPECT_EQ(writer.FrameCount(), 0);
}

// The document's own save says only "Unsupported GIF version" of a
// document without frames; the writer says what is wrong, and writes
// nothing, to a stream or a file.
TEST(TAnimationWriter, RefusesToSaveWithoutFramesAndSaysWhy) {
    TAnimationWriter writer;
    EXPECT_EQ(gif_test::GIFErrorOf([&] { (void)writer.SaveToMemory(); }), gif::errors::SNoFramesToSave);
    platform::TMemoryStream stream;
    EXPECT_EQ(gif_test::GIFErrorOf([&] { writer.SaveToStream(stream); }), gif::errors::SNoFramesToSave);
    EXPECT_EQ(stream.Size(), 0);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("animation-empty-" + std::to_string(::getpid()) + ".gif");
    EXPECT_EQ(gif_test::GIFErrorOf([&] { writer.SaveToFile(path.string()); }), gif::errors::SNoFramesToSave);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------- reader

TEST(TAnimationReader, FramesAreWhatGiflibReads) {
    CORPUS_REQUIRE_DATA();
    for (const char* name :
         {"pygif/animation.gif", "pygif/dispose-restore-previous.gif", "pygif/interlace.gif", "pygif/transparent.gif",
          "giflib/treescap-interlaced.gif", "giflib/fire.gif", "pillow/dispose_bgnd.gif"}) {
        SCOPED_TRACE(name);
        const Bytes data = corpus::ReadCorpusFile(name);
        const TDecoded expected = corpus::GiflibRead(data);
        ASSERT_TRUE(expected.Ok);
        const TAnimationReader reader = TAnimationReader::LoadFromMemory(data.data(), data.size());
        EXPECT_EQ(reader.Width(), expected.Width);
        EXPECT_EQ(reader.Height(), expected.Height);
        EXPECT_EQ(reader.LoopCount().has_value(), expected.Loop.has_value());
        if (expected.Loop) {
            EXPECT_EQ(*reader.LoopCount(), *expected.Loop);
        }
        ASSERT_EQ(reader.FrameCount(), static_cast<std::int32_t>(expected.Frames.size()));
        for (std::int32_t i = 0; i < reader.FrameCount(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const gif::TAnimationFrame frame = reader.Frame(i);
            const TDecodedFrame& want = expected.Frames[static_cast<std::size_t>(i)];
            EXPECT_EQ(frame.Left, want.Left);
            EXPECT_EQ(frame.Top, want.Top);
            EXPECT_EQ(frame.Width, want.Width);
            EXPECT_EQ(frame.Height, want.Height);
            EXPECT_EQ(frame.DelayTime, want.Delay);
            EXPECT_DOUBLE_EQ(frame.DelaySeconds(), want.Delay / 100.0);
            EXPECT_EQ(frame.Disposal, want.Disposal);
            EXPECT_EQ(frame.TransparentIndex ? std::int32_t{*frame.TransparentIndex} : NO_TRANSPARENT_COLOR,
                      want.HasControl ? want.Transparent : NO_TRANSPARENT_COLOR);
            EXPECT_TRUE(std::equal(frame.Indices.begin(), frame.Indices.end(), want.Pixels.begin(), want.Pixels.end()));
            EXPECT_TRUE(std::equal(frame.Colors.begin(), frame.Colors.end(), want.Colors.begin(), want.Colors.end()));
        }
    }
}

// PyGIF's .conf: the value of Key in Section, or "".
std::string ConfValue(const std::string& Conf, const std::string& Section, const std::string& Key) {
    std::istringstream in(Conf);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inside = line == "[" + Section + "]";
        else if (inside && line.rfind(Key + " = ", 0) == 0)
            return line.substr(Key.size() + 3);
    }
    return {};
}

// Alpha included: what no frame has covered, and what a restore to the
// background leaves, is clear in PyGIF's canvases as in browsers.
TEST(TAnimationReader, PicturesMatchPyGIFsCanvasesAlphaIncluded) {
    CORPUS_REQUIRE_DATA();
    // Files whose every image is a frame of PyGIF's (it merges images
    // without a delay into the next one).
    for (const char* test :
         {"animation", "dispose-none", "dispose-keep", "dispose-restore-background", "transparent", "interlace"}) {
        SCOPED_TRACE(test);
        const Bytes confBytes = corpus::ReadCorpusFile(std::string("pygif/") + test + ".conf");
        const std::string conf(confBytes.begin(), confBytes.end());
        const Bytes data = corpus::ReadCorpusFile("pygif/" + ConfValue(conf, "config", "input"));
        TAnimationReader reader = TAnimationReader::LoadFromMemory(data.data(), data.size());
        for (const TPixelOrder order : {TPixelOrder::RGBA, TPixelOrder::BGRA}) {
            const std::vector<gif::TComposedFrame> pictures = reader.ComposeAllFrames(order);
            ASSERT_EQ(static_cast<std::int32_t>(pictures.size()), reader.FrameCount());
            const std::size_t red = order == TPixelOrder::RGBA ? 0 : 2;
            for (std::size_t f = 0; f < pictures.size(); ++f) {
                SCOPED_TRACE("frame " + std::to_string(f));
                const gif::TComposedFrame& picture = pictures[f];
                EXPECT_EQ(picture.FrameIndex, static_cast<std::int32_t>(f));
                ASSERT_EQ(picture.Picture.Width, reader.Width());
                ASSERT_EQ(picture.Picture.Height, reader.Height());
                const Bytes reference =
                    corpus::ReadCorpusFile("pygif/" + ConfValue(conf, "frame" + std::to_string(f), "pixels"));
                ASSERT_EQ(reference.size(), picture.Picture.Pixels.size());
                std::int32_t mismatches = 0;
                for (std::size_t p = 0; p < reference.size(); p += 4) {
                    const std::uint8_t* ours = picture.Picture.Pixels.data() + p;
                    // A clear pixel has no colour to compare.
                    const bool same =
                        ours[3] == reference[p + 3] &&
                        (reference[p + 3] == 0 || (ours[red] == reference[p] && ours[1] == reference[p + 1] &&
                                                   ours[2 - red] == reference[p + 2]));
                    if (!same && mismatches++ == 0)
                        ADD_FAILURE() << "pixel " << p / 4 << ": alpha " << int{ours[3]} << ", PyGIF's "
                                      << int{reference[p + 3]};
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST(TAnimationReader, ReadsFilesAndRefusesMissingFilesAndBadData) {
    TAnimationWriter writer;
    writer.AddPixels(ViewOf(Quarters(0), 8, 6));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("animation-read-" + std::to_string(::getpid()) + ".gif")).string();
    writer.SaveToFile(path);
    const TAnimationReader reader = TAnimationReader::LoadFromFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(reader.FrameCount(), 1);
    EXPECT_EQ(reader.Frame(0).DelayTime, 10);

    EXPECT_THROW(TAnimationReader::LoadFromFile("/nonexistent/in.gif"), platform::EFOpenError);
    const Bytes whole = writer.SaveToMemory();
    // The signature, version and half the logical screen descriptor.
    const Bytes cut(whole.begin(), whole.begin() + 9);
    EXPECT_EQ(gif_test::GIFErrorOf([&] { TAnimationReader::LoadFromMemory(cut.data(), cut.size()); }),
              gif::errors::SPrematureEOF);
    const Bytes notImage = gif_test::Text("BM not a gif");
    EXPECT_EQ(gif_test::GIFErrorOf([&] { TAnimationReader::LoadFromMemory(notImage.data(), notImage.size()); }),
              gif::errors::SBadSignature);
    EXPECT_EQ(gif_test::GIFErrorOf([&] { (void)reader.Frame(1); }), gif::errors::SFrameIndexOutOfRange);
    EXPECT_EQ(gif_test::GIFErrorOf([&] { (void)reader.Frame(-1); }), gif::errors::SFrameIndexOutOfRange);
}

// ---------------------------------------------------------------- still pixels

// A many-coloured 24-bit picture with a little noise; Inverted gives other
// colours, Moved a block taken from elsewhere in it (a sprite that moved).
std::unique_ptr<platform::TBitmap> StillTestFrame(bool Inverted, bool Moved) {
    constexpr std::int32_t kWidth = 160, kHeight = 120;
    auto bitmap = std::make_unique<platform::TBitmap>();
    bitmap->SetPixelFormat(platform::pf24bit);
    bitmap->SetSize(kWidth, kHeight);
    std::uint32_t state = 7;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (std::int32_t x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const bool block = Moved && x >= 10 && x < 40 && y >= 8 && y < 28;
            const std::int32_t sx = block ? x + 90 : x, sy = block ? y + 70 : y;
            const int noise = static_cast<int>(state >> 29) - 4;
            const int r = 128 + static_cast<int>(100 * std::sin(sx / 13.0) * std::cos(sy / 17.0)) + noise;
            const int g = 128 + static_cast<int>(90 * std::sin((sx + sy) / 21.0)) + noise;
            const int b = 255 * sy / kHeight;
            const auto channel = [](int Value) { return static_cast<std::uint8_t>(std::clamp(Value, 0, 255)); };
            row[3 * x] = channel(Inverted ? 255 - r : b);
            row[3 * x + 1] = channel(Inverted ? b / 3 : g);
            row[3 * x + 2] = channel(Inverted ? 255 - g : r);
        }
    }
    return bitmap;
}

// The sequence quantiser writing the frames' transparent index where a
// pixel keeps the previous frame's colour: a viewer shows exactly the
// pictures of the frames quantised without it, from a smaller file, at every
// palette size and wherever the reserved index lies (beyond a small
// palette, the entry after it stands in). The third frame changes the
// palette; the fourth keeps it again.
TEST(TSequenceQuantizer, StillPixelsAsTransparentShowTheSamePictures) {
    const bool inverted[] = {false, false, true, true};
    const bool moved[] = {false, true, false, true};
    struct Case {
        std::int32_t Colors;
        std::uint8_t Reserved;
    };
    for (const Case& c :
         {Case{64, 0}, Case{64, 255}, Case{16, 255}, Case{127, 255}, Case{128, 255}, Case{200, 100}, Case{256, 255}}) {
        SCOPED_TRACE(testing::Message() << c.Colors << " colours, reserved " << int{c.Reserved});
        std::vector<std::vector<std::vector<std::uint8_t>>> pictures;
        std::vector<std::size_t> sizes;
        std::vector<std::int32_t> changes;
        for (const bool stillAsReserved : {false, true}) {
            gif::TSequenceQuantizerOptions options;
            // Fewer colours than pixels by far, as in a real frame, so that
            // the palette fits the picture rather than its noise.
            options.MaxColors = c.Colors;
            options.ReservedIndex = c.Reserved;
            options.StillAsReserved = stillAsReserved;
            gif::TSequenceQuantizer quantizer(options);
            auto document = std::make_unique<gif::TGIFImage>();
            gif::TAnimationFrameSettings settings;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto frame = quantizer.QuantizeBitmap(*StillTestFrame(inverted[i], moved[i]));
                // Without still pixels the frames are opaque: the pictures to
                // match.
                settings.TransparentIndex = stillAsReserved ? quantizer.LastReservedIndex() : std::nullopt;
                gif::AppendAnimationFrame(*document, frame.get(), settings);
            }
            changes.push_back(quantizer.PaletteChanges());
            const Bytes data = TAnimationWriter(std::move(document)).SaveToMemory();
            sizes.push_back(data.size());
            TAnimationReader reader = TAnimationReader::LoadFromMemory(data.data(), data.size());
            std::vector<std::vector<std::uint8_t>> composed;
            reader.ComposeFrames([&](const gif::TComposedFrame& Frame) { composed.push_back(Frame.Picture.Pixels); });
            pictures.push_back(std::move(composed));
        }
        EXPECT_EQ(changes[0], 1);
        ASSERT_EQ(pictures[0].size(), 4u);
        ASSERT_EQ(pictures[1].size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(pictures[0][i] == pictures[1][i]) << "frame " << i;
        // Two frames of the four keep most of their pixels.
        EXPECT_LT(sizes[1] * 10, sizes[0] * 8) << sizes[1] << " bytes, " << sizes[0] << " without";
    }
}

}  // namespace
