// gifkit generate: the main window's Generate then Save, without a window.
// The numbered bitmaps of a folder become the frames of one animated GIF,
// each imported through the picture framework and given the same extension
// blocks, and the document is written through the atomic file write.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/Picture.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// The frame files are numbered with six digits.
constexpr std::int32_t kMaxFrameCount = 1000000;

// One line on standard error, rewritten in place; only on a terminal.
class TProgressLine {
public:
    explicit TProgressLine(bool Quiet) : FShown(!Quiet && ::isatty(STDERR_FILENO) == 1) {}
    ~TProgressLine() {
        if (FShown && FWritten)
            std::fputc('\n', stderr);
    }

    void Show(const std::string& Text) {
        if (!FShown)
            return;
        std::fprintf(stderr, "\r%-40s", Text.c_str());
        std::fflush(stderr);
        FWritten = true;
    }

private:
    bool FShown;
    bool FWritten = false;
};

std::string FrameFileName(const std::string& Folder, std::int32_t Index) {
    return Folder + "/" + platform::Format("%.6d", Index) + ".bmp";
}

// A frame file that failed, with the status its failure calls for.
struct FrameError : std::runtime_error {
    FrameError(ExitStatus AStatus, std::int32_t AIndex, const std::string& Message)
        : std::runtime_error(Message), Status(AStatus), Index(AIndex) {}
    ExitStatus Status;
    std::int32_t Index;
};

// Runs Step (reading frame Index, or appending it) and turns the platform's
// error into the status for the frame's file.
template <class F>
void OnFrame(std::int32_t Index, F&& Step) {
    try {
        Step();
    } catch (const platform::EFOpenError& e) {
        throw FrameError(kExitNoInput, Index, e.what());
    } catch (const platform::Exception& e) {
        throw FrameError(kExitBadInput, Index, e.what());
    }
}

// Reads frame file Index into Picture. Given the document's reduction, a
// bitmap that the document's import would reduce (any but 1, 4 or 8 bits per
// pixel) is reduced here already to the bitmap the import would make of it,
// so that the import finds nothing left to reduce.
struct Reduction {
    gif::TReductionMethod Method;
    gif::TDitherKind Dither;
    std::int32_t Bits;
};

void ReadFrame(const std::string& Folder, std::int32_t Index, const Reduction* Reduce, platform::TPicture& Picture) {
    OnFrame(Index, [&] {
        Picture.LoadFromFile(FrameFileName(Folder, Index));
        auto* bitmap = dynamic_cast<platform::TBitmap*>(Picture.Graphic());
        if (Reduce == nullptr || bitmap == nullptr || Reduce->Method == gif::rdNone)
            return;
        const platform::TPixelFormat format = bitmap->PixelFormat();
        if (format == platform::pf1bit || format == platform::pf4bit || format == platform::pf8bit)
            return;
        const auto reduced = gif::ReduceBitmapColors(*bitmap, Reduce->Method, Reduce->Dither, Reduce->Bits, nullptr);
        Picture.Assign(reduced.get());
    });
}

// Reads the frame files 0 to Count - 1 and hands each to Append in order on
// this thread. With more than one thread for the work, frames are read and
// reduced on workers a few ahead of Append.
void ReadFramesInOrder(const std::string& Folder, std::int32_t Count, const gif::TGIFImage& Document,
                       const std::function<void(std::int32_t, platform::TPicture&)>& Append) {
    const std::int32_t workers = std::min(gif::FrameEncodeThreads(), Count);
    if (workers <= 1) {
        for (std::int32_t i = 0; i < Count; ++i) {
            platform::TPicture picture;
            ReadFrame(Folder, i, nullptr, picture);
            OnFrame(i, [&] { Append(i, picture); });
        }
        return;
    }
    const Reduction reduction{Document.ReductionMethod(), Document.DitherKind(), Document.ReductionBits()};
    gif::RunInOrder<std::unique_ptr<platform::TPicture>>(
        Count, workers, workers * gif::kJobsAheadPerWorker,
        [](std::int32_t, std::unique_ptr<platform::TPicture>& Picture) {
            Picture = std::make_unique<platform::TPicture>();
        },
        [&Folder, &reduction](std::int32_t Index, std::unique_ptr<platform::TPicture>& Picture) {
            ReadFrame(Folder, Index, &reduction, *Picture);
        },
        [&Append](std::int32_t Index, std::unique_ptr<platform::TPicture>& Picture, const std::exception_ptr& Error) {
            if (Error)
                std::rethrow_exception(Error);
            OnFrame(Index, [&] { Append(Index, *Picture); });
            // Imported: the picture is not needed while its slot waits.
            Picture.reset();
        });
}

