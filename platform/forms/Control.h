#pragma once

// TControl: a component with a place on its form: position, size, enabled
// and visible state, and its place in the form's tab order.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Types.h"
#include "gifkit/platform/forms/Component.h"

namespace platform {

// The control's window-system side; defined by the forms layer only.
struct TControlImpl;

class TControl : public TComponent {
public:
    PLATFORM_CLASS_NAME(TControl)
    ~TControl() override;

    // Position in the form's client area, and size, in pixels.
    std::int32_t Left() const { return FBounds.Left; }
    std::int32_t Top() const { return FBounds.Top; }
    std::int32_t Width() const { return FBounds.Width(); }
    std::int32_t Height() const { return FBounds.Height(); }
    void SetLeft(std::int32_t Value) { SetBounds(Value, Top(), Width(), Height()); }
    void SetTop(std::int32_t Value) { SetBounds(Left(), Value, Width(), Height()); }
    void SetWidth(std::int32_t Value) { SetBounds(Left(), Top(), Value, Height()); }
    void SetHeight(std::int32_t Value) { SetBounds(Left(), Top(), Width(), Value); }
    // Negative sizes count as 0.
    void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth, std::int32_t AHeight);

    bool Enabled() const;
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    // The position among the form's focusable controls (0 first), -1 for a
    // control that takes no focus. Setting it moves the control there and
    // renumbers the others, keeping their order.
    std::int32_t TabOrder() const;
    void SetTabOrder(std::int32_t Value);
    virtual bool TabStop() const { return false; }

    // For the forms layer.
    TControlImpl& Impl() const { return *FImpl; }

protected:
    explicit TControl(TForm& Owner);
    // Called once the derived control made its widget: applies the bounds,
    // the visibility and the tab order.
    void WidgetCreated();
    // After every change of size.
    virtual void Resized() {}

private:
    std::unique_ptr<TControlImpl> FImpl;
    TRect FBounds{};
    bool FVisible = true;
};

}  // namespace platform
