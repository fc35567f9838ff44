#pragma once

#include "gifkit/Export.h"

// The platform's error classes. Every error the platform raises derives from
// Exception, which carries its message; the library's own errors derive from
// EInvalidGraphic.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

GIFKIT_PUBLIC_BEGIN

namespace platform {

// What went wrong, for a program to switch on: the message is for people
// and may change its wording, the kind does not.
enum TErrorKind : std::uint8_t {
    ekOther = 0,             // none of those below
    ekFileNotFound = 1,      // no such file, or a folder on its path is missing
    ekAccessDenied = 2,      // permission refused, or a read-only file system
    ekIsDirectory = 3,       // the name is a folder
    ekNoSpace = 4,           // the device or the quota is full
    ekFileError = 5,         // a file the system refused to open, create or write for another reason
    ekNotAGIF = 6,           // data that does not start as a GIF
    ekCorrupt = 7,           // data that breaks its format
    ekTruncated = 8,         // data that ends before it is complete
    ekPixelLimit = 9,        // a size beyond the pixel limits
    ekOutOfMemory = 10,      // an allocation failed
    ekNoFrames = 11,         // an animation without frames, where one is needed
    ekUnsupported = 12,      // valid, but a kind of data or operation the library does not handle
    ekOutOfRange = 13,       // an index, coordinate or count outside what it must be
    ekInvalidArgument = 14,  // a caller's value the operation cannot use (an empty picture, a bad size)
    ekAborted = 15,          // the operation was cancelled
};

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    Exception(std::string message, TErrorKind kind, std::string fileName = {})
        : FMessage(std::move(message)), FFileName(std::move(fileName)), FKind(kind) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    // A handler that knows more (which file) may add it before it raises
    // the same error again.
    void SetMessage(std::string message) { FMessage = std::move(message); }
    TErrorKind Kind() const noexcept { return FKind; }
    // The file the failed operation was reading, writing or creating; empty
    // when it worked on memory or a stream.
    const std::string& FileName() const noexcept { return FFileName; }
    void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

private:
    std::string FMessage;
    std::string FFileName;
    TErrorKind FKind = ekOther;
};

// Runs Step, which reads or writes the file FileName: an error it raises
// that names no file yet names this one.
template <class F>
decltype(auto) NamingFile(const std::string& FileName, F&& Step) {
    try {
        return std::forward<F>(Step)();
    } catch (Exception& error) {
        if (error.FileName().empty())
            error.SetFileName(FileName);
        throw;
    }
}

#define PLATFORM_EXCEPTION_CLASS(Name, Base) \
    class Name : public Base {               \
    public:                                  \
        using Base::Base;                    \
    }

PLATFORM_EXCEPTION_CLASS(EInvalidGraphic, Exception);
PLATFORM_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception);
PLATFORM_EXCEPTION_CLASS(EConvertError, Exception);
PLATFORM_EXCEPTION_CLASS(EOutOfResources, Exception);
PLATFORM_EXCEPTION_CLASS(EStreamError, Exception);
PLATFORM_EXCEPTION_CLASS(EReadError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EWriteError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFCreateError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFOpenError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EListError, Exception);
PLATFORM_EXCEPTION_CLASS(EInvalidCast, Exception);
PLATFORM_EXCEPTION_CLASS(EThread, Exception);

#undef PLATFORM_EXCEPTION_CLASS

// Every failed allocation is of one kind.
class EOutOfMemory : public Exception {
public:
    explicit EOutOfMemory(std::string message, TErrorKind kind = ekOutOfMemory, std::string fileName = {})
        : Exception(std::move(message), kind, std::move(fileName)) {}
};

// The silent abort: raised to end an operation without an error message
// (a progress handler that cancels, for instance).
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted", ekAborted) {}
    explicit EAbort(std::string message, TErrorKind kind = ekAborted, std::string fileName = {})
        : Exception(std::move(message), kind, std::move(fileName)) {}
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
