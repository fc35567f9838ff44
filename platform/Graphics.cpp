/*
 * Supplies the behaviour that graphics, brushes and canvases share. File loading and saving go
 * through memory streams to the stream methods that the concrete graphic class implements. A brush
 * caches its GDI handle and drops it when its colour or style changes. A canvas asks for its
 * device context at first use and brackets its drawing with Changing and Changed, so listeners
 * hear of a drawing before and after it.
 */
#include "gifkit/platform/Graphics.h"

#include <cstring>

namespace platform {

// ---------------------------------------------------------------- TGraphic

bool TGraphic::Equals(TGraphic* Graphic) {
    if (Graphic == this)
        return true;
    // Classes are compared by the address of their class reference, so a type without its own
    // ClassInfo counts as its parent.
    if (Graphic == nullptr || &Graphic->GraphicClass() != &GraphicClass())
        return false;
    // Settled before saving, since a graphic may refuse to save when empty, as TIcon::SaveToStream
    // does by throwing.
    if (Empty() || Graphic->Empty())
        return Empty() == Graphic->Empty();
    TMemoryStream mine, theirs;
    SaveToStream(mine);
    Graphic->SaveToStream(theirs);
    return mine.Size() == theirs.Size() &&
           std::memcmp(mine.Memory(), theirs.Memory(), static_cast<std::size_t>(mine.Size())) == 0;
}

void TGraphic::SetTransparent(bool Value) {
    if (Value != FTransparent) {
        FTransparent = Value;
        Changed(this);
    }
}

void TGraphic::Changed(TObject*) {
    // Set before the handler runs, so OnChange sees Modified() true and may clear it.
    FModified = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg) {
    if (OnProgress)
        OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
    // Readers take their input in small pieces (a row, a byte): from memory
    // these cost no system call each.
    NamingFile(FileName, [&] {
        TMemoryStream stream;
        stream.LoadFromFile(FileName);
        LoadFromStream(stream);
    });
}

void TGraphic::SaveToFile(const std::string& FileName) {
    // Made in memory and written in one go: a graphic of many small blocks
    // would otherwise cost a system call for each.
    NamingFile(FileName, [&] {
        TMemoryStream bytes;
        // The bytes are complete before WriteFileSafely is called, so a SaveToStream that throws
        // does not get as far as the target file.
        SaveToStream(bytes);
        WriteFileSafely(FileName, [&bytes](TStream& stream) {
            if (bytes.Size() > 0)
                stream.WriteBuffer(bytes.Memory(), static_cast<std::int32_t>(bytes.Size()));
        });
    });
}

// ---------------------------------------------------------------- TBrush

TBrush::~TBrush() { Release(); }

void TBrush::Release() {
    if (FHandle != nullptr) {
        DeleteObject(AsObject(FHandle));
        // The next Handle() call builds a brush from the current settings. Callers should not keep
        // an HBRUSH across a colour or style change.
        FHandle = nullptr;
    }
}

void TBrush::SetColor(TColor Value) {
    if (Value != FColor) {
        FColor = Value;
        Release();
    }
}

void TBrush::SetStyle(TBrushStyle Value) {
    if (Value != FStyle) {
        FStyle = Value;
        Release();
    }
}

HBRUSH TBrush::Handle() {
    if (FHandle == nullptr)
        FHandle =
            FStyle == bsClear ? AsHandle<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(ColorToRGB(FColor));
    return FHandle;
}

// ---------------------------------------------------------------- TCanvas

TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() {
    if (FHandle == nullptr)
        CreateHandle();
    return FHandle;
}

void TCanvas::SetHandle(HDC Value) { FHandle = Value; }

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Canvas, const TRect& Source) {
    // Runs before Handle() is read, so a handler or override that replaces the context does so in
    // time for this copy.
    Changing();
    StretchBlt(Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Canvas.Handle(), Source.Left, Source.Top,
               Source.Width(), Source.Height(), FCopyMode);
    Changed();
}

void TCanvas::Draw(std::int32_t X, std::int32_t Y, TGraphic* Graphic) {
    if (Graphic == nullptr || Graphic->Empty())
        return;
    Changing();
    // The graphic may draw straight on the context, as TIcon does, which raises no event by
    // itself; hence the calls around it.
    Graphic->Draw(*this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
    Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
    if (Graphic == nullptr || Graphic->Empty())
        return;
    Changing();
    Graphic->Draw(*this, Rect);
    Changed();
}

void TCanvas::FillRect(const TRect& Rect) {
    Changing();
    // Qualified because the member of the same name hides the free function.
    platform::FillRect(Handle(), Rect, FBrush.Handle());
    Changed();
}

COLORREF TCanvas::Pixels(std::int32_t X, std::int32_t Y) { return GetPixel(Handle(), X, Y); }

void TCanvas::SetPixels(std::int32_t X, std::int32_t Y, TColor Color) {
    Changing();
    SetPixel(Handle(), X, Y, ColorToRGB(Color));
    Changed();
}

TRect TCanvas::ClipRect() {
    const HDC dc = Handle();
    BITMAP info;
    // The whole selected bitmap counts as reachable; without a context or bitmap the rectangle is
    // empty.
    if (dc != nullptr && GetObject(GetCurrentObject(dc, OBJ_BITMAP), sizeof info, &info) != 0)
        return Rect(0, 0, info.bmWidth, info.bmHeight);
    return Rect(0, 0, 0, 0);
}

void TCanvas::Changing() {
    if (OnChanging)
        OnChanging(this);
}

void TCanvas::Changed() {
    if (OnChange)
        OnChange(this);
}

}  // namespace platform
