#pragma once

// TImage: a control that shows a picture.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Graphics.h"
#include "gifkit/platform/Picture.h"
#include "gifkit/platform/forms/Control.h"

namespace platform {

// The image paints by calling its graphic's Draw with a canvas of its own, at
// the graphic's size from the top-left corner. That canvas draws on a window
// surface (a device context that GetObjectType answers OBJ_DC for) which the
// screen shows; it stays valid between paints, so a painter may keep drawing
// on it from the main thread, and every such drawing reaches the screen. When
// the image is destroyed its device context is deleted first, so that a
// painter checking the context sees that the window went away.
class TImage : public TControl {
public:
    PLATFORM_CLASS_NAME(TImage)
    explicit TImage(TForm& Owner);
    ~TImage() override;

    // Assigning a graphic to the picture copies it through the picture
    // framework; every change of the picture repaints the image (soon; see
    // Update and Repaint for now).
    TPicture& Picture() { return *FPicture; }
    TCanvas& Canvas() { return FCanvas; }

    // With AutoSize the control takes its picture's size whenever the picture
    // changes and is not empty.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    // Marks the image for painting at the next turn of the event loop.
    void Invalidate();
    // Paints now if a paint is pending, and brings the screen up to date.
    void Update();
    // Paints now, whatever is pending, and brings the screen up to date.
    void Repaint();

protected:
    void Resized() override;

private:
    void PictureChanged();
    void Paint();
    void ApplyAutoSize();

    std::unique_ptr<TPicture> FPicture;
    TCanvas FCanvas;
    HDC FDC = nullptr;
    bool FAutoSize = false;
    bool FPaintPending = false;
    bool FUpdatePosted = false;
    bool FErase = true;
    bool FPainting = false;
};

}  // namespace platform
