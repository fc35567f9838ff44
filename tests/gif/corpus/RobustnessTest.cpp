#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "CorpusSupport.h"

namespace {

using corpus::Bytes;
using corpus::TOutcome;

constexpr std::int64_t kComparedPixelLimit = std::int64_t{64} << 20;

TEST(GIFCorpus, EveryFileLoadsOrFailsWithAPlatformException) {
    CORPUS_REQUIRE_DATA();
    const std::vector<std::string> files = corpus::CorpusFiles();
    std::map<std::string, int> failures;
    int loaded = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const corpus::TLoadResult result = corpus::LoadDocument(corpus::ReadCorpusFile(name));
        switch (result.Outcome) {
        case TOutcome::Loaded: ++loaded; break;
        case TOutcome::FailedCleanly: ++failures[result.ErrorClass + " \"" + result.Error + "\""]; break;
        case TOutcome::FailedOtherwise: ADD_FAILURE() << "raised " << result.ErrorClass << ": " << result.Error; break;
        }
    }
    // The walk must have found the suites, not an empty folder.
    EXPECT_GT(files.size(), 400u);
    std::cout << "[ corpus   ] " << files.size() << " files: " << loaded << " loaded";
    for (const auto& [error, count] : failures)
        std::cout << ", " << count << " failed with " << error;
    std::cout << "\n";
}

// The hostile files the suites name, each with what our reader's policy
// makes of it, and the largest frame it allocated on the way.
TEST(GIFCorpus, NamedHostileFilesEndAsOurPolicySays) {
    CORPUS_REQUIRE_DATA();
    struct TCase {
        const char* File;
        // Empty when the load succeeds.
        std::string ErrorClass;
        std::string Error;
        std::size_t Images;
        std::int64_t LargestFrame;
    };
    const std::string gifError = "gif::GIFException";
    const TCase cases[] = {
        // Its codes lie far beyond the table; the chain they build ends in an
        // error before the decoder's stack could overflow.
        {"libnsgif/lzwof.gif", gifError, gif::errors::SCircularTableEntry, 0, 0},
        // Code sizes from 12 on are refused.
        {"libnsgif/lzwoob.gif", gifError, gif::errors::SInvalidCodeSize, 0, 0},
        // A 0 x 0 frame on a screen 0 high stays empty.
        {"image-gif/crashtest/issue-96-small-codesize.gif", "", "", 0, 0},
        // A 64311 x 56 frame with 26 bytes of data: the rest keeps the fill.
        {"image-gif/crashtest/issue-96-small-codesize-2.gif", "", "", 1, 64311 * 56},
        {"image-gif/crashtest/issue-117-out-of-range.gif", gifError, gif::errors::SCircularTableEntry, 0, 0},
        // The zero-size interlaced frame takes the 6727 x 65351 screen's size,
        // more than the pixel limit.
        {"image-gif/stall/issue-101-infinite-empty-loop.gif", gifError,
         "Image of 6727 x 65351 pixels (439616177) exceeds the pixel limit of 134217728", 0, 0},
        // 65535 x 1321 lies below the 2^27 pixel limit; its code size, 143,
        // is refused.
        {"pillow/decompression_bomb.gif", gifError, gif::errors::SInvalidCodeSize, 0, 0},
        {"pillow/zero_width.gif", gifError, gif::errors::SInvalidCodeSize, 0, 0},
        // The frame at (65535, 65535) grows the screen only to 65535 x 65535.
        {"pillow/decompression_bomb_extents.gif", "", "", 2, 100 * 100},
        {"pygif/max-size.gif", "", "", 0, 0},
        {"pygif/overflow-codes.gif", gifError, gif::errors::SInvalidCodeSize, 0, 0},
        {"pygif/overflow-codes-max.gif", gifError, gif::errors::SInvalidCodeSize, 0, 0},
        {"wuffs/artificial-gif/zero-width-frame.gif", "", "", 1, 4},
        // Its second frame declares 64511 x 63777 (bytes FF FB 21 F9).
        {"libnsgif/afl/afl-223.gif", gifError,
         "Image of 64511 x 63777 pixels (4114318047) exceeds the pixel limit of 134217728", 1, 2 * 33},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const corpus::TLoadResult result = corpus::LoadDocument(corpus::ReadCorpusFile(c.File));
        EXPECT_EQ(result.ErrorClass, c.ErrorClass);
        EXPECT_EQ(result.Error, c.Error);
        const std::vector<gif::TGIFSubImage*> images = corpus::ImageFrames(*result.Document);
        EXPECT_EQ(images.size(), c.Images);
        std::int64_t largest = 0;
        for (const gif::TGIFSubImage* frame : images)
            largest = std::max<std::int64_t>(largest, frame->PixelDataSize());
        EXPECT_EQ(largest, c.LargestFrame);
    }
}

