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
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/Picture.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// The frame files are numbered with six digits.
constexpr std::int32_t kMaxFrameCount = 1000000;
constexpr std::int32_t kDefaultFrameCount = 200;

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
// so that the import finds nothing left to reduce. For the perceptual
// quantiser such a bitmap is only read and analysed here; the ordered step
// quantises it (QuantizeInOrder).
struct Reduction {
    gif::TReductionMethod Method;
    gif::TDitherKind Dither;
    std::int32_t Bits;
    std::int32_t Colors;
    std::optional<std::uint8_t> ReservedIndex;
};

struct ReadAhead {
    platform::TPicture Picture;
    std::optional<gif::TTrueColorFrame> Frame;
    std::optional<gif::TFrameColorAnalysis> Analysis;
};

void ReadFrame(const std::string& Folder, std::int32_t Index, const Reduction* Reduce, std::int32_t AnalysisColors,
               ReadAhead& Slot) {
    platform::TPicture& Picture = Slot.Picture;
    OnFrame(Index, [&] {
        Picture.LoadFromFile(FrameFileName(Folder, Index));
        auto* bitmap = dynamic_cast<platform::TBitmap*>(Picture.Graphic());
        if (Reduce == nullptr || bitmap == nullptr || Reduce->Method == gif::rdNone)
            return;
        const platform::TPixelFormat format = bitmap->PixelFormat();
        if (format == platform::pf1bit || format == platform::pf4bit || format == platform::pf8bit)
            return;
        if (Reduce->Method == gif::rdPerceptual) {
            Slot.Frame = gif::ReadTrueColorFrame(*bitmap);
            // The copy is all the ordered step needs: the loaded bitmap goes
            // before the analysis takes its own memory.
            Picture.Assign(nullptr);
            Slot.Analysis.emplace(*Slot.Frame, AnalysisColors);
            return;
        }
        const auto reduced = gif::ReduceBitmapColors(*bitmap, Reduce->Method, Reduce->Dither, Reduce->Bits, nullptr);
        Picture.Assign(reduced.get());
    });
}

// The cheap ordered step of the perceptual quantiser, frame by frame.
void QuantizeInOrder(gif::TSequenceQuantizer& Quantizer, std::int32_t Index, ReadAhead& Slot) {
    if (!Slot.Analysis) {
        Quantizer.SkipFrame();
        return;
    }
    OnFrame(Index, [&] {
        const auto reduced = Quantizer.QuantizeFrame(*Slot.Frame, *Slot.Analysis);
        Slot.Picture.Assign(reduced.get());
    });
    Slot.Analysis.reset();
    Slot.Frame.reset();
}

// Reads the frame files 0 to Count - 1 and hands each to Append in order on
// this thread. With more than one thread for the work, frames are read and
// reduced on workers a few ahead of Append. The perceptual quantiser's
// analysis runs where the frame is read, its ordered step here.
void ReadFramesInOrder(const std::string& Folder, std::int32_t Count, const Reduction& Reduce,
                       const std::function<void(std::int32_t, platform::TPicture&)>& Append) {
    const bool perceptual = Reduce.Method == gif::rdPerceptual;
    // The reserved index is the frames' transparent one, and every frame
    // covers the screen and leaves the one before in place.
    gif::TSequenceQuantizer quantizer({Reduce.Colors, Reduce.ReservedIndex, Reduce.ReservedIndex.has_value()});
    const std::int32_t analysisColors = quantizer.AnalysisColors();
    const std::int32_t workers = std::min(gif::FrameEncodeThreads(), Count);
    if (workers <= 1) {
        for (std::int32_t i = 0; i < Count; ++i) {
            ReadAhead slot;
            ReadFrame(Folder, i, perceptual ? &Reduce : nullptr, analysisColors, slot);
            QuantizeInOrder(quantizer, i, slot);
            OnFrame(i, [&] { Append(i, slot.Picture); });
        }
        return;
    }
    const std::int32_t ahead = std::min(Count, workers * gif::kJobsAheadPerWorker);
    std::vector<std::unique_ptr<ReadAhead>> slots(static_cast<std::size_t>(ahead));
    gif::TOrderedWorkPool pool(workers, ahead);
    const auto submit = [&](std::int32_t Index) {
        auto& slot = slots[static_cast<std::size_t>(Index % ahead)];
        slot = std::make_unique<ReadAhead>();
        pool.Submit(Index, [&Folder, Index, &Reduce, analysisColors, target = slot.get()] {
            ReadFrame(Folder, Index, &Reduce, analysisColors, *target);
        });
    };
    for (std::int32_t i = 0; i < ahead; ++i)
        submit(i);
    for (std::int32_t i = 0; i < Count; ++i) {
        if (const std::exception_ptr error = pool.Wait(i))
            std::rethrow_exception(error);
        ReadAhead& slot = *slots[static_cast<std::size_t>(i % ahead)];
        QuantizeInOrder(quantizer, i, slot);
        OnFrame(i, [&] { Append(i, slot.Picture); });
        if (i + ahead < Count)
            submit(i + ahead);
    }
}

