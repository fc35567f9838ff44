#include "gifkit/platform/PngImage.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

PLATFORM_DEFINE_GRAPHIC_CLASS(TPngImage, nullptr);

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The longest libpng message kept.
constexpr std::size_t kMessageSize = 256;
// The chunks passed on to libpng are capped well below libpng's default
// (the text chunks, which may inflate, never reach it).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 22;
// The zlib level pictures are written at (Z_BEST_SPEED).
constexpr int kWriteLevel = 1;
// Bytes moved to or from a stream in one call.
constexpr std::size_t kMaxStreamStep = std::size_t{1} << 30;

// The longest chunk the format allows (2^31 - 1 bytes), and the CRC after
// each chunk's data.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::int64_t kChunkCrcBytes = 4;
constexpr std::size_t kChunkHeaderBytes = 8;

// What the callbacks share with the code that called libpng. libpng reports
// errors by longjmp back to the setjmp in the functions below, which hold
// nothing with a destructor; a stream's exception is caught in the callback,
// kept here and raised again once libpng has returned.
//
// libpng sees the stream through a filter of whole chunks: each chunk's
// declared length is checked against what the stream still holds before
// libpng reads a byte of it (libpng would otherwise allocate what a text
// chunk declares), and the ancillary chunks that a picture does not use
// are skipped unread.
struct PngContext {
    TStream* stream = nullptr;
    std::exception_ptr failure;
    char message[kMessageSize] = {};
    // The header of the chunk being passed on, and how much of it libpng
    // has taken.
    std::uint8_t header[kChunkHeaderBytes] = {};
    std::size_t headerTaken = kChunkHeaderBytes;
    // Bytes of the chunk's data and CRC still to pass on.
    std::int64_t chunkLeft = 0;
};

PngContext& ContextOf(png_structp png) { return *static_cast<PngContext*>(png_get_error_ptr(png)); }

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    std::snprintf(ContextOf(png).message, kMessageSize, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The ancillary chunk that changes the picture: transparency. The others
// (text, colour spaces, times, animation) are skipped.
bool KeepsChunk(const std::uint8_t* Type) {
    const bool critical = (Type[0] & 0x20) == 0;
    return critical || std::memcmp(Type, "tRNS", 4) == 0;
}

// Reads chunk headers until one to pass on; answers the fault that stops
// the reading, or nullptr.
const char* NextChunk(PngContext& Context) {
    for (;;) {
        if (ReadStreamUpTo(*Context.stream, Context.header, kChunkHeaderBytes) !=
            static_cast<std::int32_t>(kChunkHeaderBytes))
            return messages::SPngTruncated;
        const std::uint32_t length = static_cast<std::uint32_t>(Context.header[0]) << 24 |
                                     static_cast<std::uint32_t>(Context.header[1]) << 16 |
                                     static_cast<std::uint32_t>(Context.header[2]) << 8 | Context.header[3];
        if (length > kMaxChunkLength)
            return "chunk length beyond 2^31 - 1";
        // The data must be there; a missing CRC is found when it is read,
        // so that a header cut after IDAT's length still shows its size.
        const std::int64_t left = Context.stream->Size() - Context.stream->Position();
        const std::int64_t size = std::int64_t{length} + kChunkCrcBytes;
        if (length > left)
            return messages::SPngTruncated;
        if (KeepsChunk(Context.header + 4)) {
            Context.headerTaken = 0;
            Context.chunkLeft = size;
            return nullptr;
        }
        if (size > left)
            return messages::SPngTruncated;
        Context.stream->Seek(size, soCurrent);
    }
}

// Fills Data with the filtered stream; answers the fault, or nullptr.
const char* Feed(PngContext& Context, png_bytep Data, std::size_t Length) {
    while (Length > 0) {
        if (Context.headerTaken < kChunkHeaderBytes) {
            const std::size_t step = std::min(Length, kChunkHeaderBytes - Context.headerTaken);
            std::memcpy(Data, Context.header + Context.headerTaken, step);
            Context.headerTaken += step;
            Data += step;
            Length -= step;
        } else if (Context.chunkLeft > 0) {
            const std::size_t step = std::min({Length, kMaxStreamStep, static_cast<std::size_t>(Context.chunkLeft)});
            if (ReadStreamUpTo(*Context.stream, Data, static_cast<std::int32_t>(step)) !=
                static_cast<std::int32_t>(step))
                return messages::SPngTruncated;
            Context.chunkLeft -= static_cast<std::int64_t>(step);
            Data += step;
            Length -= step;
        } else if (const char* fault = NextChunk(Context)) {
            return fault;
        }
    }
    return nullptr;
}

void OnRead(png_structp png, png_bytep data, std::size_t length) {
    PngContext& context = ContextOf(png);
    const char* fault = nullptr;
    try {
        fault = Feed(context, data, length);
    } catch (...) {
        context.failure = std::current_exception();
        fault = messages::SPngTruncated;
    }
    if (fault != nullptr)
        png_error(png, fault);
}

void OnWrite(png_structp png, png_bytep data, std::size_t length) {
    PngContext& context = ContextOf(png);
    bool complete = true;
    try {
        while (length > 0) {
            const std::size_t step = std::min(length, kMaxStreamStep);
            context.stream->WriteBuffer(data, static_cast<std::int32_t>(step));
            data += step;
            length -= step;
        }
    } catch (...) {
        context.failure = std::current_exception();
        complete = false;
    }
    if (!complete)
        png_error(png, messages::SWriteError);
}

void OnFlush(png_structp) {}

// Frees libpng's structures on every path.
struct ReadHolder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadHolder() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct WriteHolder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteHolder() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool transparency = false;
};

