/*
 * Decodes and encodes JPEG data through libjpeg and keeps the result as one RGB raster that
 * drawing, assigning and saving share. ReadJpeg checks the signature and the declared size before
 * it allocates pixels, then runs ReadHeader and ReadRows; SaveToStream runs WriteRows over the
 * held pixels. Small callbacks join libjpeg's buffers to a TStream. A stream's exception is stored
 * in an exception_ptr, the callback longjmps out of the C code, and Raise throws once control is
 * back in C++. New pixels enter through SetImage, which converts them to RGB and reports the
 * change.
 */
#include "gifkit/platform/JpegImage.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <exception>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

PLATFORM_DEFINE_GRAPHIC_CLASS(TJpegImage, nullptr);

namespace {

// Bytes moved to or from the stream in one call.
constexpr std::size_t kBufferSize = 4096;
constexpr std::uint8_t kJpegSignature[3] = {0xFF, 0xD8, 0xFF};

// libjpeg reports errors through error_exit, which must not return: it
// longjmps back to the setjmp in the functions below, which hold nothing
// with a destructor. What went wrong is kept here for the caller to raise.
struct ErrorManager {
    // Must stay the first member: cinfo->err points here, and ErrorsOf casts that pointer back to
    // the whole ErrorManager. The same rule holds for pub in Source and Destination.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set before error_exit for the errors we raise ourselves.
    const char* reason;
};

struct Source {
    jpeg_source_mgr pub;
    jpeg_progress_mgr progress;
    TStream* stream;
    std::exception_ptr* failure;
    JOCTET buffer[kBufferSize];
};

struct Destination {
    jpeg_destination_mgr pub;
    TStream* stream;
    std::exception_ptr* failure;
    JOCTET buffer[kBufferSize];
};

ErrorManager& ErrorsOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorManager*>(cinfo->err); }

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    ErrorManager& errors = ErrorsOf(cinfo);
    (*cinfo->err->format_message)(cinfo, errors.message);
    std::longjmp(errors.jump, 1);
}

[[noreturn]] void Fail(j_common_ptr cinfo, const char* reason) {
    ErrorsOf(cinfo).reason = reason;
    OnErrorExit(cinfo);
}

// Warnings (corrupt but readable data) are passed over, as other readers do.
void OnOutputMessage(j_common_ptr) {}

void OnInitSource(j_decompress_ptr) {}
void OnTermSource(j_decompress_ptr) {}

boolean OnFillInputBuffer(j_decompress_ptr cinfo) {
    Source& source = *reinterpret_cast<Source*>(cinfo->src);
    std::int32_t read = 0;
    // An exception must not travel through libjpeg's C frames, so it is stored and read stays 0.
    // The jump comes after the handler has ended, since a longjmp out of a catch block would skip
    // its cleanup.
    try {
        read = source.stream->Read(source.buffer, static_cast<std::int32_t>(kBufferSize));
    } catch (...) {
        *source.failure = std::current_exception();
    }
    if (read <= 0)
        Fail(reinterpret_cast<j_common_ptr>(cinfo), messages::SJpegTruncated);
    source.pub.next_input_byte = source.buffer;
    source.pub.bytes_in_buffer = static_cast<std::size_t>(read);
    return TRUE;
}

