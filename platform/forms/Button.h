#pragma once

// TButton: a push button.

#include <functional>
#include <string>

#include "gifkit/platform/forms/Control.h"

namespace platform {

// Clicking it, or pressing space or Enter while it has the focus, runs
// OnClick. An
// exception that escapes OnClick goes to the application's exception handler.
class TButton : public TControl {
public:
    PLATFORM_CLASS_NAME(TButton)
    explicit TButton(TForm& Owner);

    // "&" marks the next character as the keyboard accelerator.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);

    bool TabStop() const override { return true; }

    // Runs OnClick as a click does (nothing when disabled).
    void Click();

    std::function<void(TObject* Sender)> OnClick;

private:
    std::string FCaption;
};

}  // namespace platform