// The setjmp frames: plain data only, so that libpng's longjmp skips no
// destructor.
bool ReadHeader(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bitDepth = png_get_bit_depth(png, info);
    header->colorType = png_get_color_type(png, info);
    header->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

bool ReadPalette(png_structp png, png_infop info, png_colorp* palette, int* count) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (png_get_PLTE(png, info, palette, count) == 0)
        png_error(png, "palette image without PLTE chunk");
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows, std::size_t rowBytes) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row size");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool WriteAll(png_structp png, png_infop info, const TRasterImage* image, png_const_colorp palette, int paletteCount,
              png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int colorType = image->Channels == kRasterIndexed ? PNG_COLOR_TYPE_PALETTE
                          : image->Channels == kRasterRGB   ? PNG_COLOR_TYPE_RGB
                                                            : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->Width), static_cast<png_uint_32>(image->Height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, paletteCount);
    // The pictures written are a GIF's (its frames, or frames composed):
    // flat runs of few colours, which deflate finds as they are. Row
    // filters only blur those runs and cost a pass per filter. At the
    // fastest level, unfiltered, such files are written about three times
    // sooner than at the defaults, and come out somewhat larger (7% on the
    // test corpus, two thirds on the bundled sample animation).
    png_set_compression_level(png, kWriteLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

[[noreturn]] void RaiseRead(const PngContext& context) {
    if (context.failure)
        std::rethrow_exception(context.failure);
    if (std::strcmp(context.message, messages::SPngTruncated) == 0)
        throw EInvalidGraphic(messages::SPngTruncated);
    throw EInvalidGraphic(Format(messages::SPngInvalid, context.message));
}

std::vector<png_bytep> RowPointers(std::vector<std::uint8_t>& pixels, std::size_t rowBytes, std::int32_t height) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * rowBytes;
    return rows;
}

// Samples a pixel of the colour type holds.
std::uint64_t SamplesOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

