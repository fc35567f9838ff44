/*
 * Maps the stored cursor value onto Qt's application-wide override cursor. SetCursor stores and
 * ApplyCursor pushes, changes or pops, with FOverriding recording whether this object has an
 * override pushed.
 */
#include "gifkit/platform/forms/Screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

namespace {

TScreen theScreen;

Qt::CursorShape ShapeOf(TCursor cursor) {
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    // Takes crArrow and unknown values; ApplyCursor handles crDefault before asking for a shape.
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

TScreen* const Screen = &theScreen;

void TScreen::SetCursor(TCursor Value) {
    FCursor = Value;
    ApplyCursor();
}

void TScreen::ApplyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        // Without a GUI application no override exists; a stale flag would make the next
        // application change one never pushed.
        FOverriding = false;
        return;
    }
    // Only the override this object set is touched, so that others (a drag,
    // a dialog's own) stay balanced.
    if (FCursor == crDefault) {
        if (FOverriding)
            QGuiApplication::restoreOverrideCursor();
        FOverriding = false;
    } else if (FOverriding) {
        QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(FCursor)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(ShapeOf(FCursor)));
        FOverriding = true;
    }
}

}  // namespace platform
