/*
 * Keeps a control's bounds and visibility beside its widget, so that both can be set before the
 * widget exists. A derived constructor stores its widget in Impl() and then calls WidgetCreated,
 * which applies them and enters a focusable control in the form's tab list. That list holds plain
 * pointers, so the destructor takes the control out again.
 */
#include "gifkit/platform/forms/Control.h"

#include <algorithm>

#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

TControl::TControl(TForm& Owner) : TComponent(Owner), FImpl(std::make_unique<TControlImpl>()) {}

TControl::~TControl() {
    auto& tabs = Owner().TabList();
    tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
    delete FImpl->Widget.data();
}

void TControl::WidgetCreated() {
    QWidget* widget = FImpl->Widget.data();
    widget->setGeometry(FBounds.Left, FBounds.Top, Width(), Height());
    widget->setVisible(FVisible);
    if (TabStop()) {
        Owner().TabList().push_back(this);
        Owner().ApplyTabOrder();
    }
}

void TControl::SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth, std::int32_t AHeight) {
    const TRect bounds = Bounds(ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0));
    if (bounds == FBounds)
        return;
    // Compared before FBounds is overwritten. A mere move, say from 0, 0, 75, 25 to 10, 0, 75, 25,
    // does not call Resized.
    const bool resized = bounds.Width() != Width() || bounds.Height() != Height();
    FBounds = bounds;
    if (QWidget* widget = FImpl->Widget.data())
        widget->setGeometry(FBounds.Left, FBounds.Top, Width(), Height());
    if (resized)
        Resized();
}

// Only the widget holds this state: without one the answer is true, and SetEnabled has no effect.
bool TControl::Enabled() const {
    const QWidget* widget = FImpl->Widget.data();
    return widget == nullptr || widget->isEnabled();
}

void TControl::SetEnabled(bool Value) {
    if (QWidget* widget = FImpl->Widget.data())
        widget->setEnabled(Value);
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (QWidget* widget = FImpl->Widget.data())
        widget->setVisible(Value);
}

std::int32_t TControl::TabOrder() const {
    const auto& tabs = Owner().TabList();
    const auto found = std::find(tabs.begin(), tabs.end(), this);
    return found == tabs.end() ? -1 : static_cast<std::int32_t>(found - tabs.begin());
}

void TControl::SetTabOrder(std::int32_t Value) {
    auto& tabs = Owner().TabList();
    const auto found = std::find(tabs.begin(), tabs.end(), this);
    if (found == tabs.end())
        return;
    tabs.erase(found);
    // The control is already out of the list, so its end is a valid place: moving A to 2 in A, B,
    // C inserts it behind B, C.
    const auto place =
        static_cast<std::size_t>(std::clamp<std::int32_t>(Value, 0, static_cast<std::int32_t>(tabs.size())));
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(place), this);
    Owner().ApplyTabOrder();
}

}  // namespace platform
