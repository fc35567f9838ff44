#pragma once

// The files decode and coalesce write into a folder, one or more for each
// frame of a file that may hold a hundred thousand.

#include <cstddef>
#include <string>

#include "gifkit/gif/AnimationPixels.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Streams.h"
#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

// Each file is saved whole or not at all, as every file gifkit writes, but
// through a platform::TFileSaveBatch: the files reach the disk together, a
// few thousand at a time, and only then take their names, instead of each
// waiting for the disk on its own. Finish puts the last of them under their
// names; files not finished when the writer goes (an error on the way) are
// removed. kExitCannotCreate, naming the file, when one cannot be written.
class FrameFiles {
public:
    void Save(const std::string& FileName, const void* Bytes, std::size_t Size);
    // Bitmap as Format (BMP or PNG): kExitSoftware when it cannot be coded
    // so.
    void SaveBitmap(platform::TBitmap& Bitmap, const std::string& FileName, TPictureFormat Format);
    // Pixels' colours as Format, alpha dropped, as SaveBitmap saves
    // gif::BitmapOfPixels(Pixels): a PNG straight from the pixels.
    void SavePixels(const gif::TPixelView& Pixels, const std::string& FileName, TPictureFormat Format);
    void Finish();

private:
    platform::TFileSaveBatch FBatch;
    // The last file added: an error of a batch's sync is reported against
    // it, the file that was being saved.
    std::string FLast;
};

}  // namespace gifkit
