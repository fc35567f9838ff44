#include "tools/gifkit/FrameFiles.h"

#include "gifkit/Features.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif

namespace gifkit {

void FrameFiles::Save(const std::string& FileName, const void* Bytes, std::size_t Size) {
    FLast = FileName;
    try {
        FBatch.Add(FileName, [&](platform::TStream& Stream) {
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

void FrameFiles::Finish() {
    try {
        FBatch.Commit();
    } catch (const platform::Exception& e) {
        throw CommandError(kExitCannotCreate, FLast, e.what());
    }
}

}  // namespace gifkit