// Imports Picture into Frame as AppendFrame imports a graphic.
void ImportAnimationFrame(gif::TGIFSubImage& Frame, platform::TPicture& Picture) {
    platform::TGraphic* graphic = Picture.Graphic();
    if (graphic == nullptr)
        gif::RaiseGIFError(gif::errors::SUnsupportedClass);
    Frame.Assign(graphic);
}

int RunGenerate(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool rle = TakeFlag(arguments, "--rle");
    const bool quiet = TakeFlag(arguments, "--quiet");
    const bool noLoop = TakeFlag(arguments, "--no-loop");
    const bool optimize = TakeFlag(arguments, "--optimize");
    const ParsedArguments parsed =
        ParseArguments(arguments, {"--count", "--delay", "--loop", "--transparent", "--method", "--dither", "--bits"});
    if (parsed.Positional.size() != 2)
        UsageError("generate takes a folder of frames and an output file");
    const std::string& folder = parsed.Positional[0];
    const std::string& output = parsed.Positional[1];

    std::int32_t count = gif::kGenerateFrameCount;
    if (const std::string* text = parsed.Option("--count"))
        count = ParseInteger("--count", *text, 1, kMaxFrameCount);
    gif::TAnimationFrameSettings settings;
    if (const std::string* text = parsed.Option("--delay"))
        settings.DelayTime = static_cast<std::uint16_t>(ParseInteger("--delay", *text, 0, 65535));
    if (noLoop && parsed.Option("--loop") != nullptr)
        UsageError("--loop and --no-loop exclude each other");
    if (noLoop)
        settings.LoopCount.reset();
    else if (const std::string* text = parsed.Option("--loop"))
        settings.LoopCount = static_cast<std::uint16_t>(ParseInteger("--loop", *text, 0, 65535));
    if (const std::string* text = parsed.Option("--transparent")) {
        if (*text == "none")
            settings.TransparentIndex.reset();
        else
            settings.TransparentIndex = static_cast<std::uint8_t>(ParseInteger("--transparent", *text, 0, 255));
    }

    // The document starts from the process-wide defaults, as Generate's does;
    // the options only replace what they name.
    gif::TGIFImage document;
    if (const std::string* name = parsed.Option("--method"))
        document.SetReductionMethod(ParseReductionMethod("--method", *name));
    if (const std::string* name = parsed.Option("--dither"))
        document.SetDitherKind(ParseDitherKind("--dither", *name));
    if (const std::string* text = parsed.Option("--bits"))
        document.SetReductionBits(ParseInteger("--bits", *text, 1, 8));
    CheckBitsApply(parsed, document.ReductionMethod());
    document.SetCompressionKind(rle ? gif::ckRLE : gif::ckLZW);

    TProgressLine progress(quiet);
    const std::string total = std::to_string(count);
    // Without --optimize, and to a file, every frame is written as soon as
    // it is coded: the document never holds more than the frames in flight.
    if (!optimize && !IsStandardStream(output)) {
        StreamGIFFile(document, output, [&](gif::TGIFStreamWriter& Writer) {
            const auto append = [&](std::int32_t Index, platform::TPicture& Picture) {
                progress.Show("frame " + std::to_string(Index + 1) + " of " + total);
                std::unique_ptr<gif::TGIFSubImage> frame = Writer.NewFrame();
                ImportAnimationFrame(*frame, Picture);
                gif::AddAnimationBlocks(*frame, Index == 0, settings);
                AppendToOutput(Writer, std::move(frame));
            };
            try {
                ReadFramesInOrder(folder, count, document, append);
            } catch (const FrameError& e) {
                throw CommandError(e.Status, FrameFileName(folder, e.Index), e.what());
            }
        });
        // Each frame was saved as it came; the file is now complete.
        progress.Show("saving 100%");
        return kExitSuccess;
    }
    const auto append = [&](std::int32_t Index, platform::TPicture& Picture) {
        progress.Show("frame " + std::to_string(Index + 1) + " of " + total);
        const std::int32_t index = gif::AppendAnimationFrame(document, Picture.Graphic(), settings);
        // The import keeps its bitmap as the frame's rendering; nothing here
        // draws the frames, and it would double what the document holds.
        document.Frames().FrameAt(index)->ReleaseFrameBitmap();
    };
    try {
        ReadFramesInOrder(folder, count, document, append);
    } catch (const FrameError& e) {
        throw CommandError(e.Status, FrameFileName(folder, e.Index), e.what());
    }
    document.OnProgress = [&progress](platform::TObject*, platform::TProgressStage, std::uint8_t PercentDone, bool,
                                      const platform::TRect&, const std::string& Message) {
        const char* stage = Message == gif::errors::SProgressOptimizing ? "optimizing " : "saving ";
        progress.Show(stage + std::to_string(PercentDone) + "%");
    };
    if (!optimize) {
        SaveGIFFile(document, output);
        return kExitSuccess;
    }
    platform::TMemoryStream plain;
    EncodeGIF(document, plain, output);
    const OptimizedSave saved = SaveOptimized(document, gif::kAllOptimizeSteps, &plain, output, output);
    // The sizes must not mix with the GIF's bytes on standard output.
    std::fprintf(IsStandardStream(output) ? stderr : stdout, "%s: %lld bytes, %lld before optimising%s\n",
                 OutputName(output).c_str(), static_cast<long long>(saved.Size), static_cast<long long>(plain.Size()),
                 saved.Optimized ? "" : " (kept: optimised it would be larger)");
    return kExitSuccess;
}

}  // namespace