TEST(GIFCorpus, AFrameOf65535By65535IsRefusedBeforeItsBufferIsMade) {
    const Bytes file = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61,  // "GIF89a"
        0x01, 0x00, 0x01, 0x00,              // logical screen 1 x 1
        0x00, 0x00, 0x00,                    // no global table, background 0, pixel ratio 0
        0x2C,                                // image separator
        0x00, 0x00, 0x00, 0x00,              // left 0, top 0
        0xFF, 0xFF, 0xFF, 0xFF,              // width 65535, height 65535
        0x00,                                // no local table, not interlaced
        0x02, 0x02, 0x44, 0x01, 0x00,        // code size 2; codes clear, 0, end; terminator
        0x3B,                                // trailer
    };
    const corpus::TLoadResult result = corpus::LoadDocument(file);
    EXPECT_EQ(result.ErrorClass, "gif::GIFException");
    EXPECT_EQ(result.Error, "Image of 65535 x 65535 pixels (4294836225) exceeds the pixel limit of 134217728");
    EXPECT_EQ(result.Document->Frames().ItemCount(), 0);
}

// Every prefix of a valid file loads or fails cleanly; one that loads holds
// the frames before the cut exactly as the whole file does, and the frame
// that was cut with its full bounds.
TEST(GIFCorpus, EveryPrefixOfAValidFileLoadsOrFailsCleanly) {
    CORPUS_REQUIRE_DATA();
    std::map<std::string, int> failures;
    for (const std::string name : {"image-gif/samples/anim-gr.gif", "wuffs/pjw-thumbnail.gif",
                                   "wuffs/hippopotamus.interlaced.gif", "wuffs/animated-red-blue.gif"}) {
        const Bytes whole = corpus::ReadCorpusFile(name);
        const corpus::TLoadResult full = corpus::LoadDocument(whole);
        ASSERT_EQ(full.Outcome, TOutcome::Loaded) << name;
        ASSERT_EQ(whole.back(), 0x3B) << name << " ends in its trailer";
        const std::vector<gif::TGIFSubImage*> fullImages = corpus::ImageFrames(*full.Document);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(name + " cut to " + std::to_string(length) + " bytes");
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            const corpus::TLoadResult result = corpus::LoadDocument(prefix);
            ASSERT_NE(result.Outcome, TOutcome::FailedOtherwise) << result.ErrorClass << ": " << result.Error;
            if (result.Outcome == TOutcome::FailedCleanly) {
                ++failures[result.Error];
                continue;
            }
            if (length + 1 == whole.size()) {
                // Only the trailer is missing: nothing is lost and nothing is said.
                EXPECT_EQ(corpus::FirstDifference(*result.Document, *full.Document), "");
                EXPECT_EQ(result.Warnings, full.Warnings);
            }
            const std::vector<gif::TGIFSubImage*> images = corpus::ImageFrames(*result.Document);
            ASSERT_LE(images.size(), fullImages.size());
            for (std::size_t i = 0; i < images.size(); ++i) {
                ASSERT_EQ(images[i]->Descriptor(), fullImages[i]->Descriptor()) << "image " << i;
                ASSERT_EQ(corpus::ColorsOf(images[i]->EffectiveColorTable()),
                          corpus::ColorsOf(fullImages[i]->EffectiveColorTable()));
                if (i + 1 == images.size())
                    continue;
                ASSERT_EQ(corpus::FirstDifferentByte(images[i]->PixelData(), fullImages[i]->PixelData(),
                                                     static_cast<std::size_t>(images[i]->PixelDataSize())),
                          "")
                    << "image " << i;
            }
        }
    }
    for (const auto& [error, count] : failures)
        std::cout << "[ prefixes ] " << count << " failed with \"" << error << "\"\n";
}

// Whatever a stream hands out per read, the document is the same: a slow
// stream that answers one byte at a time against a plain memory stream, over
// the whole corpus, failures included.
TEST(GIFCorpus, OneByteReadsGiveTheSameDocumentAsAMemoryStream) {
    CORPUS_REQUIRE_DATA();
    for (const std::string& name : corpus::CorpusFiles()) {
        SCOPED_TRACE(name);
        const Bytes data = corpus::ReadCorpusFile(name);
        const corpus::TLoadResult plain = corpus::LoadDocument(data);
        corpus::TOneByteStream slow(data.data(), static_cast<std::int64_t>(data.size()));
        const corpus::TLoadResult trickled = corpus::LoadDocument(slow);
        ASSERT_EQ(trickled.Outcome, plain.Outcome);
        ASSERT_EQ(trickled.Error, plain.Error);
        ASSERT_EQ(trickled.Warnings, plain.Warnings);
        // The bombs' frames are hundreds of megabytes of untouched zero pages;
        // reading them all back costs seconds and says nothing about reads.
        std::int64_t pixels = 0;
        for (const gif::TGIFSubImage* frame : corpus::ImageFrames(*plain.Document))
            pixels += frame->PixelDataSize();
        if (pixels > kComparedPixelLimit)
            continue;
        ASSERT_EQ(corpus::FirstDifference(*trickled.Document, *plain.Document), "");
    }
}

}  // namespace
