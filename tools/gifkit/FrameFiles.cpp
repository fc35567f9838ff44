/*
 * Turns bytes, bitmaps or pixel views into files queued in one batch. SavePixels codes a PNG
 * directly from the pixels where PNG support is built in and otherwise goes through SaveBitmap;
 * both end in Save, which adds the file to the batch. Platform exceptions caught here leave as
 * CommandError with an exit status and a file name. Finish must follow the last save, since Save
 * does not commit.
 */
#include "tools/gifkit/FrameFiles.h"

#include "gifkit/Features.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif

namespace gifkit {

void FrameFiles::Save(const std::string& FileName, const void* Bytes, std::size_t Size) {
    // Set before the add, so that Finish, which gets no file name, has one to report.
    FLast = FileName;
    try {
        FBatch.Add(FileName, [&](platform::TStream& Stream) {
            // With Size 0 the bytes are not touched, so Bytes may then be null.
            if (Size > 0)
                Stream.WriteBuffer(Bytes, static_cast<std::int32_t>(Size));
        });
    } catch (const platform::Exception& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    }
}

void FrameFiles::SaveBitmap(platform::TBitmap& Bitmap, const std::string& FileName, TPictureFormat Format) {
    platform::TMemoryStream bytes;
    EncodeBitmap(Bitmap, FileName, Format, bytes);
    Save(FileName, bytes.Memory(), static_cast<std::size_t>(bytes.Size()));
}

void FrameFiles::SavePixels(const gif::TPixelView& Pixels, const std::string& FileName, TPictureFormat Format) {
#if GIFKIT_WITH_PNG
    if (Format == TPictureFormat::Png) {
        // The bitmap between would cost two conversions a pixel, more than
        // the PNG's own coding at its level.
        const bool rgba = Pixels.Order == gif::TPixelOrder::RGBA;
        platform::TRasterImage image;
        image.Width = Pixels.Width;
        image.Height = Pixels.Height;
        image.Channels = platform::kRasterRGB;
        image.Pixels.resize(image.RowBytes() * static_cast<std::size_t>(image.Height));
        std::uint8_t* to = image.Pixels.data();
        for (std::int32_t y = 0; y < Pixels.Height; ++y) {
            // Input rows are found through Stride, while the output pointer runs on without gaps,
            // so RowBytes has to be exactly three bytes a pixel.
            const std::uint8_t* in = Pixels.Data + static_cast<std::ptrdiff_t>(y) * Pixels.Stride;
            // In the order other than RGBA, bytes 0 and 2 change places: 10, 20, 30 goes out as
            // 30, 20, 10.
            for (std::int32_t x = 0; x < Pixels.Width; ++x, in += gif::kBytesPerPixel) {
                *to++ = in[rgba ? 0 : 2];
                *to++ = in[1];
                *to++ = in[rgba ? 2 : 0];
            }
        }
        platform::TMemoryStream bytes;
        try {
            platform::TPngImage png;
            png.SetImage(std::move(image));
            png.SaveToStream(bytes);
        } catch (const platform::Exception& e) {
            throw CommandError(kExitSoftware, FileName, e.what());
        }
        // Outside the try above, so that a file that cannot be written keeps the exit status Save
        // gives it.
        Save(FileName, bytes.Memory(), static_cast<std::size_t>(bytes.Size()));
        return;
    }
#endif
    SaveBitmap(*gif::BitmapOfPixels(Pixels), FileName, Format);
}

void FrameFiles::Finish() {
    try {
        FBatch.Commit();
    } catch (const platform::Exception& e) {
        throw CommandError(kExitCannotCreate, FLast, e.what());
    }
}

}  // namespace gifkit
