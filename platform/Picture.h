#pragma once

#include "gifkit/Export.h"

// TPicture: holds one graphic of any registered class, and the registry that
// maps file extensions and clipboard formats to graphic classes.

#include <cstdint>
#include <memory>
#include <string>

#include "gifkit/platform/Graphics.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TBitmap;

class TPicture : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TPicture)
    TPicture();
    ~TPicture() override;

    // The graphic held, or null.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a copy of Value made through its class's constructor and
    // Assign; the old graphic is freed only once the copy succeeded. Null
    // empties the picture.
    void SetGraphic(TGraphic* Value);
    // The graphic as a bitmap; a picture holding anything else is replaced
    // by a new empty bitmap.
    TBitmap& Bitmap();

    std::int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
    std::int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Chooses the class by the file's first bytes (PNG, JPEG, GIF, BMP
    // "BM", ICO 00 00 01 00, each when its class is registered), and only
    // when none matches by the file's extension (any case); raises
    // EInvalidGraphic for an extension no class is registered for.
    void LoadFromFile(const std::string& FileName);
    // Reads one graphic from the stream's position, the class chosen by its
    // first bytes as above; raises EInvalidGraphic "Unknown picture format"
    // when none matches. The position is left where the graphic's reader
    // leaves it (after the image for PNG, JPEG and BMP).
    void LoadFromStream(TStream& Stream);
    // Saves the graphic in its own format, whatever the name's extension (a
    // GIF saved as "x.bmp" still holds GIF bytes; SaveGraphicAs converts).
    // Nothing is written for an empty picture.
    void SaveToFile(const std::string& FileName);
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette);
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette);

    // From a picture or a graphic: SetGraphic; from null: empty.
    void Assign(TPersistent* Source) override;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    // ---- the registry of graphic classes
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                   const TGraphicClass* GraphicClass);
    static void RegisterClipboardFormat(std::uint16_t AFormat, const TGraphicClass* GraphicClass);
    // Removes every file and clipboard format of the class.
    static void UnregisterGraphicClass(const TGraphicClass* GraphicClass);
    static bool SupportsClipboardFormat(std::uint16_t AFormat);
    // The class registered for an extension (without the dot, any case).
    static const TGraphicClass* FileFormatClass(const std::string& Extension);

protected:
    void AssignTo(TPersistent* Dest) override;

private:
    void TakeGraphic(std::unique_ptr<TGraphic> Graphic);
    void Changed(TObject* Sender);

    std::unique_ptr<TGraphic> FGraphic;
};

// Saves the graphic in the format the file name's extension is registered
// for: when the graphic is not of that class it is converted first through
// the class's Assign (a bitmap saved as "x.png" is written as PNG). An
// extension no class is registered for saves in the graphic's own format.
void SaveGraphicAs(TGraphic& Graphic, const std::string& FileName);

// The default extension registered for a class (lower case, no dot), or "".
std::string GraphicExtension(const TGraphicClass* GraphicClass);
// "Description (*.ext)|*.ext" for every file format of the class, joined by
// '|'; "" when it has none.
std::string GraphicFilter(const TGraphicClass* GraphicClass);

}  // namespace platform

GIFKIT_PUBLIC_END
