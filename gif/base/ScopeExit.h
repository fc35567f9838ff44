#pragma once

#include "gifkit/Export.h"

// Runs an action when a scope ends, however it ends: clearing a busy flag,
// unlocking, dropping borrowed handlers.

#include <utility>

GIFKIT_PUBLIC_BEGIN

namespace gif {

template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F Action) : FAction(std::move(Action)) {}
    ~TScopeExit() { FAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F FAction;
};

}  // namespace gif

GIFKIT_PUBLIC_END