int RunGenerate(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool rle = TakeFlag(arguments, "--rle");
    const bool quiet = TakeFlag(arguments, "--quiet");
    const bool noLoop = TakeFlag(arguments, "--no-loop");
    const bool optimize = TakeFlag(arguments, "--optimize");
    const ParsedArguments parsed = ParseArguments(
        arguments, {"--count", "--delay", "--loop", "--transparent", "--method", "--dither", "--bits", "--colors"});
    if (parsed.Positional.size() != 2)
        UsageError("generate takes a folder of frames and an output file");
    const std::string& folder = parsed.Positional[0];
    const std::string& output = parsed.Positional[1];

    std::int32_t count = kDefaultFrameCount;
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
    // True-colour frames go through the perceptual quantiser unless a method
    // is named; the document's own method stays the process-wide default.
    Reduction reduction{document.ReductionMethod(), document.DitherKind(), document.ReductionBits(),
                        ParseColors(parsed, gif::kMaxPaletteColors), settings.TransparentIndex};
    if (parsed.Option("--method") == nullptr)
        reduction.Method = gif::rdPerceptual;
    CheckColorsApply(parsed, reduction.Method);
    document.SetCompressionKind(rle ? gif::ckRLE : gif::ckLZW);

    TProgressLine progress(quiet);
    const std::string total = std::to_string(count);
    const auto append = [&](std::int32_t Index, platform::TPicture& Picture) {
        progress.Show("frame " + std::to_string(Index + 1) + " of " + total);
        gif::AppendAnimationFrame(document, Picture.Graphic(), settings);
    };
    try {
        ReadFramesInOrder(folder, count, reduction, append);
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
    "                [--method NAME] [--dither NAME] [--bits N] [--colors N] [--rle] [--optimize] [--quiet]",
    "  Builds an animated GIF from DIR/000000.bmp, DIR/000001.bmp, ... as the main window's\n"
    "  Generate does, and writes it as its Save does (OUT.gif is replaced only once it is\n"
    "  complete; a missing or bad frame writes nothing).\n"
    "  --count        frames read (default 200)\n"
    "  --delay        each frame's delay in hundredths of a second (default 30)\n"
    "  --loop         the looping block's count on the first frame (default 0: forever)\n"
    "  --no-loop      no looping block\n"
    "  --transparent  the transparent colour index of every frame (default 255; an index\n"
    "                 beyond a frame's table becomes 0), or none\n"
    "  --method, --dither, --bits\n"
    "                 the reduction of frames that are not 1, 4 or 8 bits per pixel, named as\n"
    "                 for reduce (default perceptual; --bits only with quantize); frames of 1, 4\n"
    "                 or 8 bits per pixel keep their colours\n"
    "  --colors       perceptual's colours per frame, 2 to 256 (default 256; one fewer when\n"
    "                 the transparent index falls among them)\n"
    "  --rle          the run-length encoder instead of LZW\n"
    "  --optimize     optimised before it is written, with every step of optimize (the\n"
    "                 file as generated when that would be smaller); prints both sizes\n"
    "  --quiet        no progress line (there is one on standard error only when it is a\n"
    "                 terminal)",
    RunGenerate,
};

}  // namespace gifkit
