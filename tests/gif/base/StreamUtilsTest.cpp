/*
 * Checks the stream helpers on small in-memory streams: exact reads, single bytes and text held in
 * length-prefixed sub-blocks, followed by the bit and row size arithmetic. Streams are written
 * first and then set back to position 0, since reading goes on from where writing stopped.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/ByteStreams.h"
#include "support/ErrorOf.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/base/BitCounts.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace {

using gif::TMemoryStream;
using gif::TStringList;
using gif_test::TrickleStream;
using test_support::ErrorOf;

TEST(StreamUtils, ReadExactRaisesPrematureEndOfDataOnShortStream) {
    TMemoryStream stream;
    stream.Write("ab", 2);
    stream.SetPosition(0);
    char buffer[3];
    EXPECT_EQ(ErrorOf<gif::GIFException>([&] { gif::ReadExact(stream, buffer, 3); }), gif::errors::SPrematureEOF);
}

TEST(StreamUtils, ReadExactCollectsShortReads) {
    TrickleStream stream;
    stream.Write("GIF89a", 6);
    stream.SetPosition(0);
    char buffer[6];
    // A single read may answer fewer bytes than asked, so ReadExact has to go on until all 6 are
    // in.
    gif::ReadExact(stream, buffer, 6);
    EXPECT_EQ(std::string(buffer, 6), "GIF89a");
}

TEST(StreamUtils, GetStreamByteAnswersMinusOneAtTheEnd) {
    TMemoryStream stream;
    gif::PutStreamByte(stream, 0xFE);
    stream.SetPosition(0);
    // The answer is wider than a byte, so -1 for the end cannot be confused with a stored value
    // such as 0xFE.
    EXPECT_EQ(gif::GetStreamByte(stream), 0xFE);
    EXPECT_EQ(gif::GetStreamByte(stream), -1);
}

TEST(StreamUtils, WriteSubBlockTextSkipsEmptyLinesAndTerminates) {
    TStringList lines;
    lines.Add("abc");
    // An empty line would be written as length 0, which is the terminator, and would cut off the
    // lines after it.
    lines.Add("");
    TMemoryStream stream;
    gif::WriteSubBlockText(stream, lines);
    EXPECT_EQ(gif_test::BytesOf(stream), (std::vector<std::uint8_t>{0x03, 0x61, 0x62, 0x63, 0x00}));

    stream.SetPosition(0);
    TStringList read;
    // Reading replaces what the list held, so this line must be gone.
    read.Add("stale");
    gif::ReadSubBlockText(stream, read);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.Strings(0), "abc");
}

TEST(StreamUtils, WriteSubBlockTextCutsLinesAt255Bytes) {
    TStringList lines;
    lines.Add(std::string(256, 'x'));
    TMemoryStream stream;
    gif::WriteSubBlockText(stream, lines);
    const auto bytes = gif_test::BytesOf(stream);
    // A length is one byte, so 256 characters split into 255 and 1: two length bytes, 256 of text
    // and the terminator make 259.
    ASSERT_EQ(bytes.size(), 1u + 255 + 1 + 1 + 1);
    EXPECT_EQ(bytes[0], 0xFF);    // first sub-block: 255 bytes
    EXPECT_EQ(bytes[256], 0x01);  // second sub-block: the one byte left
    EXPECT_EQ(bytes[257], 'x');
    EXPECT_EQ(bytes[258], 0x00);  // block terminator
}

// A zero byte is text like any other: the line keeps every byte of its
// sub-block, so that it is written back as it came.
TEST(StreamUtils, ReadSubBlockTextKeepsZeroBytesAndToleratesEndOfStream) {
    TMemoryStream stream;
    // The stream ends where the next length byte would stand, which counts as the end of the text.
    const std::uint8_t data[] = {0x04, 'a', 0x00, 'b', 'c', 0x02, 'd', 'e'};  // no terminator
    stream.Write(data, sizeof data);
    stream.SetPosition(0);
    TStringList lines;
    gif::ReadSubBlockText(stream, lines);
    ASSERT_EQ(lines.Count(), 2);
    // The length is given because the plain literal would end at its zero byte.
    EXPECT_EQ(lines.Strings(0), std::string("a\0bc", 4));
    EXPECT_EQ(lines.Strings(1), "de");

    TMemoryStream written;
    gif::WriteSubBlockText(written, lines);
    EXPECT_EQ(gif_test::BytesOf(written),
              (std::vector<std::uint8_t>{0x04, 'a', 0x00, 'b', 'c', 0x02, 'd', 'e', 0x00}));  // terminator added
}

TEST(StreamUtils, ReadSubBlockTextRaisesOnCutSubBlock) {
    TMemoryStream stream;
    // The length promises 5 bytes and 2 follow. An end inside a sub-block is an error, unlike an
    // end between two.
    const std::uint8_t data[] = {0x05, 'a', 'b'};
    stream.Write(data, sizeof data);
    stream.SetPosition(0);
    TStringList lines;
    EXPECT_THROW(gif::ReadSubBlockText(stream, lines), gif::GIFException);
}

TEST(BitCounts, BitsForColors) {
    // The count is rounded up to a power of two: 4 bits hold 16 colours, so 17 need 5. One colour
    // still takes a bit, and none takes 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {16, 4}, {17, 5}, {129, 8}, {256, 8}};
    for (const auto& [count, bits] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(gif::BitsForColors(count), bits);
    }
}

TEST(BitCounts, RowBytesPadsToAlignment) {
    struct Case {
        int pixels, bits, alignment, bytes;
    };
    // Alignment is in bits and the result in bytes: 5 pixels of 24 bits are 120 bits, padded to
    // 128, so 16 bytes.
    const Case cases[] = {{5, 8, 32, 8},  {4, 8, 32, 4},  {5, 24, 32, 16}, {17, 1, 16, 4},
                          {17, 1, 32, 4}, {33, 1, 32, 8}, {0, 8, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels << "x" << c.bits << "/" << c.alignment);
        EXPECT_EQ(gif::RowBytes(c.pixels, c.bits, c.alignment), c.bytes);
    }
}

}  // namespace
