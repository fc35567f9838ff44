/*
 * Builds, takes apart and cross-checks GIF image data for the codec tests. PackCodes and SubBlocks
 * turn a list of codes into framed bytes, and ReadCodeStream goes the other way, throwing on
 * malformed data. EncodeFrame runs the library's own encoder; MakeGif can wrap such image data
 * into a whole file for GiflibDecode, while GiflibEncode makes a file from pixels with giflib, so
 * that each side can be held against the other. Pixel input comes from seeded generators and is
 * the same on each run.
 */
#include "CodecTestSupport.h"

#include <gif_lib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <stdexcept>

#include "gifkit/gif/base/Interlace.h"

namespace codectest {

// Characters that are not hex digits separate bytes, but the two digits of a byte must touch: "4C
// 01" gives two bytes and "4 C" throws.
Bytes Hex(const std::string& Text) {
    Bytes out;
    // Holds the first digit of a pair, or -1 when none is waiting; 0 would not do, as it is a
    // valid digit.
    int high = -1;
    for (const char c : Text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            if (high >= 0)
                throw std::invalid_argument("odd hex digit count in: " + Text);
            continue;
        }
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd hex digit count in: " + Text);
    return out;
}

// Upper-case pairs with one space between them, a form that Hex reads back to the same bytes.
std::string ToHex(const Bytes& Data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : Data) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Copies the whole stream from its start, whatever its current position.
Bytes ContentsOf(gif::TMemoryStream& Stream) { return Bytes(Stream.Memory(), Stream.Memory() + Stream.Size()); }

// Imitates a medium that fills up: with a limit of 10 and 8 bytes held, a write of 5 stores 2 and
// answers 2, and the next one answers 0.
std::int32_t TLimitedStream::Write(const void* Buffer, std::int32_t Count) {
    const std::int64_t room = std::max<std::int64_t>(0, FLimit - Size());
    const auto accepted = static_cast<std::int32_t>(std::min<std::int64_t>(room, Count));
    return accepted > 0 ? gif::TMemoryStream::Write(Buffer, accepted) : 0;
}

Bytes EncodeFrame(gif::TGIFCompressionKind Kind, std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height,
                  bool Interlaced, const std::uint8_t* Pixels, std::int32_t ColorLimit) {
    gif::TMemoryStream stream;
    gif::CreateEncoder(Kind)->Encode(stream, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorLimit);
    return ContentsOf(stream);
}

// Codes are packed lowest bit first, so 4, 1, 5 at 3 bits each give 0x4C 0x01, the last byte
// padded with zeros. A code must fit its width: nothing masks it, and extra bits would run into
// the next code.
Bytes PackCodes(const std::vector<TCode>& Codes) {
    Bytes out;
    std::uint64_t bits = 0;
    int count = 0;
    for (const TCode& code : Codes) {
        bits |= static_cast<std::uint64_t>(code.Code) << count;
        count += code.Width;
        // Whole bytes leave at once, so at most 7 bits wait when the next code is added.
        for (; count >= 8; count -= 8, bits >>= 8)
            out.push_back(static_cast<std::uint8_t>(bits));
    }
    if (count > 0)
        out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

// A length byte holds at most 255, so 300 bytes become blocks of 255 and 45 and then the
// terminator. An empty code stream gives the terminator alone.
Bytes SubBlocks(const Bytes& CodeStream) {
    Bytes out;
    for (std::size_t at = 0; at < CodeStream.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, CodeStream.size() - at);
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), CodeStream.begin() + static_cast<std::ptrdiff_t>(at),
                   CodeStream.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0);
    return out;
}

