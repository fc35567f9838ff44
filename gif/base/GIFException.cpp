#include "gifkit/gif/base/GIFException.h"

#include <cstdint>

namespace gif {

void RaiseGIFError(const char* Message) { throw GIFException(Message); }

void RaiseGIFError(const char* Message, platform::TErrorKind) { throw GIFException(Message); }

void RaiseLastGDIError() {
    const std::uint32_t code = GetLastError();
    if (code != 0)
        if (auto text = FormatMessage(code))
            throw EOutOfResources(*text);
    throw EOutOfResources(platform::messages::SOutOfResources);
}

}  // namespace gif
