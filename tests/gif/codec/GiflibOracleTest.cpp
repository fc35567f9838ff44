/*
 * Checks the coders against giflib in both directions. Generated pixels go through our LZW and RLE
 * encoders, are wrapped into a minimal GIF and must come back from giflib unchanged; giflib's own
 * files are cut down to their image data and given to our decoder. For files from public suites, a
 * small block walker finds each frame and its pixels are compared with those of giflib. Stream
 * positions matter as much as pixels, since the decoder has to stop right after the terminator for
 * the next block to be found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodecTestSupport.h"
#include "gifkit/gif/codec/GIFEncoder.h"
#include "gifkit/gif/codec/LZWDecoder.h"

// giflib is the independent judge: what our encoders write it must decode to
// exactly our pixels, and what it writes (or what other tools wrote) we must
// decode to exactly its pixels.

namespace {

using codectest::Bytes;

struct TFrameCase {
    std::int32_t Width, Height;
};

// From a single pixel to frames several thousand pixels wide; odd sizes cut
// interlace passes short.
const TFrameCase kSizes[] = {{1, 1}, {1, 9}, {3, 5}, {17, 11}, {64, 64}, {4000, 3}, {5, 700}};

// Failure traces print the pattern as its number: 0 random, 1 flat, 2 runs.
enum TPattern { kRandom, kFlat, kRuns };

// The same arguments give the same pixels, so a failing combination can be repeated. The flat
// pattern uses the highest index, Colors - 1, which is 255 at 8 bits and the last colour an
// encoder may accept with a limit of 256.
Bytes MakePixels(TPattern Pattern, std::size_t Count, std::int32_t Colors, std::uint32_t Seed) {
    switch (Pattern) {
    case kRandom: return codectest::RandomPixels(Count, Colors, Seed);
    case kFlat: return Bytes(Count, static_cast<std::uint8_t>(Colors - 1));
    case kRuns: return codectest::RunPixels(Count, Colors, 40, Seed);
    }
    return {};
}

// ImageData must run from the code size byte to the terminator and no further, because the
// position check expects the decoder to use it up exactly. Warnings are counted only when the
// caller passes a counter.
Bytes DecodeOurs(const Bytes& ImageData, std::int32_t Width, std::int32_t Height, bool Interlaced,
                 std::int32_t* Warnings = nullptr) {
    Bytes pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0);
    platform::TReadOnlyMemoryStream stream(ImageData.data(), static_cast<std::int64_t>(ImageData.size()));
    gif::DecodeImageData(stream, pixels.data(), Width, Height, Interlaced, [&](const char*) {
        if (Warnings != nullptr)
            ++*Warnings;
    });
    // A failed EXPECT here is recorded without leaving the helper, so the caller still gets the
    // pixels to compare.
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(ImageData.size()));
    return pixels;
}

TEST(GiflibOracle, GiflibDecodesOurImageDataToOurPixels) {
    // 2 coders, 8 depths, 7 sizes, 3 patterns and 2 row orders make 672 frames.
    for (const gif::TGIFCompressionKind kind : {gif::ckLZW, gif::ckRLE})
        for (std::int32_t bits = 1; bits <= 8; ++bits)
            for (const TFrameCase& size : kSizes)
                for (const TPattern pattern : {kRandom, kFlat, kRuns})
                    for (const bool interlaced : {false, true}) {
                        SCOPED_TRACE(testing::Message() << (kind == gif::ckLZW ? "LZW" : "RLE") << " " << bits
                                                        << " bits " << size.Width << "x" << size.Height << " pattern "
                                                        << pattern << (interlaced ? " interlaced" : ""));
                        const std::size_t count = static_cast<std::size_t>(size.Width) * size.Height;
                        // The seed depends on the depth alone, so both coders and both row orders
                        // get identical pixels for a given size and pattern.
                        const Bytes pixels = MakePixels(pattern, count, 1 << bits, static_cast<std::uint32_t>(bits));
                        const Bytes data = codectest::EncodeFrame(kind, static_cast<std::uint8_t>(bits), size.Width,
                                                                  size.Height, interlaced, pixels.data(), 1 << bits);
                        // The depth given to MakeGif sizes the colour table, while the code size
                        // giflib reads is the first byte of data. At 1 bit the two differ: a table
                        // of 2 colours, but a minimum code size of 2.
                        const auto decoded = codectest::GiflibDecode(
                            codectest::MakeGif(bits, size.Width, size.Height, interlaced, data));
                        ASSERT_TRUE(decoded.Ok) << decoded.Error;
                        // Has to stop the test on failure, as the next line indexes the first
                        // frame.
                        ASSERT_EQ(decoded.Frames.size(), 1u);
                        ASSERT_TRUE(decoded.Frames[0].Pixels == pixels);
                        // And ours agrees, leaving the stream after the terminator.
                        ASSERT_TRUE(DecodeOurs(data, size.Width, size.Height, interlaced) == pixels);
                    }
}

// Large frames that clear the LZW dictionary many times, with 2 bits per
// pixel (most entries between two clear codes) and 8.
TEST(GiflibOracle, LargeFramesThroughManyClearCodes) {
    for (const std::int32_t bits : {2, 5, 8}) {
        SCOPED_TRACE(bits);
        const std::int32_t width = 1024, height = 400;
        // 409600 random pixels contain few long repeats, so the 4096 codes that 12 bits allow run
        // out again and again.
        const Bytes pixels = codectest::RandomPixels(static_cast<std::size_t>(width) * height, 1 << bits, 11);
        for (const gif::TGIFCompressionKind kind : {gif::ckLZW, gif::ckRLE}) {
            const Bytes data = codectest::EncodeFrame(kind, static_cast<std::uint8_t>(bits), width, height, false,
                                                      pixels.data(), 1 << bits);
            const auto decoded = codectest::GiflibDecode(codectest::MakeGif(bits, width, height, false, data));
            ASSERT_TRUE(decoded.Ok) << decoded.Error;
            // at() throws when giflib found no frame, which fails the test instead of reading past
            // the vector.
            EXPECT_TRUE(decoded.Frames.at(0).Pixels == pixels);
        }
    }
}

// Bands of noise and of flat colour: the encoder changes its way of
// searching the dictionary at clear codes, from one kind of band to the
// other, and the codes must not notice.
TEST(GiflibOracle, FramesMixingNoiseAndFlatAreas) {
    const std::int32_t width = 512, height = 384;
    Bytes pixels = codectest::RandomPixels(static_cast<std::size_t>(width) * height, 16, 5);
    // Bands are 48 rows high, 8 in all. The odd ones are overwritten with their own number: row 50
    // is in band 1 and becomes all 1s, row 100 is in band 2 and keeps its noise.
    for (std::int32_t y = 0; y < height; ++y)
        if ((y / 48) % 2 == 1)
            std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                      pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width, static_cast<std::uint8_t>(y / 48));
    // Interlacing changes how the bands alternate: the first pass takes each eighth row, so a band
    // lasts only 6 coded rows instead of 48.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const Bytes data = codectest::EncodeFrame(gif::ckLZW, 8, width, height, interlaced, pixels.data(), 256);
        const auto decoded = codectest::GiflibDecode(codectest::MakeGif(8, width, height, interlaced, data));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_TRUE(decoded.Frames.at(0).Pixels == pixels);
    }
}

TEST(GiflibOracle, WeDecodeWhatGiflibEncodes) {
    for (std::int32_t bits = 1; bits <= 8; ++bits)
        for (const TFrameCase& size : kSizes)
            for (const TPattern pattern : {kRandom, kFlat, kRuns})
                for (const bool interlaced : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits " << size.Width << "x" << size.Height
                                                    << " pattern " << pattern << (interlaced ? " interlaced" : ""));
                    const std::size_t count = static_cast<std::size_t>(size.Width) * size.Height;
                    // Seeds 100 to 107, apart from the 1 to 8 of the opposite direction, so the
                    // random frames are not the same ones again.
                    const Bytes pixels = MakePixels(pattern, count, 1 << bits, static_cast<std::uint32_t>(bits + 99));
                    const Bytes file = codectest::GiflibEncode(bits, size.Width, size.Height, interlaced, pixels);
                    // giflib writes no extension here: header, screen descriptor,
                    // global table, image descriptor, then the image data.
                    const std::size_t imageData = 6 + 7 + 3 * (std::size_t{1} << bits) + 10;
                    ASSERT_GT(file.size(), imageData + 1);
                    // Confirms the computed offset before it is relied on: the image descriptor is
                    // 10 bytes long and starts with 2C. At 1 bit the image data begins at 13 + 6 +
                    // 10 = 29, at 8 bits at 13 + 768 + 10 = 791.
                    ASSERT_EQ(file[imageData - 10], 0x2C);
                    ASSERT_EQ(file.back(), 0x3B);
                    // The trailer byte 3B is left out, otherwise the position check in DecodeOurs
                    // would find one byte unread.
                    const Bytes data(file.begin() + static_cast<std::ptrdiff_t>(imageData), file.end() - 1);
                    std::int32_t warnings = 0;
                    ASSERT_TRUE(DecodeOurs(data, size.Width, size.Height, interlaced, &warnings) == pixels);
                    EXPECT_EQ(warnings, 0);
                }
}

// Walks the blocks of a whole GIF file and decodes each frame's image data
// from where the walk has got to; the walk then goes on from where the
// decoder left the stream.
std::vector<Bytes> DecodeFramesOfFile(const Bytes& File) {
    std::vector<Bytes> frames;
    platform::TReadOnlyMemoryStream stream(File.data(), static_cast<std::int64_t>(File.size()));
    // 6 bytes of signature and version, then the 7 of the screen descriptor. Byte 10 holds its
    // flags: the top bit announces a global colour table, the low three bits n its size of 2 << n
    // entries of 3 bytes, so n = 7 means 256 entries and 768 bytes to skip.
    std::uint8_t header[13];
    stream.ReadBuffer(header, 13);
    if (header[10] & 0x80)
        stream.Seek(3 * (std::int64_t{2} << (header[10] & 7)), gif::soCurrent);
    // Expects the stream at a length byte and leaves it after the terminator; the zero length
    // itself moves nothing and ends the loop.
    const auto skipSubBlocks = [&] {
        std::uint8_t size = 0;
        do {
            stream.ReadBuffer(&size, 1);
            stream.Seek(size, gif::soCurrent);
        } while (size != 0);
    };
    for (;;) {
        std::uint8_t introducer = 0;
        stream.ReadBuffer(&introducer, 1);
        if (introducer == 0x3B)
            break;
        // Extensions are skipped whole, graphic control included, so the frames hold bare colour
        // indices with no transparency or disposal applied.
        if (introducer == 0x21) {
            stream.Seek(1, gif::soCurrent);  // label
            skipSubBlocks();
            continue;
        }
        if (introducer != 0x2C)
            throw std::runtime_error("unknown block");
        std::uint8_t descriptor[9];
        stream.ReadBuffer(descriptor, 9);
        // Two bytes each, low byte first: 2C 01 is 300. Bytes 0 to 3, the frame's place on the
        // screen, are not needed here.
        const std::int32_t width = descriptor[4] | descriptor[5] << 8;
        const std::int32_t height = descriptor[6] | descriptor[7] << 8;
        // A local colour table sits between descriptor and image data and is coded in the flags
        // like the global one; without this skip its first byte would be taken for the code size.
        if (descriptor[8] & 0x80)
            stream.Seek(3 * (std::int64_t{2} << (descriptor[8] & 7)), gif::soCurrent);
        Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        // Nothing realigns the stream afterwards: if the decoder stopped short of or past the
        // terminator, the next introducer would be read from the wrong place.
        gif::DecodeImageData(stream, pixels.data(), width, height, (descriptor[8] & 0x40) != 0, nullptr);
        frames.push_back(std::move(pixels));
    }
    return frames;
}

// Well-formed files from the public suites, made by many encoders.
TEST(GiflibOracle, WeDecodePublicFilesAsGiflibDoes) {
    const std::filesystem::path root = std::filesystem::path(GIF_SHARED_TESTDATA) / "gif";
    const char* const files[] = {
        "giflib/fire.gif",
        "giflib/gifgrid.gif",
        "giflib/porsche.gif",
        "giflib/solid2.gif",
        "giflib/treescap.gif",
        "giflib/treescap-interlaced.gif",
        "giflib/wedge.gif",
        "giflib/welcome2.gif",
        "giflib/x-trans.gif",
        "wuffs/bricks-dither.gif",
        "wuffs/bricks-gray.gif",
        "wuffs/bricks-nodither.gif",
        "wuffs/hat.gif",
        "wuffs/hibiscus.regular.gif",
        "wuffs/hippopotamus.interlaced.gif",
        "wuffs/muybridge.gif",
        "wuffs/harvesters.gif",
        "image-gif/samples/sample_1.gif",
        "image-gif/samples/interlaced.gif",
        "image-gif/samples/moon_impact.gif",
        "image-gif/samples/set_hsts.gif",
        "image-gif/samples/anim-gr.gif",
    };
    // Without the data folder the test is skipped, but once the folder exists each listed file
    // must be there, or the test fails.
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "shared test data not found in " << root;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(root / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing";
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto expected = codectest::GiflibDecode(file);
        ASSERT_TRUE(expected.Ok) << expected.Error;
        const std::vector<Bytes> ours = DecodeFramesOfFile(file);
        // Equal counts make the shared index below valid for both lists.
        ASSERT_EQ(ours.size(), expected.Frames.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_TRUE(ours[i] == expected.Frames[i].Pixels) << "frame " << i;
    }
}

}  // namespace