// Skips by draining the buffer and refilling it. With 100 bytes buffered and a count of 5000, it
// drops 100, then 4096, then 804, if the refills are full. A skip past the end of the stream ends
// in the truncation error from OnFillInputBuffer.
void OnSkipInputData(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr& source = *cinfo->src;
    while (count > 0) {
        if (source.bytes_in_buffer == 0)
            OnFillInputBuffer(cinfo);
        const std::size_t step = std::min(source.bytes_in_buffer, static_cast<std::size_t>(count));
        source.next_input_byte += step;
        source.bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

// libjpeg calls this as it works through the data, so the scan count is checked during decoding:
// scan 1000 passes and scan 1001 fails. The is_decompressor test has to come before the cast.
void OnProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        Fail(cinfo, messages::SJpegTooManyScans);
}

void OnInitDestination(j_compress_ptr cinfo) {
    Destination& destination = *reinterpret_cast<Destination*>(cinfo->dest);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = kBufferSize;
}

void Flush(j_compress_ptr cinfo, std::size_t count) {
    Destination& destination = *reinterpret_cast<Destination*>(cinfo->dest);
    bool written = true;
    try {
        destination.stream->WriteBuffer(destination.buffer, static_cast<std::int32_t>(count));
    } catch (...) {
        *destination.failure = std::current_exception();
        written = false;
    }
    if (!written)
        Fail(reinterpret_cast<j_common_ptr>(cinfo), messages::SWriteError);
    destination.pub.next_output_byte = destination.buffer;
    destination.pub.free_in_buffer = kBufferSize;
}

boolean OnEmptyOutputBuffer(j_compress_ptr cinfo) {
    Flush(cinfo, kBufferSize);
    return TRUE;
}

// Writes the last, partly filled buffer: with 1000 bytes free, 3096 go out.
void OnTermDestination(j_compress_ptr cinfo) { Flush(cinfo, kBufferSize - cinfo->dest->free_in_buffer); }

// jpeg_std_error fills in the whole table, so our two handlers must be set after it. Its own
// error_exit would end the process.
void InitErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnErrorExit;
    errors.pub.output_message = OnOutputMessage;
    errors.message[0] = '\0';
    errors.reason = nullptr;
}

