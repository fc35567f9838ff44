/*
 * Drives TGIFWriter over in-memory streams and compares what arrives with sub-blocks built by
 * hand, each a length byte and then 1 to 255 data bytes. A full block reaches the destination at
 * once and a partly filled one when the writer is destroyed, so the tests of the output keep the
 * writer in an inner scope and read the destination after that scope closes. Refused operations
 * and a destination that fills up are checked through the exceptions they raise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "CodecTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/GIFWriter.h"
#include "support/ErrorOf.h"

namespace {

using codectest::Bytes;
using codectest::ContentsOf;
using codectest::Hex;
using test_support::ErrorOf;

// The values wrap after 255, so in 300 bytes the one at index 256 is 0 again; a byte lost or
// doubled at a block cut shifts the rest and shows in the comparison.
Bytes Counting(std::size_t Count) {
    Bytes data(Count);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    return data;
}

// Both the bare stream and the writer refuse everything but writing, with the
// platform's general error rather than the library's.
TEST(TGIFStream, RefusesReadWriteAndSeek) {
    gif::TMemoryStream destination;
    gif::TGIFStream bare(destination);
    auto writer = std::make_unique<gif::TGIFWriter>(destination);
    std::uint8_t byte = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"bare Read", [&] { bare.Read(&byte, 1); }},
        {"bare Write", [&] { bare.Write(&byte, 1); }},
        {"bare Seek", [&] { bare.Seek(0, gif::soBeginning); }},
        {"writer Read", [&] { writer->Read(&byte, 1); }},
        {"writer Seek", [&] { writer->Seek(0, gif::soCurrent); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // The first handler that matches runs, so the library's own type comes before
        // gif::Exception; a library error then cannot pass for the general one.
        try {
            operation();
            ADD_FAILURE() << "no exception";
        } catch (const gif::GIFException&) {
            ADD_FAILURE() << "raised the library's error";
        } catch (const gif::Exception& e) {
            EXPECT_STREQ(e.what(), gif::errors::SInvalidStreamOperation);
        }
    }
    // Destruction is the last moment at which a waiting block could go out, so the size is read
    // only after it; refused calls must not leave even a length byte.
    writer.reset();
    EXPECT_EQ(destination.Size(), 0);
}

TEST(TGIFWriter, WritesAFullBlockAtOnceAndNothingMoreOnDestruction) {
    gif::TMemoryStream destination;
    const Bytes data = Counting(255);
    {
        gif::TGIFWriter writer(destination);
        for (const std::uint8_t b : data)
            writer.PutByte(b);
        // The 255th byte filled the block, which went out straight away.
        ASSERT_EQ(destination.Size(), 256);
    }
    Bytes expected = {0xFF};  // length byte 255
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(ContentsOf(destination), expected);
}

TEST(TGIFWriter, DestructorWritesThePartlyFilledBlock) {
    gif::TMemoryStream destination;
    {
        gif::TGIFWriter writer(destination);
        writer.PutByte(0xAB);
        writer.PutWord(0x44332211);
        EXPECT_EQ(destination.Size(), 0);
    }
    EXPECT_EQ(ContentsOf(destination), Hex("05 AB 11 22 33 44"));  // length 5: AB, then the word low byte first
}

TEST(TGIFWriter, WordsAcrossTheBlockBoundaryAreCutThere) {
    gif::TMemoryStream destination;
    {
        gif::TGIFWriter writer(destination);
        for (int i = 0; i < 253; ++i)
            writer.PutByte(0x00);
        writer.PutWord(0xDDCCBBAA);  // AA BB end the block, CC DD start the next
    }
    const Bytes written = ContentsOf(destination);
    ASSERT_EQ(written.size(), 256u + 3u);
    EXPECT_EQ(written[0], 0xFF);
    // Index 254 lies past the length byte and the 253 zeros, so the slice starts with the word's
    // first byte.
    EXPECT_EQ(Bytes(written.begin() + 254, written.end()), Hex("AA BB 02 CC DD"));
}

// A multi-byte Write that crosses a block boundary keeps the bytes after the
// boundary, and an empty Write leaves no empty sub-block (which would read as
// a terminator).
TEST(TGIFWriter, WriteCutsAnyLengthIntoSubBlocks) {
    struct TCase {
        std::size_t Size;
        std::vector<std::size_t> Blocks;
    };
    for (const TCase& c : {TCase{0, {}}, TCase{1, {1}}, TCase{300, {255, 45}}, TCase{510, {255, 255}}}) {
        SCOPED_TRACE(c.Size);
        gif::TMemoryStream destination;
        const Bytes data = Counting(c.Size);
        {
            gif::TGIFWriter writer(destination);
            // Checked while the writer still lives: the answer counts the bytes accepted, not
            // those that have reached the destination.
            EXPECT_EQ(writer.Write(data.data(), static_cast<std::int32_t>(data.size())),
                      static_cast<std::int32_t>(c.Size));
        }
        Bytes expected;
        std::size_t at = 0;
        // For 300 bytes this gives FF and bytes 0 to 254, then 2D (45) and bytes 255 to 299.
        for (const std::size_t block : c.Blocks) {
            expected.push_back(static_cast<std::uint8_t>(block));
            expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + block));
            at += block;
        }
        EXPECT_EQ(ContentsOf(destination), expected);
    }
}

TEST(TGIFWriter, FlushBlockUsesTheCheckedWrite) {
    codectest::TLimitedStream destination(100);
    gif::TGIFWriter writer(destination);
    // One byte short of a full block, so nothing is written yet; the next PutByte sends 256 bytes
    // to a stream that takes 100.
    for (int i = 0; i < 254; ++i)
        writer.PutByte(0x11);
    EXPECT_EQ(ErrorOf<gif::EWriteError>([&] { writer.PutByte(0x11); }), platform::messages::SWriteError);
}

}  // namespace
