// consumer IN.gif FRAME.bmp OUT.gif: prints the frame count of IN.gif, adds
// a frame made from FRAME.bmp and saves the result as OUT.gif.

#include <cstdio>
#include <exception>

#include <gifkit/Version.h>
#include <gifkit/gif/Animation.h>

#ifdef CONSUMER_WITH_GIFLIB
#include <gif_lib.h>
#endif

#ifdef CONSUMER_CLASH_TARGETS
int consumer_platform_answer();
int consumer_gif_answer();
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: consumer IN.gif FRAME.bmp OUT.gif\n");
        return 64;
    }
    try {
        gif::TAnimationReader in = gif::TAnimationReader::LoadFromFile(argv[1]);
        std::printf("%s: %d frames\n", argv[1], in.FrameCount());

        gif::TAnimationWriter out(in.TakeDocument());
        out.AddBitmapFile(argv[2]);
        out.SaveToFile(argv[3]);
        std::printf("%s: %d frames, written by gifkit %s\n", argv[3], out.FrameCount(), GIFKIT_VERSION_STRING);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "consumer: %s\n", e.what());
        return 1;
    }
#ifdef CONSUMER_CLASH_TARGETS
    std::printf("own libraries: platform %d, gif %d\n", consumer_platform_answer(), consumer_gif_answer());
#endif
#ifdef CONSUMER_WITH_GIFLIB
    // Debian's giflib, linked beside gifkit, reads what gifkit wrote.
    int error = 0;
    GifFileType* file = DGifOpenFileName(argv[3], &error);
    if (file == nullptr || DGifSlurp(file) != GIF_OK) {
        std::fprintf(stderr, "consumer: giflib cannot read %s\n", argv[3]);
        return 1;
    }
    std::printf("giflib reads %d frames\n", file->ImageCount);
    DGifCloseFile(file, &error);
#endif
    return 0;
}
