/*
 * Wraps a QPushButton as a form control: a user's click and Click both arrive through Qt's clicked
 * signal, which runs OnClick inside CallHandler.
 */
#include "gifkit/platform/forms/Button.h"

#include <QPushButton>

#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

TButton::TButton(TForm& Owner) : TControl(Owner) {
    auto* button = new QPushButton(WidgetOf(Owner));
    // As on the original desktop, the focused button takes Enter as well as
    // space.
    button->setAutoDefault(true);
    QObject::connect(button, &QAbstractButton::clicked, button, [this] {
        if (OnClick)
            CallHandler(this, [this] { OnClick(this); });
    });
    Impl().Widget = button;
    SetBounds(0, 0, 75, 25);
    // Comes last because it uses Impl().Widget, and TabStop already answers for TButton here, so
    // the button enters the tab list.
    WidgetCreated();
}

void TButton::SetCaption(const std::string& Value) {
    FCaption = Value;
    static_cast<QPushButton*>(WidgetOf(*this))->setText(QString::fromStdString(Value));
}

void TButton::Click() { static_cast<QPushButton*>(WidgetOf(*this))->click(); }

}  // namespace platform
