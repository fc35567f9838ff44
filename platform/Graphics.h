#pragma once

#include "gifkit/Export.h"

// The graphic base class of the picture framework, its class references, and
// the canvas that graphics draw on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gifkit/platform/Classes.h"
#include "gifkit/platform/Colors.h"
#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Streams.h"
#include "gifkit/platform/Types.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TGraphic;
class TCanvas;

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TProgressStage : std::uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone,
                                          bool RedrawNow, const TRect& R, const std::string& Msg)>;

// A class reference for graphics: the class's name, its parent and its
// virtual constructor. The picture registry and Assign build graphics
// through it.
struct TGraphicClass {
    const char* Name;
    const TGraphicClass* Parent;
    std::unique_ptr<TGraphic> (*Create)();

    bool InheritsFrom(const TGraphicClass* other) const {
        for (const TGraphicClass* c = this; c != nullptr; c = c->Parent)
            if (c == other)
                return true;
        return false;
    }
};

// Declares a graphic class's name and class reference; the matching
// definition is PLATFORM_DEFINE_GRAPHIC_CLASS in the class's source.
#define PLATFORM_GRAPHIC_CLASS(Name)                  \
    PLATFORM_CLASS_NAME(Name)                         \
    static const ::platform::TGraphicClass ClassInfo; \
    const ::platform::TGraphicClass& GraphicClass() const override { return ClassInfo; }

#define PLATFORM_DEFINE_GRAPHIC_CLASS(Name, ParentInfo) \
    const ::platform::TGraphicClass Name::ClassInfo = { \
        #Name, ParentInfo, []() -> std::unique_ptr<::platform::TGraphic> { return std::make_unique<Name>(); }}

class TGraphic : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TGraphic)

    virtual const TGraphicClass& GraphicClass() const = 0;

    // Draws the graphic into Rect of the canvas.
    virtual void Draw(TCanvas& ACanvas, const TRect& Rect) = 0;
    // True when Graphic holds the same picture; the base compares the class
    // and the saved bytes.
    virtual bool Equals(TGraphic* Graphic);
    virtual bool GetEmpty() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual std::int32_t GetWidth() const = 0;
    virtual void SetHeight(std::int32_t Value) = 0;
    virtual void SetWidth(std::int32_t Value) = 0;
    virtual HPALETTE GetPalette() { return nullptr; }
    virtual void SetPalette(HPALETTE) {}
    virtual bool GetTransparent() const { return FTransparent; }
    virtual void SetTransparent(bool Value);
    // Property data: the base reads and writes the stream form.
    virtual void ReadData(TStream& Stream) { LoadFromStream(Stream); }
    virtual void WriteData(TStream& Stream) { SaveToStream(Stream); }
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) = 0;
    virtual void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) = 0;

    // Notifies a change: sets Modified and fires OnChange.
    virtual void Changed(TObject* Sender);
    // Passes a progress report to OnProgress.
    virtual void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                          const TRect& R, const std::string& Msg);

    void LoadFromFile(const std::string& FileName);
    // Never leaves a half-written file behind: see WriteFileSafely.
    void SaveToFile(const std::string& FileName);

    bool Empty() const { return GetEmpty(); }
    std::int32_t Width() const { return GetWidth(); }
    std::int32_t Height() const { return GetHeight(); }
    bool Transparent() const { return GetTransparent(); }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool PaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool Value) { FPaletteModified = Value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

private:
    bool FModified = false;
    bool FPaletteModified = false;
    bool FTransparent = false;
};

enum TBrushStyle : std::uint8_t { bsSolid = 0, bsClear = 1 };

class TBrush {
public:
    TBrush() = default;
    TBrush(const TBrush&) = delete;
    TBrush& operator=(const TBrush&) = delete;
    ~TBrush();

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value);
    // A GDI brush of the current colour and style; owned by the brush.
    HBRUSH Handle();

private:
    void Release();
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    HBRUSH FHandle = nullptr;
};

// A drawing surface over a device context. A canvas of a bitmap creates its
// context on demand; every drawing through the canvas fires Changed.
class TCanvas : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TCanvas)
    TCanvas() = default;
    ~TCanvas() override;

    // The device context; created on demand by canvases that own one.
    HDC Handle();
    void SetHandle(HDC Value);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TBrush& Brush() { return FBrush; }
    DWORD CopyMode() const { return FCopyMode; }
    void SetCopyMode(DWORD Value) { FCopyMode = Value; }

    // Copies Source of Canvas into Dest of this canvas with CopyMode,
    // stretching as needed.
    void CopyRect(const TRect& Dest, TCanvas& Canvas, const TRect& Source);
    // Draws the graphic at its natural size; an empty or null graphic draws
    // nothing.
    void Draw(std::int32_t X, std::int32_t Y, TGraphic* Graphic);
    void StretchDraw(const TRect& Rect, TGraphic* Graphic);
    // Fills with the brush.
    void FillRect(const TRect& Rect);
    COLORREF Pixels(std::int32_t X, std::int32_t Y);
    void SetPixels(std::int32_t X, std::int32_t Y, TColor Color);
    // The area drawing may reach: the whole surface.
    virtual TRect ClipRect();

    virtual void Changing();
    virtual void Changed();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Canvases that own their context create it here.
    virtual void CreateHandle() {}
    HDC FHandle = nullptr;

private:
    TBrush FBrush;
    DWORD FCopyMode = SRCCOPY;
};

}  // namespace platform

GIFKIT_PUBLIC_END