// Frees libjpeg's objects on every path.
struct DecompressHolder {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~DecompressHolder() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

struct CompressHolder {
    jpeg_compress_struct cinfo{};
    bool created = false;
    ~CompressHolder() {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

// The setjmp frames: plain data only.
bool ReadHeader(DecompressHolder* holder, ErrorManager* errors, Source* source) {
    // A failure below comes back here as a second return from setjmp, with value 1. Each of these
    // functions sets the jump anew, since a longjmp into a function that has already returned is
    // undefined.
    if (setjmp(errors->jump))
        return false;
    // Creating clears the struct except for err and client_data, so err is set before the call,
    // and src and progress after it.
    jpeg_create_decompress(&holder->cinfo);
    holder->created = true;
    holder->cinfo.src = &source->pub;
    holder->cinfo.progress = &source->progress;
    jpeg_read_header(&holder->cinfo, TRUE);
    return true;
}

bool ReadRows(jpeg_decompress_struct* cinfo, ErrorManager* errors, JSAMPROW* rows, JDIMENSION height) {
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(cinfo);
    // The row pointers were laid out for image_width * 3 bytes and height rows, so a larger output
    // would be written outside them. A mismatch is refused before the first row is read.
    if (cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components) != cinfo->image_width * 3 ||
        cinfo->output_height != height)
        Fail(reinterpret_cast<j_common_ptr>(cinfo), "unexpected output size");
    while (cinfo->output_scanline < cinfo->output_height)
        jpeg_read_scanlines(cinfo, rows + cinfo->output_scanline, cinfo->output_height - cinfo->output_scanline);
    // Reads on to the end marker, so bytes_in_buffer afterwards counts just what lies beyond the
    // image.
    jpeg_finish_decompress(cinfo);
    return true;
}

bool WriteRows(CompressHolder* holder, ErrorManager* errors, Destination* destination, const TRasterImage* image,
               std::int32_t quality, JSAMPROW* rows) {
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(&holder->cinfo);
    holder->created = true;
    jpeg_compress_struct& cinfo = holder->cinfo;
    cinfo.dest = &destination->pub;
    cinfo.image_width = static_cast<JDIMENSION>(image->Width);
    cinfo.image_height = static_cast<JDIMENSION>(image->Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and also reset the quality, so the colour space is set
    // before this call and the quality after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    return true;
}

// Turns a failed run into an exception, most exact cause first: the stream's own exception with
// its type intact, then our reason, then libjpeg's message put into format.
[[noreturn]] void Raise(const ErrorManager& errors, const std::exception_ptr& failure, const char* format) {
    if (failure)
        std::rethrow_exception(failure);
    if (errors.reason != nullptr)
        throw EInvalidGraphic(errors.reason);
    throw EInvalidGraphic(Format(format, errors.message));
}

// Points into pixels without copying: rows of 12 bytes start at offsets 0, 12 and 24. The vector
// must not be resized while the pointers are in use.
std::vector<JSAMPROW> RowPointers(std::vector<std::uint8_t>& pixels, std::size_t rowBytes, std::int32_t height) {
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * rowBytes;
    return rows;
}

TRasterImage ReadJpeg(TStream& Stream) {
    std::uint8_t signature[sizeof kJpegSignature] = {};
    const std::int64_t start = Stream.Position();
    const std::int64_t available = Stream.Size() - start;
    if (ReadStreamUpTo(Stream, signature, sizeof signature) != static_cast<std::int32_t>(sizeof signature) ||
        !std::equal(std::begin(signature), std::end(signature), std::begin(kJpegSignature)))
        throw EInvalidGraphic(messages::SJpegBadSignature);
    Stream.SetPosition(start);

    std::exception_ptr failure;
    auto errors = std::make_unique<ErrorManager>();
    auto source = std::make_unique<Source>();
    InitErrors(*errors);
    source->pub.init_source = OnInitSource;
    source->pub.fill_input_buffer = OnFillInputBuffer;
    source->pub.skip_input_data = OnSkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = OnTermSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->progress.progress_monitor = OnProgress;
    source->stream = &Stream;
    source->failure = &failure;
    // Declared after errors and source, so it is destroyed before the objects its cinfo points to.
    DecompressHolder holder;
    holder.cinfo.err = &errors->pub;
    if (!ReadHeader(&holder, errors.get(), source.get()))
        Raise(*errors, failure, messages::SJpegInvalid);
    jpeg_decompress_struct& cinfo = holder.cinfo;
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        throw EInvalidGraphic(messages::SJpegCmyk);
    RequireDeclaredSize(cinfo.image_width, cinfo.image_height);
    if (!RasterSizeAllowed(cinfo.image_width, cinfo.image_height))
        throw EInvalidGraphic(messages::SJpegTooLarge);
    // Compared in 64 bits so the product cannot wrap. With 1000 bytes available the limit is
    // 4,096,000 pixels: 2000 x 2000 passes, 2100 x 2000 is refused.
    if (std::uint64_t{cinfo.image_width} * cinfo.image_height >
        static_cast<std::uint64_t>(available) * static_cast<std::uint64_t>(kMaxJpegPixelsPerByte))
        throw EInvalidGraphic(messages::SJpegTooLargeForData);
    // Must come between reading the header, which picks a default, and starting the decoder.
    // Greyscale then also arrives as three channels, the shape ReadRows insists on.
    cinfo.out_color_space = JCS_RGB;

    TRasterImage image;
    image.Width = static_cast<std::int32_t>(cinfo.image_width);
    image.Height = static_cast<std::int32_t>(cinfo.image_height);
    image.Channels = kRasterRGB;
    image.Pixels.resize(image.RowBytes() * static_cast<std::size_t>(image.Height));
    std::vector<JSAMPROW> rows = RowPointers(image.Pixels, image.RowBytes(), image.Height);
    if (!ReadRows(&cinfo, errors.get(), rows.data(), cinfo.image_height))
        Raise(*errors, failure, messages::SJpegInvalid);
    // Give back what was read past the end of the image.
    Stream.Seek(-static_cast<std::int64_t>(source->pub.bytes_in_buffer), soCurrent);
    return image;
}

// The bitmap's or PNG's pixels as RGB: indices through the palette, alpha
// dropped.
TRasterImage AsRGB(TRasterImage image) {
    if (image.Channels == kRasterRGB || image.Empty())
        return image;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 3);
    std::uint8_t* to = rgb.data();
    const std::uint8_t* from = image.Pixels.data();
    // One pointer runs through all source rows, so they must be packed without padding. It
    // advances by Channels: a four-channel pixel 10, 20, 30, 128 gives 10, 20, 30.
    for (std::size_t i = 0; i < rgb.size() / 3; ++i, from += image.Channels) {
        if (image.Channels == kRasterIndexed) {
            const TRGBQuad& q = image.Palette[*from];
            *to++ = q.rgbRed;
            *to++ = q.rgbGreen;
            *to++ = q.rgbBlue;
        } else {
            to = std::copy_n(from, 3, to);
        }
    }
    image.Pixels = std::move(rgb);
    image.Channels = kRasterRGB;
    image.Palette.clear();
    return image;
}

}  // namespace

TJpegImage::TJpegImage() = default;
TJpegImage::~TJpegImage() = default;

// FBitmap is dropped with the old pixels, because Draw passes it along with FImage and the two
// must belong together. Changed comes last, when both are up to date.
void TJpegImage::SetImage(TRasterImage Value) {
    FImage = AsRGB(std::move(Value));
    FBitmap.reset();
    Changed(this);
}

void TJpegImage::SetCompressionQuality(std::int32_t Value) {
    if (Value < 1 || Value > 100)
        throw EInvalidGraphicOperation(messages::SJpegBadQuality);
    FQuality = Value;
}

void TJpegImage::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (Source == nullptr) {
        SetImage({});
        return;
    }
    if (auto* other = dynamic_cast<TJpegImage*>(Source)) {
        FQuality = other->FQuality;
        SetImage(other->FImage);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        SetImage(BitmapToRaster(*bitmap));
        return;
    }
    TGraphic::Assign(Source);
}

void TJpegImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        RasterToBitmap(FImage, *bitmap);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJpegImage::Draw(TCanvas& ACanvas, const TRect& Rect) { DrawRasterImage(FImage, FBitmap, ACanvas, Rect); }

void TJpegImage::SetHeight(std::int32_t) { throw EInvalidGraphicOperation(messages::SJpegResize); }

void TJpegImage::SetWidth(std::int32_t) { throw EInvalidGraphicOperation(messages::SJpegResize); }

// ReadJpeg returns a finished image or throws, so a failed load leaves the held picture as it was.
void TJpegImage::LoadFromStream(TStream& Stream) { SetImage(ReadJpeg(Stream)); }

void TJpegImage::SaveToStream(TStream& Stream) {
    if (FImage.Empty())
        throw EInvalidGraphicOperation(messages::SJpegEmpty);
    std::exception_ptr failure;
    auto errors = std::make_unique<ErrorManager>();
    auto destination = std::make_unique<Destination>();
    InitErrors(*errors);
    destination->pub.init_destination = OnInitDestination;
    destination->pub.empty_output_buffer = OnEmptyOutputBuffer;
    destination->pub.term_destination = OnTermDestination;
    destination->stream = &Stream;
    destination->failure = &failure;
    CompressHolder holder;
    holder.cinfo.err = &errors->pub;
    // The rows point straight into FImage. Data reaches the stream as buffers fill, so a failure
    // part way leaves the bytes already written.
    std::vector<JSAMPROW> rows = RowPointers(FImage.Pixels, FImage.RowBytes(), FImage.Height);
    if (!WriteRows(&holder, errors.get(), destination.get(), &FImage, FQuality, rows.data()))
        Raise(*errors, failure, messages::SJpegWriteFailed);
}

void TJpegImage::LoadFromClipboardFormat(std::uint16_t, THandle, HPALETTE) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

void TJpegImage::SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

}  // namespace platform
