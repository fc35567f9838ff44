#pragma once

#include "gifkit/Export.h"

// The platform's error classes. Every error the platform raises derives from
// Exception, which carries its message; the library's own errors derive from
// EInvalidGraphic.

#include <exception>
#include <string>
#include <utility>

GIFKIT_PUBLIC_BEGIN

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    // A handler that knows more (which file) may add it before it raises
    // the same error again.
    void SetMessage(std::string message) { FMessage = std::move(message); }

private:
    std::string FMessage;
};

#define PLATFORM_EXCEPTION_CLASS(Name, Base) \
    class Name : public Base {               \
    public:                                  \
        using Base::Base;                    \
    }

PLATFORM_EXCEPTION_CLASS(EInvalidGraphic, Exception);
PLATFORM_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception);
PLATFORM_EXCEPTION_CLASS(EConvertError, Exception);
PLATFORM_EXCEPTION_CLASS(EOutOfResources, Exception);
PLATFORM_EXCEPTION_CLASS(EOutOfMemory, Exception);
PLATFORM_EXCEPTION_CLASS(EStreamError, Exception);
PLATFORM_EXCEPTION_CLASS(EReadError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EWriteError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFCreateError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFOpenError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EListError, Exception);
PLATFORM_EXCEPTION_CLASS(EInvalidCast, Exception);
PLATFORM_EXCEPTION_CLASS(EThread, Exception);

#undef PLATFORM_EXCEPTION_CLASS

// The silent abort: raised to end an operation without an error message
// (a progress handler that cancels, for instance).
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// The platform's own message texts.
namespace messages {
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SOperationAborted = "Operation aborted";
inline constexpr const char* SScanLine = "Scan line index out of range";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SUnknownPictureFormat = "Unknown picture format";
inline constexpr const char* SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SInvalidCast = "Invalid class typecast";
inline constexpr const char* SOutOfMemory = "Out of memory";
}  // namespace messages

}  // namespace platform

GIFKIT_PUBLIC_END
