#include "gifkit/gif/codec/LZWDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/base/Interlace.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace gif {

namespace {

constexpr std::int32_t kTableSize = 4096;
constexpr std::int32_t kLastCode = kTableSize - 1;
// Codes are at most 12 bits wide, and the first width is one more than the
// minimum code size: 11 is the largest that leaves room for a table entry.
constexpr std::int32_t kMaxCodeBits = 12;
constexpr std::int32_t kMaxMinCodeSize = kMaxCodeBits - 1;
// Pixels of the pending string. A valid string has at most 4097, and the
// chain guard keeps a corrupt one below 4099.
constexpr std::int32_t kStackSize = 8192;
// A chain through more entries than the table has must loop.
constexpr std::int32_t kMaxChain = kTableSize;
// The bit buffer: two bytes carried over from the previous sub-block, the
// data of the current one, and slack for reading four bytes at a time.
constexpr std::int32_t kCarriedBytes = 2;
constexpr std::int32_t kBitBufferSize = kCarriedBytes + 255 + 7;
// Where an entry's string was last written in the frame: none.
constexpr std::uint32_t kNoOffset = 0xFFFFFFFF;

// The state of one decoding. The table keeps, besides each entry's prefix
// and suffix, what makes strings cheap to produce: for an entry whose chain
// is well formed (every prefix an earlier entry of the current table, down
// to a literal) its length, its first pixel and where in the frame its
// pixels were written, from where they can be copied. Entries without that
// (length 0) are decoded by walking their chain onto the pixel stack, one
// entry at a time, which is also how corrupt chains are handled.
class TLZWDecoder {
public:
    // Starts a decoding; a decoder is used again for the next frame, its
    // tables as the last one left them: nothing is read from them that this
    // decoding did not write first.
    void Start(TStream& Source, const TDecoderWarning& Warn, std::uint8_t* Pixels, std::int64_t PixelCount,
               std::uint8_t Fill, std::int32_t CodeSizeByte);
    // Decodes pixels into [Out, End); answers how many it decoded, fewer
    // than the span holds when the decoding has ended.
    std::int64_t DecodeSpan(std::uint8_t* Out, std::uint8_t* End);
    // The next pixel, or a negative value when the data has ended (-1) or
    // the end-of-information code came (-2).
    std::int32_t TakePixel();
    // Where the last span's decoding got to, also when it ended by an error:
    // the pixels from here to the span's end were not decoded (a move of 16
    // may have left anything in them).
    std::uint8_t* Reached() const { return FReached; }
    // When the frame is full but its data goes on (an encoder that wrote
    // more pixels than the frame holds), skips the rest up to the terminator,
    // so that the stream is left where the next block begins.
    void SkipSurplusData() {
        if (!FDataDone)
            EndOfInformation();
    }

private:
    std::int32_t TakeCode(std::int32_t Width);
    // Reads the next sub-block into the bit buffer; false when none is to be
    // had.
    bool FetchBlock();
    std::int32_t TakeString();
    // After a clear code: resets the table and answers the first code that
    // is not a clear code, taken as a pixel (the end code ends the data).
    std::int32_t TakeAfterClear();
    // Skips the sub-blocks up to the terminator; answers -2.
    std::int32_t EndOfInformation();
    // Decodes Code by walking its chain onto the stack and defines the next
    // entry.
    void ChainString(std::int32_t Code);
    // Defines entry NextCode as the string of Previous followed by Lead, its
    // pixels written at Offset (kNoOffset: not whole anywhere), and widens
    // the codes when the table reaches the next power of two. The decoding
    // loop keeps the counters in locals and passes them in.
    [[gnu::always_inline]] void Define(std::int32_t& NextCode, std::int32_t& CodeSize, std::int32_t& GrowAt,
                                       std::int32_t Previous, std::int32_t Lead, std::uint32_t Offset);