const Command kGenerateCommand = {
    "generate",
    "gifkit generate DIR OUT.gif [--count N] [--delay CS] [--loop N | --no-loop] [--transparent INDEX|none]\n"
    "                [--method NAME] [--dither NAME] [--bits N] [--rle] [--optimize] [--quiet]",
    "  Builds an animated GIF from DIR/000000.bmp, DIR/000001.bmp, ... as the main window's\n"
    "  Generate does, and writes it as its Save does (OUT.gif is replaced only once it is\n"
    "  complete; a missing or bad frame writes nothing). To a file, and without --optimize,\n"
    "  each frame is written as soon as it is coded, so memory stays flat at any --count\n"
    "  (every other option streams: --count --delay --loop --no-loop --transparent --method\n"
    "  --dither --bits --rle --quiet); --optimize, and \"-\" for standard output, hold the\n"
    "  whole document until it is written.\n"
    "  --count        frames read (default 200)\n"
    "  --delay        each frame's delay in hundredths of a second (default 30)\n"
    "  --loop         the looping block's count on the first frame (default 0: forever)\n"
    "  --no-loop      no looping block\n"
    "  --transparent  the transparent colour index of every frame (default 255; an index\n"
    "                 beyond a frame's table becomes 0), or none\n"
    "  --method, --dither, --bits\n"
    "                 the reduction of frames that are not 1, 4 or 8 bits per pixel, named as\n"
    "                 for reduce (default netscape, nearest, 8; --bits only with quantize)\n"
    "  --rle          the run-length encoder instead of LZW\n"
    "  --optimize     optimised before it is written, with every step of optimize (the\n"
    "                 file as generated when that would be smaller); prints both sizes\n"
    "  --quiet        no progress line (there is one on standard error only when it is a\n"
    "                 terminal)",
    RunGenerate,
};

}  // namespace gifkit