// Reads image data back into codes with the width each was stored at, clear and end codes
// included. It is strict on purpose: any departure from the expected layout throws, so a faulty
// encoder cannot pass unnoticed.
std::vector<TCode> ReadCodeStream(const Bytes& ImageData) {
    if (ImageData.empty())
        throw std::invalid_argument("no code size byte");
    const int minCodeSize = ImageData[0];
    // The sub-blocks are joined before decoding because a code may begin in one and end in the
    // next.
    Bytes data;
    std::size_t at = 1;
    for (;;) {
        if (at >= ImageData.size())
            throw std::invalid_argument("image data without terminator");
        const std::size_t size = ImageData[at++];
        if (size == 0)
            break;
        if (at + size > ImageData.size())
            throw std::invalid_argument("sub-block runs past the data");
        data.insert(data.end(), ImageData.begin() + static_cast<std::ptrdiff_t>(at),
                    ImageData.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    if (at != ImageData.size())
        throw std::invalid_argument("bytes after the terminator");

    // For a code size of 2, the colours are 0 to 3, clear is 4, end is 5, the first free code is 6
    // and codes start 3 bits wide.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    int width = minCodeSize + 1;
    int next = clear + 2;
    bool first = true;  // the first code after a clear code defines nothing
    std::vector<TCode> codes;
    std::size_t bit = 0;
    for (;;) {
        if (bit + static_cast<std::size_t>(width) > data.size() * 8)
            throw std::invalid_argument("code stream ends without end-of-information code");
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back({code, width});
        if (code == end)
            break;
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        // A code equal to next is allowed: it is the entry being defined by this very code, as in
        // a run of one colour. Right after a clear code there is no previous string, so only a
        // plain colour can come.
        if (code > next || (first && code >= clear))
            throw std::invalid_argument("code " + std::to_string(code) + " is not defined yet");
        // The table is full at 4096 entries; from there nothing is added and the width stays at 12
        // until a clear code.
        if (!first && next < 4096)
            ++next;
        first = false;
        // The width grows as soon as the next entry no longer fits: with 3-bit codes, once next
        // reaches 8 the following code has 4 bits.
        if (next == (1 << width) && width < 12)
            ++width;
    }
    // Only the zero bits that pad the last byte may follow the end code.
    if (data.size() * 8 - bit >= 8)
        throw std::invalid_argument("whole bytes after the end code");
    for (; bit < data.size() * 8; ++bit)
        if ((data[bit / 8] >> (bit % 8)) & 1)
            throw std::invalid_argument("non-zero bits after the end code");
    return codes;
}

// Lists the rows in the order an interlaced file stores them, which GiflibEncode needs for
// writing.
std::vector<std::int32_t> InterlacedRows(std::int32_t Height) {
    std::vector<std::int32_t> rows;
    for (gif::TInterlacedRows order(Height); !order.Done(); order.Next())
        rows.push_back(order.Row());
    return rows;
}

Bytes MakeGif(std::int32_t BitsPerPixel, std::int32_t Width, std::int32_t Height, bool Interlaced,
              const Bytes& ImageData) {
    const auto lo = [](std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const auto hi = [](std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    // A global table has at least two entries, so 0 bits per pixel is treated as 1.
    const std::int32_t tableBits = std::max(BitsPerPixel, 1);
    Bytes gif = {
        'G',
        'I',
        'F',
        '8',
        '9',
        'a',  // signature and version
        lo(Width),
        hi(Width),
        lo(Height),
        hi(Height),                                                // logical screen size
        static_cast<std::uint8_t>(0x80 | 0x70 | (tableBits - 1)),  // global table, 8-bit colour, size code
        0x00,                                                      // background colour index
        0x00,                                                      // pixel ratio byte: none given
    };
    const std::int32_t entries = 1 << tableBits;
    for (std::int32_t i = 0; i < entries; ++i) {
        // Spreads the entries evenly from black to white: for 2 bits they are 0, 85, 170 and 255.
        const auto grey = static_cast<std::uint8_t>(i * 255 / std::max(1, entries - 1));
        gif.insert(gif.end(), {grey, grey, grey});
    }
    gif.insert(gif.end(), {
                              0x2C,                                                 // image separator
                              0x00, 0x00, 0x00, 0x00,                               // left, top
                              lo(Width), hi(Width), lo(Height), hi(Height),         // frame size
                              static_cast<std::uint8_t>(Interlaced ? 0x40 : 0x00),  // no local table; interlace flag
                          });
    // ImageData must bring its own code size byte and terminator, since only the trailer is added
    // after it.
    gif.insert(gif.end(), ImageData.begin(), ImageData.end());
    gif.push_back(0x3B);  // trailer
    return gif;
}

namespace {

// Read position over bytes it does not own; they must outlive the giflib handle that refers to it.
struct TMemoryReader {
    const Bytes* Data;
    std::size_t At;
};

int ReadFromMemory(GifFileType* File, GifByteType* Buffer, int Count) {
    auto* reader = static_cast<TMemoryReader*>(File->UserData);
    // Near the end fewer bytes are answered than asked, and finally 0, which tells giflib that the
    // data has run out.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Count), reader->Data->size() - reader->At);
    std::memcpy(Buffer, reader->Data->data() + reader->At, n);
    reader->At += n;
    return static_cast<int>(n);
}

// UserData is the vector handed to EGifOpen, so the file grows there as giflib writes.
int WriteToMemory(GifFileType* File, const GifByteType* Buffer, int Count) {
    auto* out = static_cast<Bytes*>(File->UserData);
    out->insert(out->end(), Buffer, Buffer + Count);
    return Count;
}

}  // namespace

// Failures come back as giflib's message in Error instead of an exception, so a test can expect
// them.
TGiflibResult GiflibDecode(const Bytes& Gif) {
    TGiflibResult result;
    TMemoryReader reader{&Gif, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&reader, ReadFromMemory, &error);
    if (file == nullptr) {
        result.Error = GifErrorString(error);
        return result;
    }
    if (DGifSlurp(file) != GIF_OK) {
        result.Error = GifErrorString(file->Error);
    } else {
        result.Ok = true;
        for (int i = 0; i < file->ImageCount; ++i) {
            const SavedImage& image = file->SavedImages[i];
            TGiflibFrame frame;
            frame.Width = image.ImageDesc.Width;
            frame.Height = image.ImageDesc.Height;
            const std::size_t size = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
            // The pixels are copied out, one byte each, because closing the file frees giflib's
            // own images.
            frame.Pixels.assign(image.RasterBits, image.RasterBits + size);
            result.Frames.push_back(std::move(frame));
        }
    }
    // Runs after a failed DGifSlurp as well, since the handle is open by then and has to be
    // released.
    DGifCloseFile(file, &error);
    return result;
}

Bytes GiflibEncode(std::int32_t BitsPerPixel, std::int32_t Width, std::int32_t Height, bool Interlaced,
                   const Bytes& Pixels) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, WriteToMemory, &error);
    if (file == nullptr)
        throw std::runtime_error(GifErrorString(error));
    const int entries = 1 << BitsPerPixel;
    std::vector<GifColorType> colors(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colors[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i),
                                               static_cast<GifByteType>(i)};
    // giflib accepts only a power of two as the number of colours, which the shift above ensures.
    ColorMapObject* map = GifMakeMapObject(entries, colors.data());
    bool ok = EGifPutScreenDesc(file, Width, Height, BitsPerPixel, 0, map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, Width, Height, Interlaced, nullptr) == GIF_OK;
    if (ok) {
        // EGifPutLine stores lines in the order they arrive, so for an interlaced frame the rows
        // must be handed over already reordered.
        std::vector<std::int32_t> order;
        if (Interlaced) {
            order = InterlacedRows(Height);
        } else {
            for (std::int32_t row = 0; row < Height; ++row)
                order.push_back(row);
        }
        for (const std::int32_t row : order) {
            // EGifPutLine takes a non-const pointer, hence the cast.
            auto* line = const_cast<GifPixelType*>(Pixels.data() + static_cast<std::size_t>(row) * Width);
            if (EGifPutLine(file, line, Width) != GIF_OK) {
                ok = false;
                break;
            }
        }
    }
    // The screen descriptor call made its own copy of the map, so this one is freed here whether
    // or not the encoding worked.
    GifFreeMapObject(map);
    // Closing writes the trailer, so the output is complete only now and its result counts too. It
    // comes before the throw so that the handle is released on failure.
    const int closeResult = EGifCloseFile(file, &error);
    if (!ok || closeResult != GIF_OK)
        throw std::runtime_error("giflib could not encode the frame");
    return out;
}

// The same seed repeats the same pixels. Colors must be from 1 to 256, so that the range is valid
// and each index fits a byte.
Bytes RandomPixels(std::size_t Count, std::int32_t Colors, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::uniform_int_distribution<std::int32_t> color(0, Colors - 1);
    Bytes pixels(Count);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(color(random));
    return pixels;
}

// Pixels in runs of 1 to MaxRun, the last one cut at Count. Two neighbouring runs may draw the
// same colour, so an unbroken stretch can be longer than MaxRun.
Bytes RunPixels(std::size_t Count, std::int32_t Colors, std::int32_t MaxRun, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::uniform_int_distribution<std::int32_t> color(0, Colors - 1);
    std::uniform_int_distribution<std::int32_t> length(1, MaxRun);
    Bytes pixels;
    pixels.reserve(Count);
    while (pixels.size() < Count) {
        const auto value = static_cast<std::uint8_t>(color(random));
        for (std::int32_t n = length(random); n > 0 && pixels.size() < Count; --n)
            pixels.push_back(value);
    }
    return pixels;
}

}  // namespace codectest