    void Push(std::int32_t Pixel) { FStack[static_cast<std::size_t>(--FStackTop)] = static_cast<std::uint8_t>(Pixel); }
    bool StackEmpty() const { return FStackTop == kStackSize; }
    // The entry as the reset table reads: entries not defined since the last
    // clear code are prefix 0, suffix 0.
    bool Defined(std::int32_t Code) const { return Code >= FClearMarker + 2 && Code < FNextCode; }
    std::int32_t PrefixOf(std::int32_t Code) const {
        return Defined(Code) ? FPrefix[static_cast<std::size_t>(Code)] : 0;
    }
    std::int32_t SuffixOf(std::int32_t Code) const {
        return Defined(Code) ? FSuffix[static_cast<std::size_t>(Code)] : 0;
    }
    // Writes the well-formed string of Code (Length pixels) at Out. With
    // Slack, up to 16 bytes from Out may be written, the ones past the string
    // with anything.
    [[gnu::always_inline]] void WriteString(std::uint8_t* Out, std::int32_t Code, std::uint32_t Length,
                                            bool Slack) const;
    std::uint32_t OffsetOf(const std::uint8_t* At) const {
        return FUseOffsets ? static_cast<std::uint32_t>(At - FPixels) : kNoOffset;
    }

    TStream* FSource = nullptr;
    const TDecoderWarning* FWarn = nullptr;
    std::uint8_t* FPixels = nullptr;
    std::int64_t FPixelCount = 0;
    bool FUseOffsets = false;
    // The value the frame was filled with, which the pixels not decoded keep.
    std::uint8_t FFill = 0;
    std::uint8_t* FReached = nullptr;

    std::int32_t FMinCodeSize = 0;
    std::int32_t FCodeSize = 0;
    std::int32_t FClearMarker = 0;
    std::int32_t FEndMarker = 0;
    std::int32_t FNextCode = 0;
    std::int32_t FGrowAt = 0;
    std::int32_t FLeadPixel = 0;
    std::int32_t FPreviousCode = 0;

    // Where the string of the previous code was written whole, if it was.
    std::uint32_t FPrevStart = kNoOffset;
    std::uint32_t FPrevEnd = kNoOffset;

    std::int32_t FBitPos = 0;
    std::int32_t FBitEnd = 0;
    std::int32_t FBufferFill = kCarriedBytes;
    bool FDataDone = false;
    bool FTerminatorSeen = false;
    bool FStartWithClear = true;

    std::int32_t FStackTop = kStackSize;

    std::array<std::uint16_t, kTableSize> FPrefix{};
    std::array<std::uint8_t, kTableSize> FSuffix{};
    std::array<std::uint16_t, kTableSize> FLength{};
    std::array<std::uint8_t, kTableSize> FFirst{};
    std::array<std::uint32_t, kTableSize> FOffset{};
    std::array<std::uint8_t, kBitBufferSize> FBits{};
    // Pending pixels sit at [FStackTop, kStackSize), the next one first.
    std::array<std::uint8_t, kStackSize> FStack{};
};

[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* To, const std::uint8_t* From, std::uint32_t Count) {
    // Two overlapping moves cover every length in a range; source and
    // destination never overlap (each pixel of the frame is written once).
    if (Count >= 8) {
        if (Count > 16) {
            std::memcpy(To, From, Count);
            return;
        }
        std::uint64_t head, tail;
        std::memcpy(&head, From, 8);
        std::memcpy(&tail, From + Count - 8, 8);
        std::memcpy(To, &head, 8);
        std::memcpy(To + Count - 8, &tail, 8);
    } else if (Count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, From, 4);
        std::memcpy(&tail, From + Count - 4, 4);
        std::memcpy(To, &head, 4);
        std::memcpy(To + Count - 4, &tail, 4);
    } else if (Count >= 2) {
        std::uint16_t head, tail;
        std::memcpy(&head, From, 2);
        std::memcpy(&tail, From + Count - 2, 2);
        std::memcpy(To, &head, 2);
        std::memcpy(To + Count - 2, &tail, 2);
    } else {
        To[0] = From[0];
    }
}

