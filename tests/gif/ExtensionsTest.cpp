/*
 * Checks the extension blocks of a frame, mostly against exact bytes: what each kind writes, what
 * it reads, and which damage brings a warning, an exception or a silent end. ReadExtensions sends
 * bytes through a frame's extension list, which picks a class by label and, for application
 * blocks, by identifier; Saved writes one extension back for comparison. The later parts cover the
 * rules of the list reader, the two class registries behind it, including their first use from
 * several threads, and the time a frame is shown. Each case builds its own document, so nothing
 * but the registries is shared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/Animation.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/FrameTiming.h"
#include "gifkit/gif/GIFImage.h"

namespace {

using gif::TGIFAppExtNSLoop;
using gif::TGIFApplicationExtension;
using gif::TGIFCommentExtension;
using gif::TGIFExtension;
using gif::TGIFExtensionList;
using gif::TGIFGraphicControlExtension;
using gif::TGIFImage;
using gif::TGIFSubImage;
using gif::TGIFTextExtension;
using gif::TGIFUnknownAppExtension;
using gif::TGIFUnknownExtension;
using gif::TMemoryStream;
using gif_test::AddFrame;
using gif_test::CollectWarnings;
using gif_test::Fill;
using gif_test::GIFErrorOf;
using gif_test::TrickleStream;
using gif_test::Warning;

using ByteVector = std::vector<std::uint8_t>;

// Identifier blocks as they stand in the stream.
const ByteVector kNetscape = {0x4E, 0x45, 0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2E, 0x30};  // "NETSCAPE2.0"
// Registered to the same class as the identifier above.
const ByteVector kAnimexts = {0x41, 0x4E, 0x49, 0x4D, 0x45, 0x58, 0x54, 0x53, 0x31, 0x2E, 0x30};  // "ANIMEXTS1.0"
// Has no registered class, so it exercises the path for unknown application blocks.
const ByteVector kXmp = {0x58, 0x4D, 0x50, 0x20, 0x44, 0x61, 0x74, 0x61, 0x58, 0x4D, 0x50};       // "XMP DataXMP"
// One byte short of a full identifier, for blocks that announce size 10.
const ByteVector kTenBytes = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A};        // "ABCDEFGHIJ"

// The reference stays good after the move, because the list takes over the same heap object. It
// ends with the extension, so it must not be used after FreeAt has removed it.
template <class T>
T& AddExtension(TGIFSubImage& Frame) {
    auto owned = std::make_unique<T>(&Frame);
    T& extension = *owned;
    Frame.FrameExtensions().Append(std::move(owned));
    return extension;
}

// The bytes begin with the introducer and label, so a result can be compared with a whole block as
// it stands in a file.
ByteVector Saved(TGIFExtension& Extension) {
    TMemoryStream stream;
    Extension.SaveToStream(stream);
    return gif_test::BytesOf(stream);
}

// Reads Data with the frame's extension list.
void ReadExtensions(TGIFSubImage& Frame, const ByteVector& Data) {
    // The stream is local, so a test that wants the position after the read has to build its own,
    // as ReadsItsSubBlocksById does.
    TMemoryStream stream;
    Fill(stream, Data);
    Frame.FrameExtensions().LoadFromStream(stream, &Frame);
}

// ---------------------------------------------------------------- graphic control

TEST(TGIFGraphicControlExtension, WritesDelayAndTransparentIndex) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& control = AddExtension<TGIFGraphicControlExtension>(frame);
    EXPECT_EQ(Saved(control), (ByteVector{0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));  // as created
    control.SetDelayTime(30);
    control.SetTransparentColorFlag(true);
    control.SetTransparentColorIndex(255);  // no colour table: stored as it is
    // The flag was set on the extension, yet the frame answers: the setter passes the change on to
    // its frame.
    EXPECT_TRUE(frame.IsTransparent());
    EXPECT_EQ(Saved(control), (ByteVector{
                                  0x21, 0xF9,  // introducer, label
                                  0x04,        // block size
                                  0x01,        // packed: transparent colour flag
                                  0x1E, 0x00,  // delay 30
                                  0xFF,        // transparent index 255
                                  0x00,        // terminator
                              }));
}

// After the label come six bytes: size, packed fields, two of delay with the low byte first (0x34
// 0x12 is 0x1234), the transparent index and the terminator. Unlike the setter test, this one
// reaches the frame's state through the reader alone.
TEST(TGIFGraphicControlExtension, ReadsItsSixBytesAndMarksTheFrameTransparent) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    ReadExtensions(frame, {0x21, 0xF9, 0x04, 0x0B, 0x34, 0x12, 0xFF, 0x00});
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    auto* control = dynamic_cast<TGIFGraphicControlExtension*>(frame.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->BlockSize(), 4);
    EXPECT_EQ(control->DelayTime(), 0x1234);
    EXPECT_EQ(control->DisposalMethod(), gif::fdRestoreBackground);  // 0x0B: bits 4-2 = 2
    EXPECT_TRUE(control->UserInputFlag());                           // bit 1
    EXPECT_TRUE(control->TransparentColorFlag());                    // bit 0
    EXPECT_EQ(control->TransparentColorIndex(), 255);
    EXPECT_TRUE(frame.IsTransparent());
    // Being read from a stream is enough to make the block the frame's control extension.
    EXPECT_EQ(frame.ControlExtension(), control);
    EXPECT_EQ(Saved(*control), (ByteVector{0x21, 0xF9, 0x04, 0x0B, 0x34, 0x12, 0xFF, 0x00}));
}

// The setter may change bits 4 to 2 and nothing else. Clearing them with the mask 0x1C and adding
// the method shifted by two gives the rows: 0x01 with 2 is 0x01 + 0x08 = 0x09, and 0xFF with 1 is
// 0xE3 + 0x04 = 0xE7. The value 9 is cut to its low three bits, 1, so it cannot spill into the
// reserved bits.
TEST(TGIFGraphicControlExtension, DisposalMethodIsBitsFourToTwo) {
    struct Case {
        std::uint8_t ReadPacked;
        // Left empty, the setter is not called and the packed byte is checked just as it was read.
        std::optional<std::uint8_t> Set;
        std::uint8_t Packed;
        std::uint8_t Disposal;
    };
    const Case cases[] = {
        {0x01, gif::fdRestoreBackground, 0x09, 2},  // the flag stays beside the method
        {0x1C, std::nullopt, 0x1C, 7},              // unnamed values read back as they are
        {0xFF, gif::fdKeep, 0xE7, 1},               // reserved, input and flag bits kept
        {0x00, 9, 0x04, 1},                         // only three bits of the value count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "packed " << int(c.ReadPacked));
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        // The starting byte comes in through the reader, which puts the reserved bits in place as
        // well.
        ReadExtensions(frame, {0x21, 0xF9, 0x04, c.ReadPacked, 0x00, 0x00, 0x00, 0x00});
        auto& control = static_cast<TGIFGraphicControlExtension&>(*frame.FrameExtensions().ExtensionAt(0));
        if (c.Set)
            control.SetDisposalMethod(static_cast<gif::TFrameDisposal>(*c.Set));
        EXPECT_EQ(control.PackedFields(), c.Packed);
        EXPECT_EQ(control.DisposalMethod(), c.Disposal);
    }
}

// A cut control block is treated more gently than other cut blocks: it warns once and keeps its
// place in the list. Fields that never arrived stay 0. The packed byte 0x05 holds method 1 and the
// transparent flag, but the frame is not marked transparent, since the index that belongs to the
// flag is missing.
TEST(TGIFGraphicControlExtension, ShortBlockWarnsKeepsWhatArrivedAndStaysListed) {
    TGIFImage document;
    std::vector<Warning> warnings;
    CollectWarnings(document, warnings);
    TGIFSubImage& frame = AddFrame(document);
    ReadExtensions(frame, {0x21, 0xF9, 0x04, 0x05});  // block size and packed fields only
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    auto& control = static_cast<TGIFGraphicControlExtension&>(*frame.FrameExtensions().ExtensionAt(0));
    EXPECT_EQ(control.PackedFields(), 0x05);
    EXPECT_EQ(control.DisposalMethod(), gif::fdKeep);
    EXPECT_EQ(control.DelayTime(), 0);
    EXPECT_FALSE(frame.IsTransparent());  // left as it was, flag or not
    EXPECT_EQ(frame.ControlExtension(), &control);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Sender, &control);
    EXPECT_EQ(warnings[0].Severity, 1);
    EXPECT_EQ(warnings[0].Message, gif::errors::SPrematureEOF);
}

// The index is checked when it is set, against the table that applies to the frame: the local one
// if it has entries, else the global one. An index at or past the count is replaced by 0 with a
// warning, so for 216 colours 215 is the last one kept. With no table there is nothing to check
// against and the value stands.
TEST(TGIFGraphicControlExtension, TransparentIndexBeyondTheEffectiveTableWarnsAndStoresZero) {
    struct Case {
        std::int32_t LocalCount, GlobalCount;
        std::uint8_t Value, Stored;
        bool Warns;
    };
    const Case cases[] = {
        {216, 0, 255, 0, true},     // the 216-colour cube has no entry 255
        {216, 0, 215, 215, false},  // its last entry
        {0, 216, 216, 0, true},     // no local table: the global one counts
        {2, 216, 100, 0, true},     // a local table hides the global one
        {0, 0, 255, 255, false},    // no table at all: anything goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.LocalCount << " local, " << c.GlobalCount << " global, " << int(c.Value));
        TGIFImage document;
        std::vector<Warning> warnings;
        CollectWarnings(document, warnings);
        // The colours serve just to give the table its length. Both tables must be filled before
        // the index is set, because that is when it is checked.
        for (std::int32_t i = 0; i < c.GlobalCount; ++i)
            document.GlobalColorTable().AppendColor(i);
        TGIFSubImage& frame = AddFrame(document);
        for (std::int32_t i = 0; i < c.LocalCount; ++i)
            frame.LocalColorTable().AppendColor(i);
        auto& control = AddExtension<TGIFGraphicControlExtension>(frame);
        control.SetTransparentColorIndex(c.Value);
        EXPECT_EQ(control.TransparentColorIndex(), c.Stored);
        // Storing an index does not switch transparency on; the flag has its own setter.
        EXPECT_FALSE(control.TransparentColorFlag());
        EXPECT_FALSE(frame.IsTransparent());
        if (c.Warns) {
            // A fatal check, because the lines below index the first warning.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].Sender, &control);
            EXPECT_EQ(warnings[0].Severity, 1);
            EXPECT_EQ(warnings[0].Message, gif::errors::SBadColorIndex);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

// Two control blocks in one frame have separate roles. The frame points to the first one made,
// while a flag on either makes it transparent. Freeing a block must withdraw both effects: the
// frame loses the transparency that block gave, and a pointer to the freed block becomes null
// instead of dangling.
TEST(TGIFGraphicControlExtension, TheFirstOneCreatedStaysTheFramesControlExtension) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& first = AddExtension<TGIFGraphicControlExtension>(frame);
    auto& second = AddExtension<TGIFGraphicControlExtension>(frame);
    EXPECT_EQ(frame.ControlExtension(), &first);

    second.SetTransparentColorFlag(true);
    EXPECT_TRUE(frame.IsTransparent());
    // From here on the reference to the second extension is dead; the first one is untouched and
    // is used again below.
    frame.FrameExtensions().FreeAt(1);  // the second, transparent one
    EXPECT_FALSE(frame.IsTransparent());
    EXPECT_EQ(frame.ControlExtension(), &first);

    first.SetTransparentColorFlag(true);
    frame.FrameExtensions().FreeAt(0);
    EXPECT_FALSE(frame.IsTransparent());
    EXPECT_EQ(frame.ControlExtension(), nullptr);
    EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
}

// After the free another control block is still in the list, now at index 0, but the frame does
// not adopt it. Code that reads ControlExtension must therefore cope with null even when the list
// holds such a block.
TEST(TGIFGraphicControlExtension, FreeingTheControlExtensionDoesNotPromoteAnother) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    AddExtension<TGIFGraphicControlExtension>(frame);
    AddExtension<TGIFGraphicControlExtension>(frame);
    frame.FrameExtensions().FreeAt(0);
    EXPECT_EQ(frame.ControlExtension(), nullptr);
}

// ---------------------------------------------------------------- looping block

TEST(TGIFAppExtNSLoop, IsWrittenWithItsLoopCountAndOptionalBufferSize) {
    // The rows show that a buffer size of 0 leaves the buffer sub-block out altogether, and that
    // both numbers are written low byte first: 4096 is 0x1000 and becomes 00 10 00 00.
    struct Case {
        std::uint16_t LoopCount;
        std::uint32_t BufferSize;
        ByteVector Data;
    };
    const Case cases[] = {
        {0, 0, {0x03, 0x01, 0x00, 0x00, 0x00}},  // loop sub-block (size 3, id 1, count 0), terminator
        {0,
         4096,
         {0x03, 0x01, 0x00, 0x00,              // loop sub-block
          0x05, 0x02, 0x00, 0x10, 0x00, 0x00,  // buffer sub-block (size 5, id 2, 4096)
          0x00}},                              // terminator
        {0x1234,
         0x0A0B0C0D,
         {0x03, 0x01, 0x34, 0x12,              // loop count 0x1234, low byte first
          0x05, 0x02, 0x0D, 0x0C, 0x0B, 0x0A,  // buffer size 0x0A0B0C0D, low byte first
          0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.LoopCount << " loops, buffer " << c.BufferSize);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        auto& loop = AddExtension<TGIFAppExtNSLoop>(frame);
        loop.SetLoopCount(c.LoopCount);
        loop.SetBufferSize(c.BufferSize);
        const ByteVector expected =
            gif_test::Concat({{0x21, 0xFF, 0x0B}, kNetscape, c.Data});  // introducer, label, size 11
        EXPECT_EQ(Saved(loop), expected);
        // The common form is 2 bytes of introducer and label, 1 of size, 11 of identifier and 5 of
        // data, 19 in all.
        if (c.BufferSize == 0) {
            EXPECT_EQ(expected.size(), 19u);
        }
    }
}

// A sub-block's size counts its id byte. An unknown id of size 4 therefore skips 3 more bytes, and
// a loop sub-block of size 5 has 2 left over after the count, which are skipped too. Reading in
// step with the sizes is what lets the next sub-block be found. A stream that ends where the next
// size byte would stand ends the block without an error, once a sub-block has been read.
TEST(TGIFAppExtNSLoop, ReadsItsSubBlocksById) {
    struct Case {
        const char* Name;
        ByteVector Data;
        std::uint16_t LoopCount;
        std::uint32_t BufferSize;
    };
    const Case cases[] = {
        {"loop", {0x03, 0x01, 0x05, 0x00, 0x00}, 5, 0},
        {"id 9 counts as 1", {0x03, 0x09, 0x05, 0x00, 0x00}, 5, 0},
        {"unknown id skipped whole", {0x04, 0x07, 0xAA, 0xBB, 0xCC, 0x03, 0x01, 0x07, 0x00, 0x00}, 7, 0},
        {"buffer", {0x05, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00}, 0, 4096},
        {"longer loop sub-block", {0x05, 0x01, 0x05, 0x00, 0xEE, 0xEE, 0x00}, 5, 0},
        {"no terminator", {0x03, 0x01, 0x02, 0x00}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        const ByteVector data = gif_test::Concat({{0x21, 0xFF, 0x0B}, kNetscape, c.Data});
        TMemoryStream stream;
        Fill(stream, data);
        frame.FrameExtensions().LoadFromStream(stream, &frame);
        ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
        auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.FrameExtensions().ExtensionAt(0));
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->LoopCount(), c.LoopCount);
        EXPECT_EQ(loop->BufferSize(), c.BufferSize);
        // Everything must be consumed, skipped bytes and terminator included, or the list reader
        // would go on in the middle of this block.
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(data.size()));
    }
}

// Two failures are kept apart. A size too small for its id is invalid data even if more bytes
// follow: id 1 needs two bytes after it and id 2 needs four. A size that promises more than the
// stream holds is a premature end.
TEST(TGIFAppExtNSLoop, ShortOrCutSubBlocksRaise) {
    struct Case {
        ByteVector Data;
        const char* Error;
    };
    const Case cases[] = {
        {{0x02, 0x01, 0x05, 0x00}, gif::errors::SInvalidData},              // id 1 with one byte
        {{0x04, 0x02, 0x01, 0x02, 0x03, 0x00}, gif::errors::SInvalidData},  // id 2 with three bytes
        {{0x03, 0x01, 0x05}, gif::errors::SPrematureEOF},                   // loop count cut
        {{0x04, 0x07, 0xAA}, gif::errors::SPrematureEOF},                   // skipped bytes cut
        {{0x03}, gif::errors::SPrematureEOF},                               // id missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Data));
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        EXPECT_EQ(GIFErrorOf([&] {
                      ReadExtensions(frame, gif_test::Concat({{0x21, 0xFF, 0x0B}, kNetscape, c.Data}));
                  }),
                  c.Error);
        // An extension whose reader raises must not stay in the list half filled.
        EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
    }
}

// Both identifiers lead to one class, so the extension has to keep the identifier it read. Writing
// the class's usual one instead would change the file.
TEST(TGIFAppExtNSLoop, AnimextsIsReadAsLoopingAndWrittenBackWithItsIdentifier) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    const ByteVector data = gif_test::Concat({{0x21, 0xFF, 0x0B}, kAnimexts, {0x03, 0x01, 0x02, 0x00, 0x00}});
    ReadExtensions(frame, data);
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount(), 2);
    EXPECT_EQ(Saved(*loop), data);
}

// ---------------------------------------------------------------- other application blocks

TEST(TGIFUnknownAppExtension, UnregisteredBlockIsWrittenBackByteForByte) {
    // Data of an unregistered application is kept sub-block by sub-block, not joined, because the
    // sizes 2 and 1 have to come out again as they went in.
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    const ByteVector data = gif_test::Concat({{0x21, 0xFF, 0x0B},  // introducer, label, block size 11
                                              kXmp,
                                              {0x02, 0xAA, 0xBB,  // sub-block of 2
                                               0x01, 0xCC,        // sub-block of 1
                                               0x00}});           // terminator
    ReadExtensions(frame, data);
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(frame.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->DataBlocks().size(), 2u);
    EXPECT_EQ(unknown->DataBlocks()[0]->DataLength(), 2);
    EXPECT_EQ(unknown->DataBlocks()[1]->DataBytes()[0], 0xCC);
    EXPECT_EQ(Saved(*unknown), data);
}

// Size 10 is accepted on input but not written. The identifier is filled up to eleven bytes with a
// zero, so the saved block is one byte longer than the one read. Saving such a file therefore
// changes it here, although no data is lost.
TEST(TGIFUnknownAppExtension, BlockSizeTenIsWrittenBackAsElevenWithATrailingZero) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    ReadExtensions(frame, gif_test::Concat({{0x21, 0xFF, 0x0A}, kTenBytes, {0x01, 0x7F, 0x00}}));
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(frame.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->IdentifierBlock()[10], 0);
    EXPECT_EQ(Saved(*unknown), gif_test::Concat({{0x21, 0xFF, 0x0B},  // the block size written is always 11
                                                 kTenBytes,
                                                 {0x00,        // the 11th identifier byte
                                                  0x01, 0x7F,  // the data sub-block
                                                  0x00}}));    // terminator
}

// The extension already holds an eleven-byte identifier ending in the character 0, which is 0x30.
// Reading ten bytes over it must also clear the last one, or the saved identifier would end in
// that leftover.
TEST(TGIFApplicationExtension, BlockSizeTenClearsTheEleventhIdentifierByte) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& loop = AddExtension<TGIFAppExtNSLoop>(frame);  // starts as "NETSCAPE2.0"
    TMemoryStream stream;
    Fill(stream, gif_test::Concat({{0x21, 0xFF, 0x0A}, kTenBytes, {0x03, 0x01, 0x05, 0x00, 0x00}}));
    // Loading straight into the object bypasses the registry, which has no looping class for this
    // identifier.
    loop.LoadFromStream(stream);
    EXPECT_EQ(loop.LoopCount(), 5);
    EXPECT_EQ(Saved(loop), gif_test::Concat({{0x21, 0xFF, 0x0B}, kTenBytes, {0x00, 0x03, 0x01, 0x05, 0x00, 0x00}}));
}

// 9 is the largest size refused and 0 the smallest possible. Together with the tests around it
// this leaves 10 and 11 as the sizes that can be read.
TEST(TGIFApplicationExtension, BlockSizeBelowTenRaises) {
    for (const std::uint8_t size : {0x00, 0x09}) {
        SCOPED_TRACE(int(size));
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        ByteVector data = {0x21, 0xFF, size};
        // As many identifier bytes follow as the size announces, so the error comes from the size
        // and not from a stream that ends early.
        data.insert(data.end(), size, 0x41);
        data.push_back(0x00);
        EXPECT_EQ(GIFErrorOf([&] { ReadExtensions(frame, data); }), gif::errors::SBadAppExtensionSize);
        EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
    }
}

// The block begins with a known identifier followed by one extra byte, 0x58. At size 12 that is
// not taken for the looping block: no reader is chosen and the load raises.
TEST(TGIFApplicationExtension, BlockSizeAboveElevenHasNoReader) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    const ByteVector data = gif_test::Concat({{0x21, 0xFF, 0x0C}, kNetscape, {0x58, 0x03, 0x01, 0x00, 0x00, 0x00}});
    EXPECT_EQ(GIFErrorOf([&] { ReadExtensions(frame, data); }), gif::errors::SUnsupportedAppData);
    EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
}

// The general application class knows an identifier but not how to write the data behind it, even
// when the identifier is that of a looping block. It has to refuse before the introducer goes out,
// since a half-written block would spoil the stream for whatever follows.
TEST(TGIFApplicationExtension, BareExtensionRefusesToSaveAndWritesNothing) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& bare = AddExtension<TGIFApplicationExtension>(frame);
    bare.SetIdentifierBlock(gif::MakeIdentifierBlock("NETSCAPE2.0"));
    TMemoryStream stream;
    EXPECT_EQ(GIFErrorOf([&] { bare.SaveToStream(stream); }), gif::errors::SUnsupportedAppData);
    EXPECT_EQ(stream.Size(), 0);
}

// ---------------------------------------------------------------- comment and plain text

TEST(TGIFCommentExtension, EmptyCommentIsOnlyTheTerminator) {
    // A sub-block of length 0 is the terminator itself. An empty line written as a sub-block would
    // end the comment early and leave a stray zero behind it, so such a line has to be skipped.
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& comment = AddExtension<TGIFCommentExtension>(frame);
    EXPECT_EQ(Saved(comment), (ByteVector{0x21, 0xFE, 0x00}));
    comment.CommentLines().Add("");  // an empty line writes nothing either
    EXPECT_EQ(Saved(comment), (ByteVector{0x21, 0xFE, 0x00}));
}

// A sub-block's length is one byte, so 300 characters become 255 and 45 (0x2D). The reader makes
// one line of each sub-block and cannot know that two belonged together. The bytes survive a round
// trip, but the division into lines does not.
TEST(TGIFCommentExtension, LongLineIsCutAt255BytesAndReadBackAsTwoLines) {
    std::string line;
    for (std::int32_t i = 0; i < 300; ++i)
        line += static_cast<char>('a' + i % 26);
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& comment = AddExtension<TGIFCommentExtension>(frame);
    comment.CommentLines().Add(line);
    const ByteVector saved = Saved(comment);

    ByteVector expected = {0x21, 0xFE, 0xFF};  // introducer, label, sub-block of 255
    expected.insert(expected.end(), line.begin(), line.begin() + 255);
    expected.push_back(0x2D);  // sub-block of 45
    expected.insert(expected.end(), line.begin() + 255, line.end());
    expected.push_back(0x00);  // terminator
    EXPECT_EQ(saved, expected);

    // A second frame gives an empty list to read into, so index 0 is sure to be the extension just
    // read.
    TGIFSubImage& other = AddFrame(document);
    ReadExtensions(other, saved);
    ASSERT_EQ(other.FrameExtensions().ItemCount(), 1);
    auto* back = dynamic_cast<TGIFCommentExtension*>(other.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->CommentLines().Count(), 2);
    EXPECT_EQ(back->CommentLines().Strings(0), line.substr(0, 255));
    EXPECT_EQ(back->CommentLines().Strings(1), line.substr(255));
}

// Sub-block text is bytes: a zero byte inside a comment or a plain text is
// kept and written back, as the bytes of an unknown block are, and the line
// still reads as text up to it.
TEST(TGIFCommentExtension, ZeroBytesInTheTextAreKeptAndWrittenBack) {
    // The comment and plain text readers keep their text in the same kind of list, so both run
    // through one set of checks.
    struct Case {
        const char* Name;
        ByteVector Block;
        std::string Line;
        const char* AsText;  // the line read up to its first zero byte
    };
    using namespace std::string_literals;
    // The s suffix builds each string from the literal's full length. Made from a plain literal,
    // the expected text would stop at the zero byte and the check would prove nothing.
    const Case cases[] = {
        {"comment",
         {0x21, 0xFE,                      // introducer, comment label
          0x05, 'a', 'b', 0x00, 'c', 'd',  // sub-block of 5 with a zero byte in it
          0x00},                           // terminator
         "ab\0cd"s,
         "ab"},
        {"plain text",
         {0x21, 0x01,                    // introducer, plain text label
          0x0C, 0x00, 0x00, 0x00, 0x00,  // block size 12; grid left 0, top 0
          0x08, 0x00, 0x08, 0x00,        // grid 8 x 8
          0x08, 0x08, 0x01, 0x00,        // cell 8 x 8; foreground 1, background 0
          0x03, 'x',  0x00, 'y',         // sub-block of 3 with a zero byte in it
          0x00},                         // terminator
         "x\0y"s,
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        ReadExtensions(frame, c.Block);
        ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
        TGIFExtension& extension = *frame.FrameExtensions().ExtensionAt(0);
        EXPECT_EQ(Saved(extension), c.Block);
        gif::TStringList* lines = nullptr;
        if (auto* comment = dynamic_cast<TGIFCommentExtension*>(&extension))
            lines = &comment->CommentLines();
        else if (auto* text = dynamic_cast<TGIFTextExtension*>(&extension))
            lines = &text->TextLines();
        ASSERT_NE(lines, nullptr);
        ASSERT_EQ(lines->Count(), 1);
        // The string comparison covers all the bytes, the zero included, while the C string
        // comparison below ends at the zero.
        EXPECT_EQ(lines->Strings(0), c.Line);
        EXPECT_STREQ(lines->Strings(0).c_str(), c.AsText);
    }
}

// The header is the size byte and the 12 bytes it counts, written even when all fields are 0. The
// grid's four numbers take two bytes each with the low byte first, so the height 0x0104 goes out
// as 04 01; the cell sizes and colour indices take one byte each.
TEST(TGIFTextExtension, WritesItsThirteenByteHeaderThenTheText) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    auto& text = AddExtension<TGIFTextExtension>(frame);
    EXPECT_EQ(Saved(text), (ByteVector{
                               0x21, 0x01,                          // introducer, label
                               0x0C,                                // block size 12
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // grid, cell and colours all 0
                               0x00,                                // no text: terminator
                           }));
    text.SetTextGrid(1, 2, 3, 0x0104);
    text.SetCharacterCell(8, 16);
    text.SetTextColorIndices(5, 6);
    text.TextLines().Add("Hi");
    const ByteVector expected = {
        0x21, 0x01,        // introducer, label
        0x0C,              // block size 12
        0x01, 0x00,        // grid left
        0x02, 0x00,        // grid top
        0x03, 0x00,        // grid width
        0x04, 0x01,        // grid height
        0x08, 0x10,        // cell width, height
        0x05, 0x06,        // foreground, background index
        0x02, 0x48, 0x69,  // "Hi"
        0x00,              // terminator
    };
    EXPECT_EQ(Saved(text), expected);

    TGIFSubImage& other = AddFrame(document);
    ReadExtensions(other, expected);
    auto* back = dynamic_cast<TGIFTextExtension*>(other.FrameExtensions().ExtensionAt(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TextGridLeft(), 1);
    EXPECT_EQ(back->TextGridTop(), 2);
    EXPECT_EQ(back->TextGridWidth(), 3);
    EXPECT_EQ(back->TextGridHeight(), 0x0104);
    EXPECT_EQ(back->CharacterCellWidth(), 8);
    EXPECT_EQ(back->CharacterCellHeight(), 16);
    EXPECT_EQ(back->TextForegroundColorIndex(), 5);
    EXPECT_EQ(back->TextBackgroundColorIndex(), 6);
    ASSERT_EQ(back->TextLines().Count(), 1);
    EXPECT_EQ(back->TextLines().Strings(0), "Hi");
}

// The size promises 12 bytes and just 2 arrive. Unlike a cut control block, which is kept with a
// warning, a cut text header raises and leaves nothing in the list.
TEST(TGIFTextExtension, ShortHeaderRaises) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    EXPECT_EQ(GIFErrorOf([&] { ReadExtensions(frame, {0x21, 0x01, 0x0C, 0x01, 0x00}); }), gif::errors::SPrematureEOF);
    EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
}

// ---------------------------------------------------------------- the base class

TEST(TGIFExtension, EveryKindHasItsLabelAndNeedsGIF89a) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    EXPECT_EQ(frame.RequiredVersion(), gif::gv87a);
    struct Case {
        // A reference is enough, because the frame's list owns the extension and does not move it
        // when the list grows.
        TGIFExtension& Extension;
        std::uint8_t Label;
    };
    // Filling this table is also what puts the six extensions into the frame, which the version
    // check after the loop relies on.
    const Case cases[] = {
        {AddExtension<TGIFTextExtension>(frame), 0x01},       {AddExtension<TGIFGraphicControlExtension>(frame), 0xF9},
        {AddExtension<TGIFCommentExtension>(frame), 0xFE},    {AddExtension<TGIFApplicationExtension>(frame), 0xFF},
        {AddExtension<TGIFUnknownAppExtension>(frame), 0xFF}, {AddExtension<TGIFAppExtNSLoop>(frame), 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Extension.ClassName());
        EXPECT_EQ(c.Extension.ExtensionLabel(), c.Label);
        EXPECT_EQ(c.Extension.RequiredVersion(), gif::gv89a);
        EXPECT_EQ(c.Extension.ParentFrame(), &frame);
        EXPECT_EQ(c.Extension.OwnerImage(), &document);
    }
    EXPECT_EQ(frame.RequiredVersion(), gif::gv89a);
}

// Here the extension reads for itself, without the list that would have chosen a class to fit the
// label. The introducer is checked before the label, and a label of another class is refused, so
// that the bytes of one kind are not read as the fields of another.
TEST(TGIFExtension, LoadFromStreamChecksTheIntroducerAndItsOwnLabel) {
    struct Case {
        const char* Name;
        // A factory and not an object, because each case needs an extension built on its own new
        // frame.
        std::function<std::unique_ptr<TGIFExtension>(TGIFSubImage*)> Make;
        ByteVector Data;
        const char* Error;
    };
    const auto comment = [](TGIFSubImage* f) { return std::make_unique<TGIFCommentExtension>(f); };
    const auto control = [](TGIFSubImage* f) { return std::make_unique<TGIFGraphicControlExtension>(f); };
    const auto loop = [](TGIFSubImage* f) { return std::make_unique<TGIFAppExtNSLoop>(f); };
    const Case cases[] = {
        {"comment, wrong introducer", comment, {0x22, 0xFE, 0x00}, gif::errors::SBadExtensionLabel},
        {"comment, control label", comment, {0x21, 0xF9, 0x04, 0, 0, 0, 0, 0}, gif::errors::SExtensionLabelMismatch},
        {"control, comment label", control, {0x21, 0xFE, 0x00}, gif::errors::SExtensionLabelMismatch},
        {"loop, text label", loop, {0x21, 0x01, 0x0C}, gif::errors::SExtensionLabelMismatch},
        {"comment, label missing", comment, {0x21}, gif::errors::SPrematureEOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        // The extension is not handed to the frame's list. Declared after the document, it is
        // destroyed before the frame it refers to.
        std::unique_ptr<TGIFExtension> extension = c.Make(&frame);
        TMemoryStream stream;
        Fill(stream, c.Data);
        EXPECT_EQ(GIFErrorOf([&] { extension->LoadFromStream(stream); }), c.Error);
    }
}

// ---------------------------------------------------------------- the list reader

TEST(TGIFExtensionList, MissingLabelOrUnresolvableApplicationBlockRaises) {
    struct Case {
        const char* Name;
        ByteVector Data;
        const char* Error;
    };
    const Case cases[] = {
        {"label missing", {0x21}, gif::errors::SUnknownExtension},
        // An unknown label whose sub-block is cut.
        {"label 0x02, block cut", {0x21, 0x02, 0x03, 0x41}, gif::errors::SPrematureEOF},
        {"application size missing", {0x21, 0xFF}, gif::errors::SUnknownExtension},
        {"size 10 cut", {0x21, 0xFF, 0x0A, 0x41, 0x42}, gif::errors::SUnknownExtension},
        {"looping data missing", gif_test::Concat({{0x21, 0xFF, 0x0B}, kNetscape}), gif::errors::SUnknownExtension},
        // A cut identifier leaves the bare class, whose reader meets the end.
        {"size 11 cut", {0x21, 0xFF, 0x0B, 0x4E, 0x45}, gif::errors::SPrematureEOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        EXPECT_EQ(GIFErrorOf([&] { ReadExtensions(frame, c.Data); }), c.Error);
        EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
    }
}

// An unknown label costs one warning, however many sub-blocks follow, and the block is stored
// whole so that saving gives the same bytes. The terminator is not counted as a block, so a block
// holding just that has a count of 0. Label 0x00 is treated like any other unknown one and not as
// a missing value.
TEST(TGIFExtensionList, UnknownLabelWarnsAndIsKeptByteForByte) {
    struct Case {
        const char* Name;
        ByteVector Data;
        std::uint8_t Label;
        std::size_t Blocks;
    };
    const Case cases[] = {
        {"no sub-block", {0x21, 0x02, 0x00}, 0x02, 0},
        {"two sub-blocks", {0x21, 0xCE, 0x02, 0x61, 0x62, 0x01, 0x63, 0x00}, 0xCE, 2},
        {"label 0x00", {0x21, 0x00, 0x01, 0x7F, 0x00}, 0x00, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        std::vector<Warning> warnings;
        CollectWarnings(document, warnings);
        TGIFSubImage& frame = AddFrame(document);
        ReadExtensions(frame, c.Data);
        ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
        auto* unknown = dynamic_cast<TGIFUnknownExtension*>(frame.FrameExtensions().ExtensionAt(0));
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->ExtensionLabel(), c.Label);
        EXPECT_EQ(unknown->DataBlocks().size(), c.Blocks);
        EXPECT_EQ(unknown->RequiredVersion(), gif::gv89a);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].Message, gif::errors::SUnknownExtension);
        EXPECT_EQ(Saved(*unknown), c.Data);
    }
}

// The byte that ends the list is looked at but left in the stream, because the code that reads the
// image or the trailer needs it. One empty comment is 3 bytes, so the position is 3 after one and
// 6 after two. An empty stream also ends the list quietly.
TEST(TGIFExtensionList, ImageSeparatorOrTrailerEndsTheListWithTheStreamOnIt) {
    struct Case {
        ByteVector Data;
        std::int32_t Count;
        std::int64_t Position;
    };
    const Case cases[] = {
        {{0x2C, 0x00}, 0, 0},
        {{0x3B}, 0, 0},
        {{0x21, 0xFE, 0x00, 0x2C, 0x00, 0x00}, 1, 3},
        {{0x21, 0xFE, 0x00, 0x21, 0xFE, 0x00, 0x3B}, 2, 6},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Data));
        TGIFImage document;
        std::vector<Warning> warnings;
        CollectWarnings(document, warnings);
        TGIFSubImage& frame = AddFrame(document);
        TMemoryStream stream;
        Fill(stream, c.Data);
        frame.FrameExtensions().LoadFromStream(stream, &frame);
        EXPECT_EQ(frame.FrameExtensions().ItemCount(), c.Count);
        EXPECT_EQ(stream.Position(), c.Position);
        EXPECT_TRUE(warnings.empty());
    }
}

// A byte that fits nothing ends the list as a separator would, but with a warning. The comment
// behind it is not searched for: one extension is kept and the stream stands at 3, on the odd
// byte. The list itself is the sender, because no extension exists for that byte.
TEST(TGIFExtensionList, OtherByteWarnsAndLeavesTheStreamOnIt) {
    TGIFImage document;
    std::vector<Warning> warnings;
    CollectWarnings(document, warnings);
    TGIFSubImage& frame = AddFrame(document);
    TMemoryStream stream;
    Fill(stream, {0x21, 0xFE, 0x00, 0x2A, 0x21, 0xFE, 0x00});
    frame.FrameExtensions().LoadFromStream(stream, &frame);
    EXPECT_EQ(frame.FrameExtensions().ItemCount(), 1);
    EXPECT_EQ(stream.Position(), 3);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Sender, &frame.FrameExtensions());
    EXPECT_EQ(warnings[0].Severity, 1);
    EXPECT_EQ(warnings[0].Message, gif::errors::SBadExtensionLabel);
}

// A failure ends the read but does not undo it. The control block read first stays in the list and
// its effect on the frame stays too, so a caller that catches the exception finds a frame partly
// filled.
TEST(TGIFExtensionList, FailedExtensionIsDroppedAndTheOnesBeforeItStay) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    const ByteVector data =
        gif_test::Concat({{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x07, 0x00},  // transparent control block
                          {0x21, 0xFF, 0x0B},
                          kNetscape,
                          {0x02, 0x01, 0x05, 0x00}});  // loop sub-block too short
    // Size 2 leaves one byte after the id where the loop count needs two.
    EXPECT_EQ(GIFErrorOf([&] { ReadExtensions(frame, data); }), gif::errors::SInvalidData);
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 1);
    EXPECT_NE(dynamic_cast<TGIFGraphicControlExtension*>(frame.FrameExtensions().ExtensionAt(0)), nullptr);
    EXPECT_TRUE(frame.IsTransparent());
}

// The parent is passed as a general object and cast with a check. The stream holds a valid
// comment, so the document given as parent is the one thing wrong here.
TEST(TGIFExtensionList, ParentMustBeAFrame) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TMemoryStream stream;
    Fill(stream, {0x21, 0xFE, 0x00});
    EXPECT_THROW(frame.FrameExtensions().LoadFromStream(stream, &document), gif::EInvalidCast);
}

// One of each kind, then an image separator.
const std::vector<ByteVector> kSequence = {
    {0x21, 0xF9, 0x04, 0x09, 0x1E, 0x00, 0x05, 0x00},  // control: restore background, transparent 5, delay 30
    {0x21, 0xFE, 0x03, 0x61, 0x62, 0x63, 0x00},        // comment "abc"
    {0x21, 0x01, 0x0C,                                 // plain text, block size 12
     0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,   // grid 1, 2, 3 x 4
     0x08, 0x10, 0x05, 0x06,                           // cell 8 x 16, colours 5 and 6
     0x02, 0x48, 0x69, 0x00},                          // "Hi", terminator
    gif_test::Concat({{0x21, 0xFF, 0x0B},
                      kNetscape,
                      {0x03, 0x01, 0x05, 0x00,              // loop 5 times
                       0x05, 0x02, 0x00, 0x10, 0x00, 0x00,  // buffer 4096
                       0x00}}),
    gif_test::Concat({{0x21, 0xFF, 0x0B}, kXmp, {0x02, 0xAA, 0xBB, 0x00}}),  // unregistered application block
    gif_test::Concat({{0x21, 0xFF, 0x0A}, kTenBytes, {0x01, 0x7F, 0x00}}),   // application block of size 10
};

// The separator at the end stays unread, so the position is one less than the size. Writing the
// list back repeats every block except the last, whose size 10 becomes 11.
TEST(TGIFExtensionList, ReadsEveryKindInStreamOrderAndWritesThemBack) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    ByteVector data;
    for (const ByteVector& block : kSequence)
        data.insert(data.end(), block.begin(), block.end());
    data.push_back(0x2C);
    TMemoryStream stream;
    Fill(stream, data);
    frame.FrameExtensions().LoadFromStream(stream, &frame);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(data.size()) - 1);

    TGIFExtensionList& list = frame.FrameExtensions();
    ASSERT_EQ(list.ItemCount(), 6);
    EXPECT_NE(dynamic_cast<TGIFGraphicControlExtension*>(list.ExtensionAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFCommentExtension*>(list.ExtensionAt(1)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFTextExtension*>(list.ExtensionAt(2)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(list.ExtensionAt(3)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(list.ExtensionAt(4)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(list.ExtensionAt(5)), nullptr);
    EXPECT_TRUE(frame.IsTransparent());

    TMemoryStream written;
    list.SaveToStream(written);
    // The last block takes 3 + 10 + 3 = 16 bytes and the separator one more. What is appended next
    // is that block in its eleven-byte form, with a zero after the ten identifier bytes.
    ByteVector expected(data.begin(), data.end() - 1 - 16);  // all but the size-10 block and the separator
    expected.insert(expected.end(), {0x21, 0xFF, 0x0B});
    expected.insert(expected.end(), kTenBytes.begin(), kTenBytes.end());
    expected.insert(expected.end(), {0x00, 0x01, 0x7F, 0x00});
    EXPECT_EQ(gif_test::BytesOf(written), expected);
}

// Cuts the sequence at every length from 0 to its full size, 93 bytes. Two messages are allowed
// for a cut inside a block; an exception of another type is not caught here and fails the test.
TEST(TGIFExtensionList, EveryPrefixLoadsOrFailsWithAGIFException) {
    ByteVector data;
    // The ends come to 8, 15, 34, 59, 77 and 93.
    std::vector<std::size_t> ends;  // where each extension ends
    for (const ByteVector& block : kSequence) {
        data.insert(data.end(), block.begin(), block.end());
        ends.push_back(data.size());
    }
    for (std::size_t length = 0; length <= data.size(); ++length) {
        SCOPED_TRACE(length);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        const ByteVector prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        TMemoryStream stream;
        Fill(stream, prefix);
        try {
            frame.FrameExtensions().LoadFromStream(stream, &frame);
        } catch (const gif::GIFException& e) {
            EXPECT_TRUE(std::string(e.what()) == gif::errors::SPrematureEOF ||
                        std::string(e.what()) == gif::errors::SUnknownExtension)
                << e.what();
            // A failed load has no result to count. A cut inside a block can also load, as the
            // first four bytes do with a warning, and then no exact count is demanded.
            continue;
        }
        // A prefix that ends between blocks loads exactly the blocks before it.
        for (std::size_t k = 0; k < ends.size(); ++k) {
            // A prefix of 15 bytes, for instance, matches the second end, k = 1, and has to give 2
            // extensions.
            if (ends[k] == length) {
                EXPECT_EQ(frame.FrameExtensions().ItemCount(), static_cast<std::int32_t>(k + 1));
            }
        }
    }
}

// A stream may answer a read with fewer bytes than asked for without being at its end. Readers
// have to go on asking until they have the full count, or this stream would look cut off.
TEST(TGIFExtensionList, StreamAnsweringInShortReadsGivesTheSameExtensions) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TrickleStream stream;
    for (const ByteVector& block : kSequence)
        stream.WriteBuffer(block.data(), static_cast<std::int32_t>(block.size()));
    // Writing has left the position at the end, so it goes back to the start for the read.
    stream.SetPosition(0);
    frame.FrameExtensions().LoadFromStream(stream, &frame);
    TGIFExtensionList& list = frame.FrameExtensions();
    ASSERT_EQ(list.ItemCount(), 6);
    // The application blocks are the telling ones: their class is chosen from the size and
    // identifier, which must have arrived whole by then.
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(list.ExtensionAt(3)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(list.ExtensionAt(4)), nullptr);
    EXPECT_NE(dynamic_cast<TGIFUnknownAppExtension*>(list.ExtensionAt(5)), nullptr);
}

// ---------------------------------------------------------------- registries

TEST(ExtensionRegistries, MapLabelsAndIdentifiersAndTheLastEntryWins) {
    gif::TExtensionList& labels = gif::ExtensionRegistry();
    EXPECT_EQ(labels.FindClass(0x01), &TGIFTextExtension::ClassInfo);
    EXPECT_EQ(labels.FindClass(0xF9), &TGIFGraphicControlExtension::ClassInfo);
    EXPECT_EQ(labels.FindClass(0xFE), &TGIFCommentExtension::ClassInfo);
    EXPECT_EQ(labels.FindClass(0xFF), &TGIFApplicationExtension::ClassInfo);
    EXPECT_EQ(labels.FindClass(0x02), nullptr);
    gif::TAppExtensionList& identifiers = gif::AppExtensionRegistry();
    EXPECT_EQ(identifiers.FindClass(gif::MakeIdentifierBlock("NETSCAPE2.0")), &TGIFAppExtNSLoop::ClassInfo);
    EXPECT_EQ(identifiers.FindClass(gif::MakeIdentifierBlock("ANIMEXTS1.0")), &TGIFAppExtNSLoop::ClassInfo);
    EXPECT_EQ(identifiers.FindClass(gif::MakeIdentifierBlock("NETSCAPE2.1")), nullptr);

    // This changes the registry for the whole process. Freeing it below also keeps the override
    // away from the other tests.
    labels.Add(&TGIFCommentExtension::ClassInfo, 0xF9);
    EXPECT_EQ(labels.FindClass(0xF9), &TGIFCommentExtension::ClassInfo);
    // Freed registries come back with their fixed entries on the next use.
    gif::FreeExtensionRegistries();
    // The registry is asked for anew, because the reference taken at the top belonged to the list
    // that has been freed.
    EXPECT_EQ(gif::ExtensionRegistry().FindClass(0xF9), &TGIFGraphicControlExtension::ClassInfo);
}

// Threads that each load their first GIF at once all create the registries
// on first use: one must make them while the others wait (ThreadSanitizer
// reports the race otherwise).
TEST(ExtensionRegistries, ThreadsLoadingTheirFirstGIFAtOnce) {
    // A looping block and a control block: both registries are consulted.
    const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
    gif::TAnimationWriter writer;
    writer.AddPixels({rgba, 2, 1, 8});
    writer.AddPixels({rgba, 2, 1, 8});
    // The file is made before the threads start and they just read it, which leaves the registries
    // as the state they compete for.
    const std::vector<std::uint8_t> file = writer.SaveToMemory();
    constexpr int kThreads = 4;
    // The moment in which two threads can collide is short, so it is tried 20 times, each with
    // empty registries. They are freed while no thread is running, since the previous round has
    // joined all of its own.
    for (int round = 0; round < 20; ++round) {
        gif::FreeExtensionRegistries();
        std::atomic<int> ready{0};
        std::atomic<int> loaded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                // Each thread reports in and then waits for the others, so that all four begin to
                // load at nearly the same time. Without this the first could fill the registries
                // before the last had started.
                ++ready;
                while (ready < kThreads)
                    std::this_thread::yield();
                const gif::TAnimationReader reader = gif::TAnimationReader::LoadFromMemory(file.data(), file.size());
                // The loop count and the delay come out right only if both kinds of extension
                // found their class. Checking just the frame count would miss a registry seen half
                // filled.
                if (reader.FrameCount() == 2 && reader.LoopCount() == 0 && reader.Frame(1).DelayTime == 10)
                    ++loaded;
            });
        // Joining comes first, so the count is final when it is compared and no thread still uses
        // the counters when the round ends.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(loaded, kThreads) << "round " << round;
    }
}

// How long a frame shows, in hundredths, as the painters and the optimiser
// both count it: the default without a delay, the minimum below it, and the
// cap only for a synchronous painter.
TEST(FrameShowTime, DefaultMinimumAndCap) {
    struct TCase {
        std::optional<std::uint16_t> Delay;  // none: no graphic control extension
        std::int32_t Uncapped;
        std::int32_t Capped;
    };
    // No extension and a delay of 0 both give 10; a delay of 1 is raised to the minimum of 3. 1000
    // is the cap, so 1001 is the first value to differ between the two columns, and 65535 is the
    // largest delay the field can hold.
    const TCase cases[] = {
        {std::nullopt, 10, 10}, {0, 10, 10},          {1, 3, 3}, {3, 3, 3}, {4, 4, 4}, {30, 30, 30}, {1000, 1000, 1000},
        {1001, 1001, 1000},     {65535, 65535, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Delay ? std::to_string(*c.Delay) : std::string("no extension"));
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        // Without a delay no blocks are added, so the frame is measured with no control extension
        // at all, a separate path from a delay of 0.
        if (c.Delay) {
            gif::TAnimationFrameSettings settings;
            settings.DelayTime = *c.Delay;
            settings.TransparentIndex.reset();
            gif::AddAnimationBlocks(frame, false, settings);
            // Makes sure that the delay really reached a control extension. Otherwise the row for
            // 0 would pass through the default for frames that have none.
            ASSERT_NE(frame.ControlExtension(), nullptr);
        }
        EXPECT_EQ(gif::FrameShowTime(frame, false), c.Uncapped);
        EXPECT_EQ(gif::FrameShowTime(frame, true), c.Capped);
    }
}

}  // namespace
