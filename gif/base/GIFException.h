#pragma once

#include "gifkit/Export.h"

// The library's error class and the ways errors are raised: the library's
// own texts through RaiseGIFError, a failed GDI call through
// RaiseLastGDIError.

#include "gifkit/gif/base/PlatformStreams.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// Raises one of the texts of gif/base/GIFErrors.h, with the kind that text
// stands for.
[[noreturn]] void RaiseGIFError(const char* Message);
// Raises a text made from one of them (a printf-style one, filled in).
[[noreturn]] void RaiseGIFError(const char* Message, platform::TErrorKind Kind);

// Raises EOutOfResources with the system's message for the thread's last
// error, or "Out of system resources" when there is none.
[[noreturn]] void RaiseLastGDIError();

// Answers Value unless it is 0 (a failed GDI call), which raises.
template <class T>
T RequireGDIResult(T Value) {
    if (!Value)
        RaiseLastGDIError();
    return Value;
}

}  // namespace gif

GIFKIT_PUBLIC_END