void TLZWDecoder::Start(TStream& Source, const TDecoderWarning& Warn, std::uint8_t* Pixels, std::int64_t PixelCount,
                        std::uint8_t Fill, std::int32_t CodeSizeByte) {
    FSource = &Source;
    FWarn = &Warn;
    FPixels = Pixels;
    FPixelCount = PixelCount;
    FUseOffsets = PixelCount < kNoOffset;
    FFill = Fill;
    FReached = Pixels;
    FLeadPixel = 0;
    FPreviousCode = 0;
    FPrevStart = kNoOffset;
    FPrevEnd = kNoOffset;
    FBitPos = 0;
    FBitEnd = 0;
    FBufferFill = kCarriedBytes;
    FDataDone = false;
    FTerminatorSeen = false;
    FStartWithClear = true;
    FStackTop = kStackSize;
    FMinCodeSize = CodeSizeByte;
    FCodeSize = FMinCodeSize + 1;
    FClearMarker = 1 << FMinCodeSize;
    FEndMarker = FClearMarker + 1;
    FGrowAt = 2 * FClearMarker;
    FNextCode = FClearMarker + 2;
    for (std::int32_t code = 0; code < FClearMarker; ++code) {
        const auto at = static_cast<std::size_t>(code);
        FPrefix[at] = 0;
        FSuffix[at] = static_cast<std::uint8_t>(code);
        FLength[at] = 1;
        FFirst[at] = static_cast<std::uint8_t>(code);
        FOffset[at] = kNoOffset;
    }
    FLength[static_cast<std::size_t>(FClearMarker)] = 0;
    FLength[static_cast<std::size_t>(FEndMarker)] = 0;
}

std::int32_t TLZWDecoder::TakeCode(std::int32_t Width) {
    if (FStartWithClear) {
        FStartWithClear = false;
        return FClearMarker;
    }
    // Eager: a code that would end exactly at the end of the valid bits
    // already reads the next sub-block. Sub-blocks may be as short as one
    // byte, so a code can need several more. When the data ends, a code is
    // answered only if all its bits arrived: padding and stale bytes are no
    // pixels.
    if (FBitPos + Width >= FBitEnd) {
        do {
            if (!FetchBlock()) {
                if (FBitPos + Width <= FBitEnd)
                    break;
                return -1;
            }
        } while (FBitPos + Width > FBitEnd);
    }
    const std::uint8_t* at = FBits.data() + (FBitPos >> 3);
    const std::uint32_t word = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    const auto code = static_cast<std::int32_t>((word >> (FBitPos & 7)) & ((std::uint32_t{1} << Width) - 1));
    FBitPos += Width;
    return code;
}

bool TLZWDecoder::FetchBlock() {
    if (FDataDone) {
        if (FBitPos == FBitEnd && *FWarn)
            (*FWarn)(errors::SDecoderUnderrun);
        return false;
    }
    std::int32_t size = GetStreamByte(*FSource);
    if (size < 0)
        return false;
    // Fewer than 16 bits are ever unread here (less than one code), so the
    // last two bytes carry them all.
    FBits[0] = FBits[static_cast<std::size_t>(FBufferFill - 2)];
    FBits[1] = FBits[static_cast<std::size_t>(FBufferFill - 1)];
    if (size == 0) {
        FTerminatorSeen = true;
        FDataDone = true;
    } else {
        const std::int64_t remaining = FSource->Size() - FSource->Position();
        if (remaining < size) {
            if (*FWarn)
                (*FWarn)(errors::SPrematureEOF);
            size = static_cast<std::int32_t>(std::max<std::int64_t>(remaining, 0));
        }
        ReadExact(*FSource, FBits.data() + kCarriedBytes, size);
    }
    FBufferFill = size + kCarriedBytes;
    // The unread bits keep their place, now in the carried bytes.
    FBitPos = FBitPos - FBitEnd + 8 * kCarriedBytes;
    FBitEnd = FBufferFill * 8;
    return true;
}

std::int32_t TLZWDecoder::TakeAfterClear() {
    FCodeSize = FMinCodeSize + 1;
    FGrowAt = 2 * FClearMarker;
    FNextCode = FClearMarker + 2;
    FStackTop = kStackSize;
    FPrevStart = kNoOffset;
    std::int32_t code;
    do
        code = TakeCode(FCodeSize);
    while (code == FClearMarker);
    // An encoder may clear just before it ends (ours does when the last code
    // reached its clear limit): the end code still ends the data, rather than
    // be taken for a pixel and leave the terminator unread.
    if (code == FEndMarker)
        return EndOfInformation();
    // A negative code ends the decoding; it is not kept as a previous code.
    if (code >= 0) {
        FLeadPixel = code;
        FPreviousCode = code;
    }
    return code;
}

std::int32_t TLZWDecoder::EndOfInformation() {
    if (!FTerminatorSeen) {
        std::int32_t size = GetStreamByte(*FSource);
        while (size > 0) {
            FSource->Seek(size, soCurrent);
            size = GetStreamByte(*FSource);
        }
        // Past the terminator nothing more belongs to this frame.
        if (size == 0) {
            FTerminatorSeen = true;
            FDataDone = true;
        }
    }
    return -2;
}

