#pragma once

// TComponent: the base of everything a form owns, visual or not.

#include <string>

#include "gifkit/platform/Classes.h"

namespace platform {

class TForm;

class TComponent : public TObject {
public:
    PLATFORM_CLASS_NAME(TComponent)
    explicit TComponent(TForm& Owner) : FOwner(Owner) {}

    // The form that owns the component and destroys it with itself.
    TForm& Owner() const { return FOwner; }

    const std::string& Name() const { return FName; }
    virtual void SetName(const std::string& Value) { FName = Value; }

private:
    TForm& FOwner;
    std::string FName;
};

}  // namespace platform
