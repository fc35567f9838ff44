#pragma once

// TFont: the font a form and its controls draw their text with.

#include <cstdint>
#include <functional>
#include <string>

#include "gifkit/platform/Classes.h"

namespace platform {

using TFontCharset = std::uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

// Name and Height as the platform gives them: a negative Height is the
// character height in pixels, a positive one the cell height (character plus
// internal leading). The dialog faces of the original desktop ("MS Sans
// Serif", "MS Shell Dlg") are shown in this desktop's default sans-serif
// font. Charset is kept for the form's description only: text is Unicode
// throughout.
class TFont : public TObject {
public:
    PLATFORM_CLASS_NAME(TFont)

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { Change(FName, Value); }
    std::int32_t Height() const { return FHeight; }
    void SetHeight(std::int32_t Value) { Change(FHeight, Value); }
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset Value) { Change(FCharset, Value); }

    std::function<void(TObject* Sender)> OnChange;

private:
    template <class V>
    void Change(V& field, const V& value) {
        if (field == value)
            return;
        field = value;
        if (OnChange)
            OnChange(this);
    }

    std::string FName = "MS Sans Serif";
    std::int32_t FHeight = -11;
    TFontCharset FCharset = DEFAULT_CHARSET;
};

}  // namespace platform
