// picture_dump FILE: loads FILE through TPicture (the class chosen by its
// signature), converts it to a TBitmap and writes "P7 WIDTH HEIGHT CLASS\n"
// followed by the pixels as RGBA bytes, top row first, to standard output.
// Opaque bitmaps give alpha 255. A refused file prints the error and exits 1,
// so that the oracle scripts tell a clean refusal from a crash.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/Picture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_dump FILE\n");
        return 2;
    }
    try {
        platform::TPicture picture;
        picture.LoadFromFile(argv[1]);
        platform::TBitmap bitmap;
        bitmap.Assign(picture.Graphic());
        const platform::TDibImage& dib = *platform::BitmapImage(bitmap.Handle());
        const platform::TDibFormat format(dib);
        std::vector<unsigned char> rgba;
        for (std::int32_t y = 0; y < dib.Height; ++y)
            for (std::int32_t x = 0; x < dib.Width; ++x) {
                const platform::COLORREF color = format.ToColor(platform::DibReadRaw(dib, x, y));
                rgba.push_back(platform::GetRValue(color));
                rgba.push_back(platform::GetGValue(color));
                rgba.push_back(platform::GetBValue(color));
                rgba.push_back(dib.BitCount == 32 ? dib.Row(y)[x * 4 + 3] : 255);
            }
        std::printf("P7 %d %d %s\n", dib.Width, dib.Height, picture.Graphic()->ClassName());
        std::fwrite(rgba.data(), 1, rgba.size(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
}