TRasterImage ReadPng(TStream& Stream) {
    const std::int64_t available = Stream.Size() - Stream.Position();
    std::uint8_t signature[sizeof kPngSignature] = {};
    if (ReadStreamUpTo(Stream, signature, sizeof signature) != static_cast<std::int32_t>(sizeof signature) ||
        !std::equal(std::begin(signature), std::end(signature), std::begin(kPngSignature)))
        throw EInvalidGraphic(messages::SPngBadSignature);

    PngContext context;
    context.stream = &Stream;
    ReadHolder holder;
    holder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (holder.png == nullptr || (holder.info = png_create_info_struct(holder.png)) == nullptr)
        throw EOutOfMemory(messages::SOutOfMemory);
    png_set_read_fn(holder.png, &context, OnRead);
    png_set_sig_bytes(holder.png, sizeof kPngSignature);
    png_set_user_limits(holder.png, static_cast<png_uint_32>(kMaxDibDimension),
                        static_cast<png_uint_32>(kMaxDibDimension));
    png_set_chunk_malloc_max(holder.png, kMaxChunkBytes);
    // A bad CRC in an ancillary chunk drops the chunk, as most viewers do; a
    // bad CRC in a critical chunk stays an error.
    png_set_crc_action(holder.png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);

    PngHeader header;
    if (!ReadHeader(holder.png, holder.info, &header))
        RaiseRead(context);
    RequireDeclaredSize(header.width, header.height);
    if (!RasterSizeAllowed(header.width, header.height))
        throw EInvalidGraphic(messages::SPngTooLarge);
    // The filtered rows as stored (a filter byte each); interlaced images
    // store a little more.
    const std::uint64_t stored =
        (std::uint64_t{header.width} * SamplesOf(header.colorType) * static_cast<std::uint64_t>(header.bitDepth) + 7) /
            8 * header.height +
        header.height;
    if (stored > static_cast<std::uint64_t>(available) * kMaxDeflateRatio)
        throw EInvalidGraphic(messages::SPngTooLargeForData);

    TRasterImage image;
    image.Width = static_cast<std::int32_t>(header.width);
    image.Height = static_cast<std::int32_t>(header.height);
    const bool palette = header.colorType == PNG_COLOR_TYPE_PALETTE;
    if (palette && !header.transparency) {
        png_colorp entries = nullptr;
        int count = 0;
        if (!ReadPalette(holder.png, holder.info, &entries, &count))
            RaiseRead(context);
        for (int i = 0; i < count; ++i)
            image.Palette.push_back({entries[i].blue, entries[i].green, entries[i].red, 0});
        image.Channels = kRasterIndexed;
        png_set_packing(holder.png);
    } else {
        const bool alpha = header.transparency || (header.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        image.Channels = alpha ? kRasterRGBA : kRasterRGB;
        if (palette)
            png_set_palette_to_rgb(holder.png);
        if (header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(holder.png);
        if (header.transparency)
            png_set_tRNS_to_alpha(holder.png);
        if ((header.colorType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(holder.png);
    }
    // The high byte of each sample, as Pillow and most viewers keep it.
    if (header.bitDepth == 16)
        png_set_strip_16(holder.png);
    png_set_interlace_handling(holder.png);

    image.Pixels.resize(image.RowBytes() * static_cast<std::size_t>(image.Height));
    std::vector<png_bytep> rows = RowPointers(image.Pixels, image.RowBytes(), image.Height);
    if (!ReadRows(holder.png, holder.info, rows.data(), image.RowBytes()))
        RaiseRead(context);
    if (image.Channels == kRasterIndexed) {
        // An index beyond the palette is black, as libpng's own expansion does.
        const std::uint8_t highest =
            image.Pixels.empty() ? 0 : *std::max_element(image.Pixels.begin(), image.Pixels.end());
        if (image.Palette.size() <= highest)
            image.Palette.resize(std::size_t{highest} + 1);
    }
    return image;
}

void WritePng(const TRasterImage& Image, TStream& Stream) {
    PngContext context;
    context.stream = &Stream;
    WriteHolder holder;
    holder.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (holder.png == nullptr || (holder.info = png_create_info_struct(holder.png)) == nullptr)
        throw EOutOfMemory(messages::SOutOfMemory);
    png_set_write_fn(holder.png, &context, OnWrite, OnFlush);

    std::vector<png_color> palette;
    for (const TRGBQuad& q : Image.Palette)
        palette.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    // libpng reads the rows without changing them.
    std::vector<std::uint8_t>& pixels = const_cast<std::vector<std::uint8_t>&>(Image.Pixels);
    std::vector<png_bytep> rows = RowPointers(pixels, Image.RowBytes(), Image.Height);
    if (!WriteAll(holder.png, holder.info, &Image, palette.data(), static_cast<int>(palette.size()), rows.data())) {
        if (context.failure)
            std::rethrow_exception(context.failure);
        throw EInvalidGraphic(Format(messages::SPngWriteFailed, context.message));
    }
}

}  // namespace

TPngImage::TPngImage() = default;
TPngImage::~TPngImage() = default;

void TPngImage::SetImage(TRasterImage Value) {
    FImage = std::move(Value);
    FBitmap.reset();
    Changed(this);
}

void TPngImage::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (Source == nullptr) {
        SetImage({});
        return;
    }
    if (auto* other = dynamic_cast<TPngImage*>(Source)) {
        SetImage(other->FImage);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        SetImage(BitmapToRaster(*bitmap));
        return;
    }
    TGraphic::Assign(Source);
}

void TPngImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        RasterToBitmap(FImage, *bitmap);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TPngImage::Draw(TCanvas& ACanvas, const TRect& Rect) { DrawRasterImage(FImage, FBitmap, ACanvas, Rect); }

void TPngImage::SetHeight(std::int32_t) { throw EInvalidGraphicOperation(messages::SPngResize); }

void TPngImage::SetWidth(std::int32_t) { throw EInvalidGraphicOperation(messages::SPngResize); }

void TPngImage::LoadFromStream(TStream& Stream) { SetImage(ReadPng(Stream)); }

void TPngImage::SaveToStream(TStream& Stream) {
    if (FImage.Empty())
        throw EInvalidGraphicOperation(messages::SPngEmpty);
    WritePng(FImage, Stream);
}

void TPngImage::LoadFromClipboardFormat(std::uint16_t, THandle, HPALETTE) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

void TPngImage::SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

}  // namespace platform
