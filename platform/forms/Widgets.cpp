#include "gifkit/platform/forms/Widgets.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cstdio>
#include <string>

#include "gifkit/platform/forms/Application.h"

namespace platform {

QWidget* WidgetOf(const TControl& Control) { return Control.Impl().Widget.data(); }

QWidget* WidgetOf(const TForm& Form) { return Form.Impl().Widget.data(); }

void CallHandler(TObject* Sender, const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        // Without an application there is no one to show the error to; an
        // error of the handler itself cannot be shown either. Both still
        // leave a trace rather than vanish.
        try {
            if (Application == nullptr)
                throw;
            Application->HandleException(Sender);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "unhandled exception in an event handler: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "unhandled exception in an event handler\n");
        }
    }
}

QColor ToQColor(TColor Color) {
    const COLORREF rgb = ColorToRGB(Color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

namespace {
bool IsDialogFace(const std::string& name) {
    return name == "MS Sans Serif" || name == "MS Shell Dlg" || name == "MS Shell Dlg 2";
}
}  // namespace

QFont ToQFont(const TFont& Font) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!IsDialogFace(Font.Name()))
        font.setFamily(QString::fromStdString(Font.Name()));
    if (Font.Height() < 0) {
        font.setPixelSize(-Font.Height());
    } else if (Font.Height() > 0) {
        // A cell height: the largest character height whose line fits it.
        int pixels = Font.Height();
        font.setPixelSize(pixels);
        while (pixels > 1 && QFontMetrics(font).height() > Font.Height())
            font.setPixelSize(--pixels);
    }
    return font;
}

}  // namespace platform
