#include "gifkit/gif/base/GIFException.h"

#include <cstdint>
#include <cstring>

#include "gifkit/gif/base/GIFErrors.h"

namespace gif {

namespace {

struct TKindOfText {
    const char* Text;
    platform::TErrorKind Kind;
};

// The kind each of the library's fixed texts stands for; a text not listed
// is ekOther.
constexpr TKindOfText kKindOfText[] = {
    {errors::SPrematureEOF, platform::ekTruncated},
    {errors::SBadSignature, platform::ekNotAGIF},
    // Raised by a save that finds no frame to decide the version by.
    {errors::SBadVersion, platform::ekNoFrames},
    {errors::SBadTrailer, platform::ekCorrupt},
    {errors::SEmptyImage, platform::ekInvalidArgument},
    {errors::SUnknownBlock, platform::ekCorrupt},
    {errors::SInvalidData, platform::ekCorrupt},
    {errors::SUnsupportedClass, platform::ekUnsupported},
    {errors::SUnsupportedClipboardFormat, platform::ekUnsupported},
    {errors::SNoFramesToSave, platform::ekNoFrames},
    {errors::SImageWidthTooSmall, platform::ekOutOfRange},
    {errors::SImageHeightTooSmall, platform::ekOutOfRange},
    {errors::SScreenChangedUnseekable, platform::ekUnsupported},
    {errors::STooManyColors, platform::ekOutOfRange},
    {errors::SBadColorIndex, platform::ekOutOfRange},
    {errors::SNoColorTable, platform::ekCorrupt},
    {errors::SBadPixelCoordinates, platform::ekOutOfRange},
    {errors::SInvalidImageDimensions, platform::ekInvalidArgument},
    {errors::SBadRowStride, platform::ekInvalidArgument},
    {errors::SFrameIndexOutOfRange, platform::ekOutOfRange},
    {errors::SBadExtensionLabel, platform::ekCorrupt},
    {errors::SUnknownExtension, platform::ekCorrupt},
    {errors::SBadAppExtensionSize, platform::ekUnsupported},
    {errors::SUnsupportedAppData, platform::ekUnsupported},
    {errors::SCircularTableEntry, platform::ekCorrupt},
    {errors::SDecoderUnderrun, platform::ekCorrupt},
    {errors::SInvalidCodeSize, platform::ekCorrupt},
    {errors::SUnsupportedPixelFormat, platform::ekUnsupported},
    {errors::SInvalidReductionMethod, platform::ekUnsupported},
};

// By text, not address: a caller linked against the shared library may
// hold its own copy of a constant.
platform::TErrorKind KindOfText(const char* Message) {
    for (const TKindOfText& entry : kKindOfText)
        if (std::strcmp(entry.Text, Message) == 0)
            return entry.Kind;
    return platform::ekOther;
}

}  // namespace

void RaiseGIFError(const char* Message) { throw GIFException(Message, KindOfText(Message)); }

void RaiseGIFError(const char* Message, platform::TErrorKind Kind) { throw GIFException(Message, Kind); }

void RaiseLastGDIError() {
    const std::uint32_t code = GetLastError();
    if (code != 0)
        if (auto text = FormatMessage(code))
            throw EOutOfResources(*text);
    throw EOutOfResources(platform::messages::SOutOfResources);
}

}  // namespace gif
