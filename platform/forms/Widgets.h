#pragma once

// The Qt side of the forms layer: what its sources and its tests share. The
// application never includes this header.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "gifkit/platform/Colors.h"
#include "gifkit/platform/forms/Control.h"
#include "gifkit/platform/forms/Font.h"
#include "gifkit/platform/forms/Form.h"

namespace platform {

struct TControlImpl {
    QPointer<QWidget> Widget;
};

struct TFormImpl {
    QPointer<QWidget> Widget;
};

// The widget that shows a control or a form.
QWidget* WidgetOf(const TControl& Control);
QWidget* WidgetOf(const TForm& Form);

// Runs a handler that Qt's event dispatch called. No exception may cross
// Qt's dispatch, so one that escapes goes to the application's handler and
// the event loop goes on.
void CallHandler(TObject* Sender, const std::function<void()>& Handler);

QColor ToQColor(TColor Color);
QFont ToQFont(const TFont& Font);

}  // namespace platform
