#pragma once

// Helpers shared by the rendering tests: a document of one frame built from
// literal indices and colours, the bits of a monochrome bitmap, and a check
// that a test leaves no GDI object behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/platform/DibPixels.h"

namespace render_test {

struct Rgb {
    std::uint8_t R, G, B;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A document holding one frame of Width x Pixels.size() / Width at (Left,
// Top), with a local table of Colors; Transparent >= 0 adds a graphic
// control extension with that transparent index.
struct OneFrameDocument {
    gif::TGIFImage Document;
    gif::TGIFSubImage* Frame = nullptr;

    OneFrameDocument(std::int32_t Width, const std::vector<std::uint8_t>& Pixels, const std::vector<Rgb>& Colors,
                     int Transparent = -1, std::uint16_t Left = 0, std::uint16_t Top = 0) {
        auto frame = std::make_unique<gif::TGIFSubImage>(&Document);
        Frame = frame.get();
        Document.AppendFrame(std::move(frame));
        const auto height = static_cast<std::int32_t>(Pixels.size()) / Width;
        Frame->SetFrameBounds(Left, Top, static_cast<std::uint16_t>(Width), static_cast<std::uint16_t>(height));
        for (const Rgb& c : Colors)
            Frame->LocalColorTable().AppendColor(platform::RGB(c.R, c.G, c.B));
        std::copy(Pixels.begin(), Pixels.end(), Frame->PixelData());
        if (Transparent >= 0) {
            auto control = std::make_unique<gif::TGIFGraphicControlExtension>(Frame);
            control->SetTransparentColorFlag(true);
            control->SetTransparentColorIndex(static_cast<std::uint8_t>(Transparent));
            Frame->FrameExtensions().Append(std::move(control));
        }
    }
};

// The pixels of a monochrome (or any) bitmap as raw values, top row first.
inline std::vector<std::vector<int>> RawPixels(platform::HBITMAP Bitmap) {
    const platform::TDibImage* image = platform::BitmapImage(Bitmap);
    std::vector<std::vector<int>> rows;
    if (!image)
        return rows;
    for (std::int32_t y = 0; y < image->Height; ++y) {
        rows.emplace_back();
        for (std::int32_t x = 0; x < image->Width; ++x)
            rows.back().push_back(static_cast<int>(platform::DibReadRaw(*image, x, y)));
    }
    return rows;
}

// Fails the test when it ends with more or fewer GDI objects than it began with.
class NoLeakedObjects : public testing::Test {
protected:
    void SetUp() override { FObjects = platform::GdiObjectCount(); }
    void TearDown() override { EXPECT_EQ(platform::GdiObjectCount(), FObjects) << "GDI objects leaked"; }

private:
    std::int32_t FObjects = 0;
};

// Limits the live GDI objects to the present count plus Extra for a scope.
class GdiQuota {
public:
    explicit GdiQuota(std::int32_t Extra) : FSaved(platform::SetGdiObjectQuota(platform::GdiObjectCount() + Extra)) {}
    ~GdiQuota() { platform::SetGdiObjectQuota(FSaved); }
    GdiQuota(const GdiQuota&) = delete;
    GdiQuota& operator=(const GdiQuota&) = delete;

private:
    std::int32_t FSaved;
};

}  // namespace render_test
