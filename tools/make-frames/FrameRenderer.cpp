/*
 * Computes a frame in two stages: a Scene turns the settings and frame index into colours and
 * positions once, and its const methods then only read them. RenderFrame fills a 24-bit bitmap by
 * asking Scene::Pixel for each pixel. For 8-bit output it asks the same Scene for a palette and
 * has the bitmap reduced to it. Pixel and Palette repeat the same colours and shading range, so a
 * change to one needs the same change in the other.
 */
#include "tools/make-frames/FrameRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tools {

namespace {

using platform::TPaletteEntry;

struct Rgb {
    int r, g, b;
};

constexpr Rgb kKey = {255, 0, 255};
constexpr Rgb kBar = {250, 250, 235};

// Splits the colour circle into six sectors; in each, one channel is 255, one is 0 and one rises
// (t) or falls (q). Whole turns drop out, so 1.4 acts as 0.4: h is 2.4, sector 2, giving {0, 255,
// 102}.
Rgb Hue(double turns) {
    const double h = (turns - std::floor(turns)) * 6.0;
    const double f = h - std::floor(h);
    const int q = static_cast<int>(std::lround(255 * (1 - f))), t = static_cast<int>(std::lround(255 * f));
    switch (static_cast<int>(h)) {
    case 0: return {255, t, 0};
    case 1: return {q, 255, 0};
    case 2: return {0, 255, t};
    case 3: return {0, q, 255};
    case 4: return {t, 0, 255};
    default: return {255, 0, q};
    }
}

Rgb Mix(Rgb a, Rgb b, double s) {
    return {static_cast<int>(std::lround(a.r + (b.r - a.r) * s)), static_cast<int>(std::lround(a.g + (b.g - a.g) * s)),
            static_cast<int>(std::lround(a.b + (b.b - a.b) * s))};
}

// The factor is the share of brightness kept: 0.55 turns 255 into 140.
Rgb Darken(Rgb c, double factor) { return Mix({0, 0, 0}, c, factor); }

// The colours of one frame, from which both the picture and its palette come.
struct Scene {
    Scene(const FrameSettings& settings, std::int32_t index) : w(settings.Width), h(settings.Height) {
        // Dividing by FrameCount, not FrameCount - 1, leaves the last frame one step short of a
        // full turn, so looping back to frame 0 repeats no phase.
        const double phase = static_cast<double>(index) / std::max(1, settings.FrameCount);
        from = Darken(Hue(phase), 0.55);
        to = Hue(phase + 0.4);
        discColour = Hue(phase + 0.7);
        const double angle = 2 * std::numbers::pi * phase;
        discX = w / 2.0 + w * 0.3 * std::cos(angle);
        // Doubling the angle here but not in discX bends the path into a figure of eight.
        discY = h / 2.0 + h * 0.3 * std::sin(2 * angle);
        radius = std::min(w, h) * 0.16;
        barAngle = 4 * std::numbers::pi * phase;
        // The checker and the key square move a fixed number of pixels per frame, so unlike the
        // phase-driven parts they need not be back at their start after FrameCount frames.
        checkerShift = static_cast<int>(index * 3);
        const int span = std::max(1, w - w / 8);
        const int bounce = (index * 7) % (2 * span);
        // Folds a repeating count into a back-and-forth path. At width 400 span is 350, so frame
        // 60 has bounce 420 and keyX 700 - 420 = 280, on the way back.
        keyX = bounce < span ? bounce : 2 * span - bounce;
        keyY = h / 10;
        keySide = std::max(2, std::min(w, h) / 8);
    }

    Rgb Background(int x, int y) const { return Mix(from, to, static_cast<double>(x + y) / std::max(1, w + h - 2)); }

    Rgb Pixel(int x, int y) const {
        // The order of the tests is the stacking order: square, disc, bar, checker, gradient.
        if (x >= keyX && x < keyX + keySide && y >= keyY && y < keyY + keySide)
            return kKey;
        const double dx = x - discX, dy = y - discY;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (distance < radius)
            return Darken(discColour, 1.0 - 0.6 * distance / radius);
        // A bar through the centre of the picture, turning.
        const double cx = x - w / 2.0, cy = y - h / 2.0;
        const double along = cx * std::cos(barAngle) + cy * std::sin(barAngle);
        const double across = -cx * std::sin(barAngle) + cy * std::cos(barAngle);
        if (std::abs(across) < h * 0.03 && std::abs(along) < w * 0.35)
            return kBar;
        if (y >= h - h / 8) {
            const bool dark = (((x + checkerShift) / 10) + (y / 10)) % 2 == 0;
            return dark ? Rgb{20, 20, 20} : Rgb{235, 235, 235};
        }
        return Background(x, y);
    }

    // Colors entries: the gradient ramp, the disc's shades, the bar, the
    // checker's two greys, and the key colour last.
    std::vector<TPaletteEntry> Palette(int colors) const {
        std::vector<TPaletteEntry> entries;
        auto add = [&](Rgb c) {
            entries.push_back(
                {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b), 0});
        };
        const int fixed = 4;  // bar, two checker greys, key
        // With 256 colours this gives 63 shades and a ramp of 189; with the bar and two greys that
        // makes 255, leaving one place for the key.
        const int shades = std::max(1, (colors - fixed) / 4);
        const int ramp = std::max(1, colors - fixed - shades);
        for (int i = 0; i < ramp; ++i)
            add(Mix(from, to, ramp == 1 ? 0.0 : static_cast<double>(i) / (ramp - 1)));
        for (int i = 0; i < shades; ++i)
            add(Darken(discColour, 1.0 - 0.6 * i / std::max(1, shades)));
        add(kBar);
        add({20, 20, 20});
        add({235, 235, 235});
        // Below 6 colours the minimum of one ramp entry and one shade overfills the list, so the
        // tail is cut here. Adding the key afterwards keeps it last, at index colors - 1.
        entries.resize(static_cast<std::size_t>(std::max(1, colors - 1)));
        add(kKey);
        return entries;
    }

    int w, h;
    Rgb from{}, to{}, discColour{};
    double discX, discY, radius, barAngle;
    int checkerShift, keyX, keyY, keySide;
};

}  // namespace

std::unique_ptr<platform::TBitmap> RenderFrame(const FrameSettings& Settings, std::int32_t Index) {
    const Scene scene(Settings, Index);
    auto bitmap = std::make_unique<platform::TBitmap>();
    bitmap->SetPixelFormat(platform::pf24bit);
    bitmap->SetSize(Settings.Width, Settings.Height);
    for (int y = 0; y < Settings.Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < Settings.Width; ++x) {
            const Rgb c = scene.Pixel(x, y);
            // Bytes within a 24-bit pixel run blue, green, red.
            row[3 * x] = static_cast<std::uint8_t>(c.b);
            row[3 * x + 1] = static_cast<std::uint8_t>(c.g);
            row[3 * x + 2] = static_cast<std::uint8_t>(c.r);
        }
    }
    if (Settings.Bits == 8) {
        // Each pixel becomes the nearest entry of the frame's own palette.
        bitmap->SetPalette(platform::CreatePalette(scene.Palette(Settings.Colors)));
        bitmap->SetPixelFormat(platform::pf8bit);
    }
    return bitmap;
}

}  // namespace tools
