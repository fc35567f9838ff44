#pragma once

// Where gifkit generate's frames come from: the numbered bitmaps of a
// folder (the main window's form), the images of a folder or a list of
// files in natural order, or images one after another on standard input.
// A source hands out its frames in order on the caller's thread; reading
// and decoding a frame (LoadFrame) may then run on any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gifkit/platform/Picture.h"
#include "gifkit/platform/Streams.h"
#include "tools/gifkit/ImageStream.h"

namespace gifkit {

// "f2" before "f10": letters compared without case, runs of digits by their
// value (and, equal in value, fewer leading zeros first); names equal so far
// fall back to plain byte order, so that the order is total.
bool NaturalLess(const std::string& A, const std::string& B);

// One frame to read.
struct FrameInput {
    // The file named in messages: the frame's file, or "standard input".
    std::string Name;
    // What comes before a message about it ("image 3: " for standard input).
    std::string Prefix;
    // A file to read, through the picture registry by its extension when
    // ByExtension (the numbered bitmaps, as the window reads them), else by
    // the kind its first bytes show.
    std::string File;
    bool ByExtension = false;
    // The bytes of an image from standard input, when File is empty.
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
    ImageKind Kind = ImageKind::Unknown;
};

// Reads Input into Picture: a numbered bitmap as TPicture::LoadFromFile
// reads it, any other image as a bitmap (a PNG or JPEG converted as its
// class's Assign converts it). Raises the platform's errors (EFOpenError for
// a file that cannot be opened, EInvalidGraphic for one that is no image of
// a known kind or does not decode).
void LoadFrame(const FrameInput& Input, platform::TPicture& Picture);

// The pixels that a 32-bit bitmap's alpha makes fully transparent, one byte a
// pixel (1 where alpha is 0), rows from the top; empty when no pixel is
// clear, or when every fourth byte is 0 (a 32-bit bitmap without alpha).
// Partial alpha counts as opaque.
std::vector<std::uint8_t> ClearPixels(platform::TBitmap& Bitmap);

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame into Input; false after the last.
    virtual bool Next(FrameInput& Input) = 0;
    // The number of frames, or -1 while it is not known.
    virtual std::int32_t Count() const = 0;
    // The file frame Index is read from ("-" for standard input), none past
    // the last: for the check that the output is none of them.
    virtual std::optional<std::string> InputFile(std::size_t Index) const = 0;
    // What to add to the message about File that could not be opened, when
    // the source knows why it was asked for; empty otherwise.
    virtual std::string WhyMissing(const std::string& File) const;
};

// DIR/000000.bmp to DIR/<Count - 1>.bmp, six digits each, read by extension.
std::unique_ptr<FrameSource> NumberedFrames(const std::string& Folder, std::int32_t Count);
// The files in the order given.
std::unique_ptr<FrameSource> FileFrames(std::vector<std::string> Files);
// At most MaxCount images from standard input (-1: all).
std::unique_ptr<FrameSource> StandardInputFrames(std::int32_t MaxCount);

// The files of Folder whose first bytes show a BMP, PNG or JPEG image, in
// natural order; Skipped gets the names of the others (a GIF among them:
// most often an earlier output).
std::vector<std::string> FolderImages(const std::string& Folder, std::vector<std::string>& Skipped);
// The main window's first frame file in Folder.
std::string NumberedFrameName(const std::string& Folder, std::int32_t Index);

}  // namespace gifkit

namespace gifkit {

// The size every frame is scaled to: none (both 0), Width x Height, or with
// KeepAspect a width, a height or both as a box that the frame is fitted
// into, its aspect ratio kept (0 leaves that side free).
struct FrameSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool KeepAspect = false;
};

// The size a frame of Width x Height becomes; at least 1 x 1.
std::pair<std::int32_t, std::int32_t> ScaledSize(const FrameSize& Size, std::int32_t Width, std::int32_t Height);
// Replaces the picture's graphic by a bitmap of it scaled to its ScaledSize
// (gif::ResampleBitmap); a frame that keeps its size is left as it is.
void ScaleFrame(const FrameSize& Size, platform::TPicture& Picture);

}  // namespace gifkit

namespace gifkit {

// The frames that generate's inputs name. One folder holding 000000.bmp is
// the main window's form: its numbered bitmaps, Count of them (200 when not
// given). Otherwise each input is "-" (standard input, the only input), a
// folder (its images, FolderImages; one without any is an error) or a file;
// the files are taken in natural order unless Sort is false (then in the
// order given, a folder's own files naturally), at most Count of them. What a
// folder skipped is told on standard error unless Quiet.
std::unique_ptr<FrameSource> OpenFrameSource(const std::vector<std::string>& Inputs, std::optional<std::int32_t> Count,
                                             bool Sort, bool Quiet);

}  // namespace gifkit
