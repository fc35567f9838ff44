// compose_dump IN.gif OUT: the picture after each frame of IN as the
// compositor makes it, for check_compositor.py to set beside Pillow's and
// ImageMagick's. OUT holds "WIDTH HEIGHT COUNT\n", then COUNT pictures of
// WIDTH x HEIGHT RGBA pixels, rows top down. Exits 2 when IN does not load.

#include <cstdio>
#include <exception>

#include "gifkit/gif/Animation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compose_dump IN.gif OUT\n");
        return 64;
    }
    try {
        const gif::TAnimationReader reader = gif::TAnimationReader::LoadFromFile(argv[1]);
        gif::TFrameCompositor compositor = reader.Compositor();
        std::FILE* out = std::fopen(argv[2], "wb");
        if (!out)
            return 73;
        std::fprintf(out, "%d %d %d\n", compositor.Width(), compositor.Height(), compositor.FrameCount());
        for (std::int32_t i = 0; i < compositor.FrameCount(); ++i) {
            const gif::TPixelBuffer& picture = compositor.Compose(i);
            std::fwrite(picture.Pixels.data(), 1, picture.Pixels.size(), out);
        }
        return std::fclose(out) == 0 ? 0 : 74;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 2;
    }
}
