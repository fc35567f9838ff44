#pragma once

// The library's error class and the one way it is raised.

#include "platform/Exceptions.h"

namespace gif {

class GIFException : public platform::EInvalidGraphic {
public:
    using platform::EInvalidGraphic::EInvalidGraphic;
};

[[noreturn]] void RaiseGIFError(const char* Message);

}  // namespace gif