inline void TLZWDecoder::Define(std::int32_t& NextCode, std::int32_t& CodeSize, std::int32_t& GrowAt,
                                std::int32_t Previous, std::int32_t Lead, std::uint32_t Offset) {
    if (NextCode > kLastCode)
        return;
    const auto at = static_cast<std::size_t>(NextCode);
    const auto previousAt = static_cast<std::size_t>(Previous);
    FPrefix[at] = static_cast<std::uint16_t>(Previous);
    FSuffix[at] = static_cast<std::uint8_t>(Lead);
    if (Previous < NextCode && FLength[previousAt] != 0) {
        FLength[at] = static_cast<std::uint16_t>(FLength[previousAt] + 1);
        FFirst[at] = FFirst[previousAt];
        FOffset[at] = Offset;
    } else {
        FLength[at] = 0;
    }
    ++NextCode;
    if (NextCode >= GrowAt && GrowAt <= kLastCode) {
        GrowAt *= 2;
        ++CodeSize;
    }
}

void TLZWDecoder::ChainString(std::int32_t Code) {
    std::int32_t code = Code;
    if (code >= FNextCode) {
        // Not defined yet: the previous string and its own first pixel.
        Push(FLeadPixel);
        code = FPreviousCode;
    }
    for (std::int32_t steps = 0; code >= FClearMarker;) {
        if (++steps > kMaxChain)
            RaiseGIFError(errors::SCircularTableEntry);
        Push(SuffixOf(code));
        const std::int32_t prefix = PrefixOf(code);
        if (prefix == code)
            RaiseGIFError(errors::SCircularTableEntry);
        code = prefix;
    }
    const std::int32_t lead = code;
    Push(lead);
    Define(FNextCode, FCodeSize, FGrowAt, FPreviousCode, lead, kNoOffset);
    FLeadPixel = lead;
    FPreviousCode = Code;
    FPrevStart = kNoOffset;
}

inline void TLZWDecoder::WriteString(std::uint8_t* Out, std::int32_t Code, std::uint32_t Length, bool Slack) const {
    const std::uint32_t offset = FOffset[static_cast<std::size_t>(Code)];
    if (offset != kNoOffset) {
        if (Slack && Length <= 16 && offset + std::int64_t{16} <= FPixelCount) {
            // One fixed move instead of a choice by length. The source string
            // lies before Out or in another row, and is read before anything
            // is written; in an interlaced frame it may be in a later row, so
            // the read is kept inside the frame.
            std::uint8_t bytes[16];
            std::memcpy(bytes, FPixels + offset, 16);
            std::memcpy(Out, bytes, 16);
        } else {
            CopyBytes(Out, FPixels + offset, Length);
        }
        return;
    }
    std::uint8_t* at = Out + Length;
    std::int32_t code = Code;
    while (code >= FClearMarker) {
        *--at = FSuffix[static_cast<std::size_t>(code)];
        code = FPrefix[static_cast<std::size_t>(code)];
    }
    *--at = static_cast<std::uint8_t>(code);
}

std::int32_t TLZWDecoder::TakeString() {
    const std::int32_t code = TakeCode(FCodeSize);
    if (code < 0)
        return code;
    if (code == FClearMarker)
        return TakeAfterClear();
    if (code == FEndMarker)
        return EndOfInformation();
    ChainString(code);
    return FStack[static_cast<std::size_t>(FStackTop++)];
}

std::int32_t TLZWDecoder::TakePixel() {
    if (!StackEmpty())
        return FStack[static_cast<std::size_t>(FStackTop++)];
    return TakeString();
}

