#pragma once

#include "gifkit/Export.h"
#include "gifkit/platform/PixelLimit.h"

// The library's own texts: the messages of GIFException (raised only through
// RaiseGIFError), of the platform errors the library raises itself, and of
// the warnings sent to OnFormatWarning. Tests compare against these same
// constants, so a text is written exactly once.

GIFKIT_PUBLIC_BEGIN

namespace gif::errors {

// Stream layout and document.
inline constexpr const char* SPrematureEOF = "Premature end of data";
inline constexpr const char* SBadSignature = "Invalid GIF signature";
inline constexpr const char* SBadVersion = "Unsupported GIF version";
inline constexpr const char* SBadTrailer = "Invalid Image trailer";
inline constexpr const char* SEmptyImage = "Image is empty";
inline constexpr const char* SUnknownBlock = "Unknown GIF block type";
inline constexpr const char* SInvalidData = "Invalid GIF data";
inline constexpr const char* SUnsupportedClass = "Object type not supported for operation";
inline constexpr const char* SUnsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SClipboardFailed = "Failed to store GIF on clipboard";
// Saving a document without frames through the animation writer: the
// document's own save raises SBadVersion, which says nothing of the cause.
inline constexpr const char* SNoFramesToSave = "The animation has no frames: a GIF file needs at least one";
inline constexpr const char* SImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* SImageHeightTooSmall = "Image height too small for contained frames";
// A streamed save whose logical screen changed after the first frame, to a
// stream that cannot go back to the header (a pipe).
inline constexpr const char* SScreenChangedUnseekable =
    "Logical screen changed after the first frame on a stream that cannot seek back to it";

// Colour maps and frames.
inline constexpr const char* STooManyColors = "Color table overflow";
inline constexpr const char* SColorTableEmpty = "Color table is empty";
inline constexpr const char* SBadColorIndex = "Invalid color index";
inline constexpr const char* SNoColorTable = "No global or local color table defined";
inline constexpr const char* SBadPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* SInvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* SImageExceedsScreen = "Image exceeds Logical Screen size";
// Formats: a picture's width, height and pixel count, then the limit it
// passed; the document's pixels in all, then its limit. Raised before
// anything is allocated.
// The image readers of the platform raise the same text.
inline constexpr const char* SImageTooLarge = platform::messages::SImageTooLarge;
inline constexpr const char* SDocumentTooLarge =
    "Frames of %lld pixels in all exceed the document's pixel limit of %lld";
// Format: the frame's width and height (EOutOfMemory).
inline constexpr const char* SFrameAllocationFailed = "Out of memory for a frame of %lld x %lld pixels";
// A caller's pixel buffer whose rows are shorter than its width needs.
inline constexpr const char* SBadRowStride = "Pixel row stride shorter than a row";
// A frame asked for by a number the animation does not have.
inline constexpr const char* SFrameIndexOutOfRange = "Frame index out of range";

// Extensions.
inline constexpr const char* SBadExtensionLabel = "Invalid extension introducer";
inline constexpr const char* SUnknownExtension = "Unknown extension type";
inline constexpr const char* SExtensionLabelMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* SBadAppExtensionSize = "Unsupported Application Extension block size";
// An application block of no known kind whose data layout nothing can read
// or write (a block size above 11, or a bare application extension).
inline constexpr const char* SUnsupportedAppData = "Unsupported Application Extension data";

// Image data coders.
inline constexpr const char* SColorNotInTable = "Color not in color table";
inline constexpr const char* SCircularTableEntry = "Circular decoder table entry";
inline constexpr const char* SDecoderUnderrun = "Decoder bit buffer under-run";
// A minimum code size that leaves no room for codes of at most 12 bits.
inline constexpr const char* SInvalidCodeSize = "Invalid code size";
// Image data that ends before its frame is full; printf-style, with the
// pixels decoded and the pixels of the frame.
inline constexpr const char* SImageDataEnded = "Image data ends after %lld of %lld pixels";
inline constexpr const char* SInvalidStreamOperation = "Invalid stream operation";  // platform Exception

// Colour reduction.
inline constexpr const char* SUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* SDIBAllocationFailed = "Failed to allocate memory for GIF DIB";  // EOutOfMemory
inline constexpr const char* SScanLineOutOfRange = "Scan line index out of range";  // EInvalidGraphicOperation
// An optimisation that names a reduction it cannot perform.
inline constexpr const char* SInvalidReductionMethod = "Invalid reduction method";

// Progress messages.
inline constexpr const char* SProgressLoading = "Loading...";
inline constexpr const char* SProgressSaving = "Saving...";
inline constexpr const char* SProgressCopying = "Copying...";
inline constexpr const char* SProgressConverting = "Converting...";
inline constexpr const char* SProgressRendering = "Rendering...";
inline constexpr const char* SProgressOptimizing = "Optimizing...";

}  // namespace gif::errors

GIFKIT_PUBLIC_END
