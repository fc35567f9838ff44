/*
 * Builds small GIF documents or raw byte streams in memory and checks the header, block sequence,
 * trailer and warnings against exact bytes. The writing tests fill a document, save it to a memory
 * stream and compare the result with hand-written bytes; the reading tests fill a stream and check
 * the loaded document, the logged warnings or the error raised. The round-trip tests join the two:
 * save, rewind, load, save again and compare. A warning log must be attached before loading, since
 * it records what the document reports while it reads. A failed load is expected to put the stream
 * back where it started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"

namespace {

using namespace gif;
using gif_test::AddFrame;
using gif_test::Bytes;
using gif_test::BytesOf;
using gif_test::Concat;
using gif_test::Fill;
using gif_test::GIFErrorOf;
using gif_test::Text;
using gif_test::WarningLog;

// A frame without pixels writes only its extensions, so these documents need
// no image data: the stream is header, extensions, trailer.
void AddComment(TGIFSubImage& Frame, const std::string& Line) {
    // The comment line is added before the move, because Append takes the pointer over and the
    // local one can't be used afterwards.
    auto comment = std::make_unique<TGIFCommentExtension>(&Frame);
    comment->CommentLines().Add(Line);
    Frame.FrameExtensions().Append(std::move(comment));
}

// The refusal has to come before the first write: a size of 0 shows that not even the signature
// reached the stream.
TEST(TGIFHeader, SavingADocumentWithoutFramesRaisesAndWritesNothing) {
    TGIFImage document;
    TMemoryStream stream;
    EXPECT_EQ(GIFErrorOf([&] { document.SaveToStream(stream); }), errors::SBadVersion);
    EXPECT_EQ(stream.Size(), 0);
}

// 0x91 is 1001 0001 in binary: bit 7 says a global table follows, bits 4 to 6 hold resolution 1,
// bit 3 (sorted) is clear and bits 0 to 2 hold size code 1. The table length is 2^(1 + 1) = 4, the
// smallest power of two that takes three colours, so one black entry fills it up.
TEST(TGIFHeader, ThreeEntryGlobalTableIsWrittenAsFourWithPackedFields0x91) {
    TGIFImage document;
    document.GlobalColorTable().AppendColor(RGB(0xFF, 0x00, 0x00));
    document.GlobalColorTable().AppendColor(RGB(0x00, 0xFF, 0x00));
    document.GlobalColorTable().AppendColor(RGB(0x00, 0x00, 0xFF));
    // The frame stays empty and adds no bytes, but a document without frames could not be saved.
    AddFrame(document);
    // The two bytes of 0x0102 differ, so the test would notice a swapped byte order: the low byte
    // 0x02 is written first.
    document.ScreenHeader().SetLogicalScreenWidth(0x0102);
    document.ScreenHeader().SetLogicalScreenHeight(3);
    document.ScreenHeader().SetBackgroundColorIndex(2);
    TMemoryStream stream;
    document.SaveToStream(stream);
    const Bytes expected = Concat({Text("GIF87a"),
                                   {
                                       0x02, 0x01,  // logical screen width 258
                                       0x03, 0x00,  // height 3
                                       0x91,        // global table, resolution 1, unsorted, size code 1
                                       0x02,        // background colour index
                                       0x00,        // pixel aspect ratio
                                       0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,  // three entries
                                       0x00, 0x00, 0x00,  // black filler up to 2^2 entries
                                       0x3B,              // trailer
                                   }});
    EXPECT_EQ(BytesOf(stream), expected);
}

// The frame has no pixels, so its local table is not written and the file is 6 signature bytes, 7
// descriptor bytes and the trailer, 14 in all. The table still counts for the descriptor: 0x77 is
// 0111 0111, with no global table, resolution 7 and size code 7.
TEST(TGIFHeader, LocalTablesOf256WithoutGlobalTableGivePackedFields0x77) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    for (int i = 0; i < 256; ++i)
        frame.LocalColorTable().AppendColor(RGB(i, i, i));
    TMemoryStream stream;
    document.SaveToStream(stream);
    const Bytes bytes = BytesOf(stream);
    ASSERT_EQ(bytes.size(), 14u);
    // Offset 10 is the packed byte: 6 bytes of signature and version, then 2 each for width and
    // height.
    EXPECT_EQ(bytes[10], 0x77);
}

// The two fields of the packed byte come from different tables here. The 16 global colours need 4
// bits, hence size code 3, while the 256 local colours need 8 bits, hence resolution 7. Writing
// the resolution's depth into the size field would announce 256 global entries where only 16
// follow, and a reader would take the trailer for colour data.
TEST(TGIFHeader, GlobalTableSizeFieldFollowsItsOwnDepthAndResolutionTheDeepestTable) {
    TGIFImage document;
    for (int i = 0; i < 16; ++i)
        document.GlobalColorTable().AppendColor(RGB(i, 0, 0));
    TGIFSubImage& frame = AddFrame(document);
    for (int i = 0; i < 256; ++i)
        frame.LocalColorTable().AppendColor(RGB(0, i, 0));
    TMemoryStream stream;
    document.SaveToStream(stream);
    const Bytes bytes = BytesOf(stream);
    EXPECT_EQ(bytes[10], 0xF3);               // table present, resolution 7, size code 3
    EXPECT_EQ(bytes.size(), 13u + 48u + 1u);  // exactly 16 entries, then the trailer
}

TEST(TGIFHeader, VersionIs87aUntilAFrameCarriesAnExtension) {
    TGIFImage document;
    AddFrame(document);
    // The extension goes to the second frame later on, so a version check that looked only at the
    // first frame would fail here.
    TGIFSubImage& last = AddFrame(document);
    TMemoryStream plain;
    document.SaveToStream(plain);
    // Without a single colour table the packed byte is 0x77, the same as for a depth of 8 bits.
    // The screen stays 0 x 0 because neither frame has bounds.
    EXPECT_EQ(BytesOf(plain), Concat({Text("GIF87a"), {0, 0, 0, 0, 0x77, 0, 0, 0x3B}}));

    // The same document is saved a second time, so the version must be worked out anew at each
    // save and not kept from the first one.
    AddComment(last, "x");
    TMemoryStream extended;
    document.SaveToStream(extended);
    const Bytes bytes = BytesOf(extended);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), Text("GIF89a"));
}

TEST(TGIFHeader, AspectRatioOrSortedGlobalTableMakesTheDocument89a) {
    TGIFImage document;
    AddFrame(document);
    EXPECT_EQ(document.RequiredVersion(), gv87a);
    document.ScreenHeader().SetPixelAspectRatio(49);
    // The header asks for 89a by itself, and the document, whose frame needs only 87a, takes over
    // the higher demand.
    EXPECT_EQ(document.ScreenHeader().RequiredVersion(), gv89a);
    EXPECT_EQ(document.RequiredVersion(), gv89a);

    // Having no frames outweighs the header's demand for 89a. This gvUnknown goes with the
    // SBadVersion error that saving a frameless document raises.
    TGIFImage empty;
    empty.ScreenHeader().SetPixelAspectRatio(49);
    EXPECT_EQ(empty.RequiredVersion(), gvUnknown);  // still refused: no frames

    // Red, green, blue used 1, 2 and 3 times: the usage sort turns the table
    // round and the descriptor says it is sorted.
    TGIFImage sorted;
    sorted.GlobalColorTable().AppendColor(RGB(0xFF, 0x00, 0x00));
    sorted.GlobalColorTable().AppendColor(RGB(0x00, 0xFF, 0x00));
    sorted.GlobalColorTable().AppendColor(RGB(0x00, 0x00, 0xFF));
    TGIFSubImage& frame = AddFrame(sorted);
    frame.SetFrameBounds(0, 0, 3, 2);
    const std::uint8_t pixels[] = {2, 2, 2, 1, 1, 0};
    // One copy fills both rows, as the rows lie one after the other in memory: row 0 becomes 2 2 2
    // and row 1 becomes 1 1 0.
    std::copy(std::begin(pixels), std::end(pixels), frame.RowAt(0));
    // The sort needs the pixels in place, since it ranks entries by use. Index 2 occurs three
    // times, index 1 twice and index 0 once, so the order becomes blue, green, red.
    ASSERT_TRUE(sorted.GlobalColorTable().OptimizeEntries());
    EXPECT_EQ(sorted.RequiredVersion(), gv89a);
    TMemoryStream stream;
    sorted.SaveToStream(stream);
    const Bytes bytes = BytesOf(stream);
    // The 25 bytes compared are signature (6), descriptor (7) and four table entries of 3 bytes
    // (12). The image data behind them is left out. The packed byte 0x99 is the 0x91 of an
    // unsorted table of this size plus 0x08, the sorted bit.
    ASSERT_GE(bytes.size(), 25u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 25),
              Concat({Text("GIF89a"),
                      {
                          0x03, 0x00, 0x02, 0x00,  // screen 3 x 2
                          0x99,                    // global table, resolution 1, sorted, size code 1
                          0x00, 0x00,              // background, aspect ratio
                          0x00, 0x00, 0xFF,        // blue, used most
                          0x00, 0xFF, 0x00,        // green
                          0xFF, 0x00, 0x00,        // red, used least
                          0x00, 0x00, 0x00,        // filler up to 2^2 entries
                      }}));
}

// Apart from Prefix and Signature the stream is complete: a 1 x 1 screen with no global table and
// the trailer. A failure to load can therefore only come from the signature or its place.
Bytes MinimalStream(const Bytes& Prefix, const std::string& Signature) {
    return Concat({Prefix, Text(Signature), {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3B}});
}

TEST(TGIFHeader, SignatureIsFoundAtTheStartOrAfterExactlyFourForeignBytes) {
    struct Case {
        Bytes Prefix;
        std::string Signature;
        bool Loads;
    };
    // Prefixes of 3 and 5 bytes lie on either side of the accepted 4, which shows that the reader
    // tries two fixed places and doesn't search. The last signature is given its length of 6,
    // because a plain literal would stop at the zero and lose the rest.
    const Case cases[] = {
        {{}, "GIF89a", true},
        {{}, "gif89a", true},            // any case
        {{}, "GIFxyz", true},            // the version is not examined
        {{1, 2, 3, 4}, "GIF87a", true},  // four bytes of anything first
        {{1, 2, 3}, "GIF87a", false},
        {{1, 2, 3, 4, 5}, "GIF87a", false},
        {{}, std::string("GI\0F9a", 6), false},  // the text ends at a 0 byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Signature + " after " + std::to_string(c.Prefix.size()) + " bytes");
        TGIFImage document;
        TMemoryStream stream;
        Fill(stream, MinimalStream(c.Prefix, c.Signature));
        if (c.Loads) {
            document.LoadFromStream(stream);
            EXPECT_EQ(document.Width(), 1);
            // The three characters after "GIF" are kept as they were read, so "GIFxyz" gives the
            // version text "xyz".
            EXPECT_EQ(document.ScreenHeader().VersionText(), c.Signature.substr(3));
        } else {
            EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), errors::SBadSignature);
            // The failed load gives back the bytes it read, so a caller can try another format on
            // the same stream.
            EXPECT_EQ(stream.Position(), 0);
        }
    }
}

TEST(TGIFHeader, ShortHeaderOrDescriptorIsPrematureEndOfData) {
    // The first stream ends inside the signature, after 4 of 6 bytes. The second has the whole
    // signature but only 6 of the 7 descriptor bytes. A cut signature counts as missing data, not
    // as a bad signature.
    for (const Bytes& data : {Text("GIF8"), Concat({Text("GIF89a"), {1, 0, 1, 0, 0, 0}})}) {
        TGIFImage document;
        TMemoryStream stream;
        Fill(stream, data);
        EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), errors::SPrematureEOF);
    }
}

TEST(TGIFHeader, GlobalTableCutShortIsPrematureEndOfData) {
    TGIFImage document;
    TMemoryStream stream;
    // 0x81 announces 2^(1 + 1) = 4 entries, which take 12 bytes, and only 8 follow.
    Fill(stream, Concat({Text("GIF89a"), {1, 0, 1, 0, 0x81, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), errors::SPrematureEOF);
}

TEST(TGIFImageList, BlockSequenceSkipsZerosToleratesMissingTrailerAndWarnsOnUnknownBytes) {
    const Bytes header = Concat({Text("GIF89a"), {4, 0, 4, 0, 0x00, 0, 0}});
    // An extension introducer (0x21), the comment label (0xFE), a data block of one byte and the
    // zero that ends the blocks. Having no image after it, it still loads as a frame that holds
    // just the extension.
    const Bytes comment = {0x21, 0xFE, 0x01, 'a', 0x00};
    struct Case {
        const char* Name;
        Bytes Data;
        int Frames;
        std::vector<std::string> Warnings;
    };
    // In the last case both warnings arise from one byte. The list stops at 0x2A and leaves it
    // unread, so the trailer reader meets 0x2A and not the 0x3B behind it. Had the list consumed
    // the byte, the second warning would be missing.
    const Case cases[] = {
        {"trailer", Concat({header, comment, {0x3B}}), 1, {}},
        {"no trailer", Concat({header, comment}), 1, {}},
        {"zeros between blocks", Concat({header, {0, 0}, comment, {0x3B}}), 1, {}},
        // Inside a frame's run of extensions a zero is no introducer: the run
        // ends with a warning, and the list then skips the zero.
        {"zero after an extension", Concat({header, comment, {0}, comment, {0x3B}}), 2, {errors::SBadExtensionLabel}},
        {"unknown block", Concat({header, {0x2A, 0x3B}}), 0, {errors::SUnknownBlock, errors::SBadTrailer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        TMemoryStream stream;
        Fill(stream, c.Data);
        document.LoadFromStream(stream);
        EXPECT_EQ(document.Frames().ItemCount(), c.Frames);
        // Comparing whole lists checks the order and number of the warnings too, and an empty list
        // means a silent load.
        EXPECT_EQ(log.Messages(), c.Warnings);
        for (const auto& entry : log.Entries)
            EXPECT_EQ(entry.Severity, 1);
    }
}

TEST(TGIFTrailer, ByteOtherThan3BWarnsAndMissingTrailerIsSilent) {
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    // The trailer is read on its own, without a file around it, yet its warnings reach the log
    // through the document it was built with.
    TGIFTrailer trailer(&document);
    TMemoryStream stream;
    Fill(stream, {0x3C});
    trailer.LoadFromStream(stream);
    Fill(stream, {});
    trailer.LoadFromStream(stream);
    // One message for two loads: the wrong byte 0x3C gave it, and the empty stream added nothing.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{errors::SBadTrailer});
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Sender, &trailer);
}

TEST(TGIFHeader, DocumentOfExtensionOnlyFramesSavesAndLoadsBackToTheSameBytes) {
    TGIFImage document;
    for (int i = 0; i < 3; ++i)
        document.GlobalColorTable().AppendColor(RGB(i * 40, 0, 0));
    // The screen size is set by hand, as frames without pixels give it no size to grow to.
    document.ScreenHeader().SetLogicalScreenWidth(20);
    document.ScreenHeader().SetLogicalScreenHeight(10);
    TGIFSubImage& first = AddFrame(document);
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&first);
    loop->SetLoopCount(3);
    first.FrameExtensions().Append(std::move(loop));
    auto control = std::make_unique<TGIFGraphicControlExtension>(&first);
    control->SetDelayTime(30);
    first.FrameExtensions().Append(std::move(control));
    // This comment belongs to a second frame, while the loop and control extensions sit in the
    // first. That border is not stored in the file, so it is lost on loading.
    AddComment(AddFrame(document), "second");

    TMemoryStream saved;
    document.SaveToStream(saved);
    TGIFImage copy;
    // Saving leaves the position behind the last byte, so the load would find nothing without
    // this.
    saved.SetPosition(0);
    copy.LoadFromStream(saved);
    // Without images between them the extensions read back as one run: one
    // frame that carries all three, and the same bytes.
    ASSERT_EQ(copy.Frames().ItemCount(), 1);
    EXPECT_EQ(copy.Frames().FrameAt(0)->FrameExtensions().ItemCount(), 3);
    TMemoryStream again;
    copy.SaveToStream(again);
    EXPECT_EQ(BytesOf(again), BytesOf(saved));
}

}  // namespace

// ---- whole files with image data

// A 1 x 1 frame of colour 0 with a two-entry local table, written by the
// document: every byte of the file.
TEST(TGIFImage, SingleFrameFileIsWrittenByteForByte) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // Setting the bounds is enough to get a pixel of colour 0, as no pixel is written by hand. It
    // also makes the screen 1 x 1.
    frame.SetFrameBounds(0, 0, 1, 1);
    frame.LocalColorTable().AppendColor(RGB(0, 0, 0));
    frame.LocalColorTable().AppendColor(RGB(0xFF, 0xFF, 0xFF));
    TMemoryStream stream;
    document.SaveToStream(stream);
    // The image bytes can be worked out by hand. A minimum code size of 2 makes clear = 4 and end
    // = 5, each 3 bits wide. Packed from the lowest bit up, the codes 4, 0, 5 give 4 + (0 << 3) +
    // (5 << 6) = 324 = 0x0144, stored as 0x44, 0x01 behind the block length 2.
    const Bytes expected = Concat({Text("GIF87a"),
                                   {
                                       0x01, 0x00, 0x01, 0x00,  // logical screen 1 x 1
                                       0x00,                    // no global table, resolution 0, size code 0
                                       0x00, 0x00,              // background, aspect
                                       0x2C,                    // image separator
                                       0x00, 0x00, 0x00, 0x00,  // left, top
                                       0x01, 0x00, 0x01, 0x00,  // width, height
                                       0x80,                    // local table of 2 entries, not interlaced
                                       0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,  // the table
                                       0x02,                                // LZW minimum code size
                                       0x02, 0x44, 0x01,                    // clear, 0, end in 3-bit codes
                                       0x00,                                // block terminator
                                       0x3B,                                // trailer
                                   }});
    EXPECT_EQ(BytesOf(stream), expected);
}

// Frames with descriptors, local tables, interlace and transparency, built in
// code: saved, loaded and saved again, the bytes do not change.
TEST(TGIFImage, DocumentWithImagesSavesAndLoadsBackToTheSameBytes) {
    TGIFImage document;
    for (int i = 0; i < 3; ++i)
        document.GlobalColorTable().AppendColor(RGB(i * 100, 0, 0));
    TGIFSubImage& first = AddFrame(document);
    first.SetFrameBounds(0, 0, 7, 5);
    for (int i = 0; i < 5; ++i)
        first.LocalColorTable().AppendColor(RGB(0, i * 50, 0));
    // The pixels use the indices 0 to 4, so they stay inside the five-colour table and some of
    // them hit the transparent index 4.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            first.RowAt(y)[x] = static_cast<std::uint8_t>((x * y) % 5);
    auto control = std::make_unique<TGIFGraphicControlExtension>(&first);
    control->SetTransparentColorFlag(true);
    control->SetTransparentColorIndex(4);
    control->SetDelayTime(30);
    first.FrameExtensions().Append(std::move(control));
    TGIFSubImage& second = AddFrame(document);  // uses the global table, interlaced
    // Nine rows bring rows into each of the four interlace passes: 0 and 8, then 4, then 2 and 6,
    // then 1, 3, 5 and 7.
    second.SetFrameBounds(2, 1, 3, 9);
    second.SetInterlaced(true);
    // The marked column moves with the row, which exposes rows put back in the wrong order. The
    // second row in the file is row 8, marked in column 2; taken for row 1, it would fail, because
    // row 1 is marked in column 1.
    for (int y = 0; y < 9; ++y)
        second.RowAt(y)[y % 3] = 2;

    TMemoryStream saved;
    document.SaveToStream(saved);
    TGIFImage loaded;
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    ASSERT_EQ(loaded.Frames().ItemCount(), 2);
    TGIFSubImage& again = *loaded.Frames().FrameAt(1);
    EXPECT_TRUE(again.IsInterlaced());
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(again.PixelAt(y % 3, y), 2) << y;
    EXPECT_TRUE(loaded.Frames().FrameAt(0)->IsTransparent());
    TMemoryStream resaved;
    loaded.SaveToStream(resaved);
    EXPECT_EQ(BytesOf(resaved), BytesOf(saved));
    // The load must have read up to and including the trailer and nothing less.
    EXPECT_EQ(saved.Position(), saved.Size());
}

namespace {

// The file's screen says 2 x 2; its frame reaches to 5 x 4.
Bytes FileWithFrameBeyondTheScreen(std::uint8_t Width) {
    // Width goes into the low byte of the frame's width, with a high byte of 0. The image data
    // holds a single pixel whatever Width is, so a larger frame always gets too few.
    return Concat({Text("GIF89a"),
                   {0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00},  // screen 2 x 2, global table of 2
                   {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
                   {0x2C, 0x01, 0x00, 0x01, 0x00, Width, 0x00, 0x03, 0x00, 0x00},  // at 1,1, Width x 3
                   {0x02, 0x02, 0x44, 0x01, 0x00},                                 // one pixel of 0
                   {0x3B}});
}

}  // namespace

TEST(TGIFImage, LoadedScreenEnclosesEveryFrame) {
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TMemoryStream stream;
    Fill(stream, FileWithFrameBeyondTheScreen(4));
    document.LoadFromStream(stream);
    // The frame starts at 1,1 and is 4 x 3, so its edges lie at 1 + 4 = 5 and 1 + 3 = 4, both
    // beyond the screen of 2 x 2.
    EXPECT_EQ(document.Width(), 5);
    EXPECT_EQ(document.Height(), 4);
    // The image data ended after one pixel: the rest keeps the fill value,
    // and the reader is told.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Image data ends after 1 of 12 pixels"});
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(TGIFImage, DescriptorOfZeroWidthTakesTheScreenSizeWithAWarning) {
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TMemoryStream stream;
    Fill(stream, FileWithFrameBeyondTheScreen(0));
    document.LoadFromStream(stream);
    const TGIFSubImage& frame = *document.Frames().FrameAt(0);
    // The height of 3 in the file is given up along with the zero width. This happens before the
    // pixels are decoded, which is why the second warning counts to 4 and not to 12.
    EXPECT_EQ(frame.ImageWidth(), 2);
    EXPECT_EQ(frame.ImageHeight(), 2);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{errors::SImageExceedsScreen, "Image data ends after 1 of 4 pixels"}));
}

TEST(TGIFImage, FrameThatFailsToLoadLeavesTheScreenAlone) {
    const Bytes data = Concat(
        {Text("GIF89a"),
         {0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00},                    // screen 2 x 2, no global table
         {0x2C, 0x01, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00, 0x81},  // at 1,1, 4 x 3, a local table of 4 entries
         {0x00, 0x00}});                                                // which the stream cuts short
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TMemoryStream stream;
    Fill(stream, data);
    EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), errors::SPrematureEOF);
    // A complete frame would have widened the screen to 5 x 4. The screen may grow only once the
    // frame has loaded, while the 2 x 2 read from the header stays although the load raised.
    EXPECT_EQ(document.Width(), 2);
    EXPECT_EQ(document.Height(), 2);
    EXPECT_TRUE(log.Entries.empty());
}

TEST(TGIFImage, FramesBeforeAnUnknownBlockStay) {
    Bytes data = FileWithFrameBeyondTheScreen(4);
    // The frame is complete before this byte, so the error handling must not discard it. The byte
    // is reported twice, first by the block list and then by the trailer reader.
    data.back() = 0x2A;  // where the trailer should be
    TGIFImage document;
    WarningLog log;
    log.Attach(document);
    TMemoryStream stream;
    Fill(stream, data);
    document.LoadFromStream(stream);
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Image data ends after 1 of 12 pixels", errors::SUnknownBlock,
                                                        errors::SBadTrailer}));
}

TEST(TGIFImage, EveryPrefixOfAFileLoadsOrFailsWithAGIFException) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.SetFrameBounds(0, 0, 6, 4);
    for (int i = 0; i < 6; ++i)
        frame.LocalColorTable().AppendColor(RGB(i * 40, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            frame.RowAt(y)[x] = static_cast<std::uint8_t>((x + y) % 6);
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
    frame.FrameExtensions().Append(std::move(loop));
    TMemoryStream saved;
    document.SaveToStream(saved);
    const Bytes whole = BytesOf(saved);
    // Both ends are included: length 0 is an empty stream and the last round is the whole file.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        TGIFImage loaded;
        // Cuts that only cause a warning are fine here, so the messages are dropped.
        loaded.OnFormatWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
        TMemoryStream stream;
        Fill(stream, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        // Only GIFException is caught. An exception of another type leaves the loop and fails the
        // test.
        try {
            loaded.LoadFromStream(stream);
        } catch (const GIFException&) {
            EXPECT_EQ(stream.Position(), 0);
        }
    }
}