std::int64_t TLZWDecoder::DecodeSpan(std::uint8_t* Out, std::uint8_t* const End) {
    std::uint8_t* const begin = Out;
    FReached = Out;
    // The hot state in locals, written back before anything out of line runs:
    // stores into the frame may alias any member.
    std::int32_t bitPos = FBitPos;
    std::int32_t bitEnd = FBitEnd;
    std::int32_t codeSize = FCodeSize;
    std::int32_t nextCode = FNextCode;
    std::int32_t growAt = FGrowAt;
    std::int32_t previous = FPreviousCode;
    std::int32_t leadPixel = FLeadPixel;
    std::uint32_t prevStart = FPrevStart;
    std::uint32_t prevEnd = FPrevEnd;
    const std::int32_t clearMarker = FClearMarker;
    const std::int32_t endMarker = FEndMarker;
    const auto save = [&] {
        FReached = Out;
        FBitPos = bitPos;
        FBitEnd = bitEnd;
        FCodeSize = codeSize;
        FNextCode = nextCode;
        FGrowAt = growAt;
        FPreviousCode = previous;
        FLeadPixel = leadPixel;
        FPrevStart = prevStart;
        FPrevEnd = prevEnd;
    };
    // The bytes a move of 16 may have written past the last string go back
    // to the fill when the decoding ends inside the span.
    const auto stop = [&] {
        std::memset(Out, FFill, static_cast<std::size_t>(std::min<std::ptrdiff_t>(End - Out, 15)));
        return static_cast<std::int64_t>(Out - begin);
    };
    const auto load = [&] {
        bitPos = FBitPos;
        bitEnd = FBitEnd;
        codeSize = FCodeSize;
        nextCode = FNextCode;
        growAt = FGrowAt;
        previous = FPreviousCode;
        leadPixel = FLeadPixel;
        prevStart = FPrevStart;
        prevEnd = FPrevEnd;
    };

    while (Out != End) {
        if (!StackEmpty()) {
            const auto count = static_cast<std::int32_t>(std::min<std::ptrdiff_t>(kStackSize - FStackTop, End - Out));
            std::memcpy(Out, FStack.data() + FStackTop, static_cast<std::size_t>(count));
            FStackTop += count;
            Out += count;
            continue;
        }
        // TakeCode, its common case inline; the first call (the implied
        // clear code) and every new sub-block take the long way.
        std::int32_t code;
        if (bitPos + codeSize < bitEnd) [[likely]] {
            const std::uint8_t* at = FBits.data() + (bitPos >> 3);
            const std::uint32_t word = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                       static_cast<std::uint32_t>(at[2]) << 16 |
                                       static_cast<std::uint32_t>(at[3]) << 24;
            code = static_cast<std::int32_t>((word >> (bitPos & 7)) & ((std::uint32_t{1} << codeSize) - 1));
            bitPos += codeSize;
        } else {
            save();
            code = TakeCode(codeSize);
            load();
        }
        if (code < 0) {
            save();
            return stop();
        }
        if (code == clearMarker || code == endMarker) [[unlikely]] {
            save();
            if (code == endMarker) {
                EndOfInformation();
                return stop();
            }
            const std::int32_t pixel = TakeAfterClear();
            load();
            if (pixel < 0)
                return stop();
            prevStart = OffsetOf(Out);
            prevEnd = prevStart + 1;
            *Out++ = static_cast<std::uint8_t>(pixel);
            continue;
        }

        // The string of a defined entry, or of the entry about to be defined
        // (the previous string and its first pixel), when well formed.
        const auto room = static_cast<std::size_t>(End - Out);
        std::int32_t lead;
        std::uint32_t length;
        const auto codeAt = static_cast<std::size_t>(code);
        const auto previousAt = static_cast<std::size_t>(previous);
        const bool slack = room >= 16;
        if (code < nextCode && FLength[codeAt] != 0) {
            length = FLength[codeAt];
            lead = FFirst[codeAt];
            if (length <= room)
                WriteString(Out, code, length, slack);
            else
                WriteString(FStack.data() + (FStackTop = kStackSize - static_cast<std::int32_t>(length)), code, length,
                            false);
        } else if (code == nextCode && previous < nextCode && FLength[previousAt] != 0) {
            const std::uint32_t previousLength = FLength[previousAt];
            length = previousLength + 1;
            lead = FFirst[previousAt];
            const bool fits = length <= room;
            std::uint8_t* to =
                fits ? Out : FStack.data() + (FStackTop = kStackSize - static_cast<std::int32_t>(length));
            WriteString(to, previous, previousLength, fits && slack);
            to[previousLength] = static_cast<std::uint8_t>(leadPixel);
        } else {
            save();
            ChainString(code);
            load();
            continue;
        }

        std::uint32_t offset = kNoOffset;
        if (length <= room) {
            const std::uint32_t at = OffsetOf(Out);
            // The new entry is the previous string and this string's first
            // pixel: a copy of it lies in the frame when the two were written
            // one after the other.
            if (prevStart != kNoOffset && prevEnd == at)
                offset = prevStart;
            prevStart = at;
            prevEnd = at + length;
            Out += length;
        } else {
            prevStart = kNoOffset;
        }
        Define(nextCode, codeSize, growAt, previous, lead, offset);
        leadPixel = lead;
        previous = code;
    }
    save();
    return End - begin;
}

