#pragma once

// TScreen and Screen: the desktop as the application sees it; for now its
// cursor.

#include <cstdint>

#include "gifkit/platform/Classes.h"

namespace platform {

using TCursor = std::int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHandPoint = -21;

class TScreen : public TObject {
public:
    PLATFORM_CLASS_NAME(TScreen)

    // The cursor shown over every window of the application; crDefault lets
    // each window show its own. Any other value overrides them (values
    // without a cursor of their own show the arrow). Stored before the
    // application exists and applied when it starts.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);

    // For the forms layer: shows the stored cursor (at application start).
    void ApplyCursor();

private:
    TCursor FCursor = crDefault;
    bool FOverriding = false;
};

// The one screen object.
extern TScreen* const Screen;

}  // namespace platform
