#include "gifkit/platform/forms/Image.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

namespace {

// Shows the image's window surface. Qt's 32-bit RGB format has the layout of
// the surface's rows, except that it wants the unused byte set.
class ImageWidget final : public QWidget {
public:
    explicit ImageWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

    void SetSurface(HDC dc) { FDC = dc; }

protected:
    void paintEvent(QPaintEvent* event) override {
        const TDibImage* surface = WindowSurface(FDC);
        if (surface == nullptr)
            return;
        const QRect area = event->rect() & QRect(0, 0, surface->Width, surface->Height);
        if (area.isEmpty())
            return;
        QImage shown(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y) {
            const std::uint8_t* from = surface->Row(area.top() + y) + static_cast<std::ptrdiff_t>(area.left()) * 4;
            auto* to = reinterpret_cast<std::uint32_t*>(shown.scanLine(y));
            for (int x = 0; x < area.width(); ++x, from += 4)
                to[x] = 0xFF000000u | (std::uint32_t{from[2]} << 16) | (std::uint32_t{from[1]} << 8) | from[0];
        }
        QPainter(this).drawImage(area.topLeft(), shown);
    }

private:
    HDC FDC = nullptr;
};

}  // namespace

TImage::TImage(TForm& Owner) : TControl(Owner), FPicture(std::make_unique<TPicture>()) {
    auto* widget = new ImageWidget(WidgetOf(Owner));
    Impl().Widget = widget;
    // Drawing may happen on any thread in principle; the widget may only be
    // told on its own.
    QPointer<QWidget> shown = widget;
    FDC = CreateWindowSurfaceDC(0, 0, [shown](const TRect& r) {
        const QRect damaged(r.Left, r.Top, r.Width(), r.Height());
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (shown)
                shown->update(damaged);
        } else {
            QMetaObject::invokeMethod(
                shown,
                [shown, damaged] {
                    if (shown)
                        shown->update(damaged);
                },
                Qt::QueuedConnection);
        }
    });
    widget->SetSurface(FDC);
    FCanvas.SetHandle(FDC);
    FPicture->OnChange = [this](TObject*) { PictureChanged(); };
    SetBounds(0, 0, 105, 105);
    WidgetCreated();
}

TImage::~TImage() {
    // The window goes first: a painter still at work finds its context
    // invalid, and draws on nothing, before the picture stops it.
    DeleteDC(FDC);
    FPicture.reset();
}

void TImage::SetAutoSize(bool Value) {
    FAutoSize = Value;
    ApplyAutoSize();
}

void TImage::ApplyAutoSize() {
    if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
        SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
}

void TImage::Resized() {
    ResizeWindowSurface(FDC, Width(), Height());
    FErase = true;
    Invalidate();
}

void TImage::PictureChanged() {
    ApplyAutoSize();
    FErase = true;
    Invalidate();
}

void TImage::Invalidate() {
    FPaintPending = true;
    if (FUpdatePosted)
        return;
    FUpdatePosted = true;
    QTimer::singleShot(0, WidgetOf(*this), [this] {
        FUpdatePosted = false;
        CallHandler(this, [this] {
            if (FPaintPending)
                Paint();
        });
    });
}

void TImage::Update() {
    if (FPaintPending)
        Paint();
    WidgetOf(*this)->repaint();
}

void TImage::Repaint() {
    Paint();
    WidgetOf(*this)->repaint();
}

void TImage::Paint() {
    // A graphic that pumps messages while it draws could ask for a paint of
    // the image it is drawing on; the paint in progress covers it.
    if (FPainting)
        return;
    FPainting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FPainting};
    FPaintPending = false;
    if (FErase) {
        FErase = false;
        // What shows through where the picture does not cover the image: the
        // form behind it.
        const HBRUSH brush = CreateSolidBrush(ColorToRGB(Owner().Color()));
        FillRect(FDC, Rect(0, 0, Width(), Height()), brush);
        DeleteObject(AsObject(brush));
    }
    if (TGraphic* graphic = FPicture->Graphic(); graphic != nullptr && !graphic->Empty())
        FCanvas.StretchDraw(Rect(0, 0, graphic->Width(), graphic->Height()), graphic);
    // A change while the graphic drew (it may pump messages) asked for a
    // paint that the guard above turned away: ask again.
    if (FPaintPending) {
        FPaintPending = false;
        Invalidate();
    }
}

}  // namespace platform