// Decodes a frame; with FillRest, the pixels the data does not reach are set
// to Fill afterwards, on every path, errors included, so that Pixels need not
// hold anything before.
std::int64_t DecodeFrame(TStream& Source, std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                         bool Interlaced, std::uint8_t Fill, bool FillRest, const TDecoderWarning& Warn) {
    const std::int64_t pixelCount =
        Width > 0 && Height > 0 ? static_cast<std::int64_t>(Width) * static_cast<std::int64_t>(Height) : 0;
    // A decoder's tables are large: each thread keeps the last one, rather
    // than clear a new one for every frame.
    thread_local std::unique_ptr<TLZWDecoder> spare;
    std::unique_ptr<TLZWDecoder> decoder;
    const TScopeExit giveBack([&] {
        if (decoder)
            spare = std::move(decoder);
    });
    TInterlacedRows rows(Height);
    // The span being decoded: the frame, or the current row of an interlaced
    // one. None before the decoding starts, and after it ended whole.
    std::uint8_t* spanEnd = nullptr;
    const TScopeExit fillRest([&] {
        if (!FillRest || pixelCount == 0)
            return;
        if (!decoder) {
            std::memset(Pixels, Fill, static_cast<std::size_t>(pixelCount));
            return;
        }
        if (spanEnd == nullptr)
            return;
        std::uint8_t* reached = decoder->Reached();
        std::memset(reached, Fill, static_cast<std::size_t>(spanEnd - reached));
        if (Interlaced)
            while (rows.Next())
                std::memset(Pixels + static_cast<std::int64_t>(rows.Row()) * Width, Fill,
                            static_cast<std::size_t>(Width));
    });

    const std::int32_t codeSizeByte = GetStreamByte(Source);
    if (codeSizeByte < 0)
        return 0;
    // With 12 or more the first codes would already be wider than any code
    // may be, and no table entry would be left.
    if (codeSizeByte > kMaxMinCodeSize)
        RaiseGIFError(errors::SInvalidCodeSize);
    decoder = spare ? std::move(spare) : std::make_unique<TLZWDecoder>();
    decoder->Start(Source, Warn, Pixels, pixelCount, Fill, codeSizeByte);

    // The closing TakePixel runs on every path, as a finally block would, and
    // an error it raises replaces the one already passing.
    std::exception_ptr failure;
    std::int64_t decoded = 0;
    try {
        if (pixelCount == 0) {
            // Nothing to decode.
        } else if (!Interlaced) {
            spanEnd = Pixels + pixelCount;
            decoded = decoder->DecodeSpan(Pixels, spanEnd);
            if (decoded == pixelCount)
                spanEnd = nullptr;
        } else {
            for (; !rows.Done(); rows.Next()) {
                std::uint8_t* rowStart = Pixels + static_cast<std::int64_t>(rows.Row()) * Width;
                spanEnd = rowStart + Width;
                const std::int64_t row = decoder->DecodeSpan(rowStart, spanEnd);
                decoded += row;
                if (row < Width)
                    break;
            }
            if (rows.Done())
                spanEnd = nullptr;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    decoder->TakePixel();
    if (failure)
        std::rethrow_exception(failure);
    decoder->SkipSurplusData();
    return decoded;
}

}  // namespace

std::int64_t DecodeImageData(TStream& Source, std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                             bool Interlaced, const TDecoderWarning& Warn) {
    const std::uint8_t fill = Width > 0 && Height > 0 ? Pixels[0] : 0;
    return DecodeFrame(Source, Pixels, Width, Height, Interlaced, fill, false, Warn);
}

std::int64_t DecodeImageDataFilled(TStream& Source, std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                                   bool Interlaced, std::uint8_t Fill, const TDecoderWarning& Warn) {
    return DecodeFrame(Source, Pixels, Width, Height, Interlaced, Fill, true, Warn);
}

}  // namespace gif
