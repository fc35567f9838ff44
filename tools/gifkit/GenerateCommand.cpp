// gifkit generate: the main window's Generate then Save, without a window.
// Frames from a folder, a list of files or standard input (FrameSources)
// become the frames of one animated GIF, each imported through the picture
// framework and given the same extension blocks, and written through the
// atomic file write: frame by frame as they are coded, or as one document
// where the whole is needed first (--optimize, standard output).

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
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
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/FrameSources.h"
#include "tools/gifkit/GIFFiles.h"
#include "tools/gifkit/ImageStream.h"
#include "tools/gifkit/LossyOption.h"

namespace gifkit {

namespace {

// The frame files are numbered with six digits.
constexpr std::int32_t kMaxFrameCount = 1000000;
// --fps from one frame in 100 s to one in a hundredth; --resize, --width and
// --height up to a GIF's side.
constexpr double kMinFps = 0.01;
constexpr double kMaxFps = 100.0;
constexpr std::int32_t kMaxFrameSide = 65535;

// A frame that failed, with the status its failure calls for.
struct FrameError : std::runtime_error {
    FrameError(ExitStatus AStatus, std::string AName, const std::string& Message)
        : std::runtime_error(Message), Status(AStatus), Name(std::move(AName)) {}
    ExitStatus Status;
    std::string Name;
};

// Runs Step (reading a frame, or appending it) and turns the platform's
// error into the status for the frame's file.
template <class F>
void OnFrame(const FrameInput& Input, F&& Step) {
    try {
        Step();
    } catch (const platform::EFOpenError& e) {
        throw FrameError(kExitNoInput, Input.Name, Input.Prefix + e.what());
    } catch (const platform::Exception& e) {
        throw FrameError(kExitBadInput, Input.Name, Input.Prefix + e.what());
    }
}

// Reads a frame into Read. Given a size, the frame is scaled to it. Given
// the document's reduction, a bitmap that the document's import would reduce
// (any but 1, 4 or 8 bits per pixel) is reduced here already to the bitmap
// the import would make of it, so that the import finds nothing left to
// reduce. For the perceptual quantiser such a bitmap is only read and
// analysed here; the ordered step quantises it (QuantizeInOrder).
struct Reduction {
    gif::TReductionMethod Method;
    gif::TDitherKind Dither;
    std::int32_t Bits;
    std::int32_t Colors;
    std::optional<std::uint8_t> ReservedIndex;
};

// A frame as read: its picture; the pixels its alpha makes clear
// (ClearPixels), which the reduction and the import know nothing of; and for
// the perceptual quantiser, its true-colour copy and analysis.
struct ReadPicture {
    // The frame's file, or "standard input" and its number.
    std::string Name;
    platform::TPicture Picture;
    std::vector<std::uint8_t> Clear;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The frame clears pixels the frames before leave shown: the one before
    // must restore its area to the background first.
    bool RestoreBefore = false;
    std::optional<gif::TTrueColorFrame> Frame;
    std::optional<gif::TFrameColorAnalysis> Analysis;
    // The index the perceptual quantiser kept free in this frame.
    std::optional<std::uint8_t> Reserved;
};

void ReadFrame(const FrameInput& Input, const FrameSize& Size, const Reduction* Reduce, std::int32_t AnalysisColors,
               ReadPicture& Read) {
    platform::TPicture& Picture = Read.Picture;
    Read.Name = Input.Prefix.empty() ? Input.Name : Input.Name + ", " + Input.Prefix.substr(0, Input.Prefix.find(':'));
    OnFrame(Input, [&] {
        LoadFrame(Input, Picture);
        ScaleFrame(Size, Picture);
        auto* bitmap = dynamic_cast<platform::TBitmap*>(Picture.Graphic());
        if (bitmap != nullptr) {
            Read.Clear = ClearPixels(*bitmap);
            Read.Width = bitmap->Width();
            Read.Height = bitmap->Height();
        }
        if (Reduce == nullptr || bitmap == nullptr || Reduce->Method == gif::rdNone)
            return;
        const platform::TPixelFormat format = bitmap->PixelFormat();
        if (format == platform::pf1bit || format == platform::pf4bit || format == platform::pf8bit)
            return;
        if (Reduce->Method == gif::rdPerceptual) {
            Read.Frame = gif::ReadTrueColorFrame(*bitmap);
            // The copy is all the ordered step needs: the loaded bitmap goes
            // before the analysis takes its own memory.
            Picture.Assign(nullptr);
            Read.Analysis.emplace(*Read.Frame, AnalysisColors);
            return;
        }
        const auto reduced = gif::ReduceBitmapColors(*bitmap, Reduce->Method, Reduce->Dither, Reduce->Bits, nullptr);
        Picture.Assign(reduced.get());
    });
}

// The cheap ordered step of the perceptual quantiser, frame by frame.
void QuantizeInOrder(gif::TSequenceQuantizer& Quantizer, const FrameInput& Input, ReadPicture& Read) {
    // The frame before goes from the screen: nothing of it stays to keep.
    if (Read.RestoreBefore)
        Quantizer.SkipFrame();
    if (!Read.Analysis) {
        Quantizer.SkipFrame();
        return;
    }
    OnFrame(Input, [&] {
        const auto reduced = Quantizer.QuantizeFrame(*Read.Frame, *Read.Analysis);
        Read.Picture.Assign(reduced.get());
        Read.Reserved = Quantizer.LastReservedIndex();
    });
    Read.Analysis.reset();
    Read.Frame.reset();
    // Its clear pixels will show what lies beneath, not the colours the
    // quantiser saw there: the next frame must not count on them.
    if (!Read.Clear.empty())
        Quantizer.SkipFrame();
}

// Reads the source's frames and hands each to Append in order on this
// thread. With more than one thread for the work, frames are read and
// reduced on workers a few ahead of Append; the source itself is asked for
// them in order on this thread. The perceptual quantiser's analysis runs
// where the frame is read, its ordered step here.
void ReadFramesInOrder(FrameSource& Source, const FrameSize& Size, const Reduction& Reduce,
                       const std::function<void(std::int32_t, ReadPicture&)>& Append) {
    const bool perceptual = Reduce.Method == gif::rdPerceptual;
    // The reserved index is the frames' transparent one, and every frame
    // leaves the one before in place (the quantiser looks only at frames of
    // the same size as the one before, which then cover it).
    gif::TSequenceQuantizer quantizer({Reduce.Colors, Reduce.ReservedIndex, Reduce.ReservedIndex.has_value()});
    const std::int32_t analysisColors = quantizer.AnalysisColors();
    // Clear pixels are clear only with a transparent index.
    const bool clears = Reduce.ReservedIndex.has_value();
    gif::TShownPixels shown;
    const std::int32_t known = Source.Count();
    const std::int32_t workers = known < 0 ? gif::FrameEncodeThreads() : std::min(gif::FrameEncodeThreads(), known);
    FrameInput input;
    if (workers <= 1) {
        for (std::int32_t i = 0; Source.Next(input); ++i) {
            ReadPicture frame;
            ReadFrame(input, Size, perceptual ? &Reduce : nullptr, analysisColors, frame);
            frame.RestoreBefore = clears && shown.Next(frame.Width, frame.Height, frame.Clear);
            QuantizeInOrder(quantizer, input, frame);
            OnFrame(input, [&] { Append(i, frame); });
        }
        return;
    }
    const std::int32_t ahead =
        known < 0 ? workers * gif::kJobsAheadPerWorker : std::min(known, workers * gif::kJobsAheadPerWorker);
    struct Slot {
        FrameInput Input;
        std::unique_ptr<ReadPicture> Frame;
    };
    gif::TOrderedPipeline<Slot> pipeline(workers, ahead);
    // The source is asked for the next frame only when a slot is free.
    const auto submit = [&] {
        Slot& slot = pipeline.NextSlot();
        if (!Source.Next(slot.Input))
            return false;
        slot.Frame = std::make_unique<ReadPicture>();
        pipeline.Submit([&Size, &Reduce, analysisColors](Slot& Job) {
            ReadFrame(Job.Input, Size, &Reduce, analysisColors, *Job.Frame);
        });
        return true;
    };
    bool more = true;
    while (more && !pipeline.Full())
        more = submit();
    while (pipeline.Pending() > 0) {
        auto taken = pipeline.TakeOldest();
        if (taken.Error)
            std::rethrow_exception(taken.Error);
        taken.Result.Frame->RestoreBefore =
            clears && shown.Next(taken.Result.Frame->Width, taken.Result.Frame->Height, taken.Result.Frame->Clear);
        QuantizeInOrder(quantizer, taken.Result.Input, *taken.Result.Frame);
        OnFrame(taken.Result.Input, [&] { Append(taken.Index, *taken.Result.Frame); });
        // Imported: the picture is not needed while its slot waits.
        taken.Result.Frame.reset();
        if (more)
            more = submit();
    }
}

// Imports Picture into Frame as AppendFrame imports a graphic.
void ImportAnimationFrame(gif::TGIFSubImage& Frame, platform::TPicture& Picture) {
    platform::TGraphic* graphic = Picture.Graphic();
    if (graphic == nullptr)
        gif::RaiseGIFError(gif::errors::SUnsupportedClass);
    Frame.Assign(graphic);
}

// The frame's settings. The perceptual quantiser's frames hold the index it
// kept free; an index asked for within the frame's table is taken as the
// window takes it; one beyond the table (255 of a 16-colour frame) takes an
// entry the frame does not show, where the window's 0 would let what lies
// beneath show through the frame's colour 0.
gif::TAnimationFrameSettings FrameSettings(gif::TGIFSubImage& Frame, const ReadPicture& Read,
                                           const gif::TAnimationFrameSettings& Settings) {
    gif::TAnimationFrameSettings settings = Settings;
    if (!settings.TransparentIndex)
        return settings;
    if (Read.Reserved)
        settings.TransparentIndex = *Read.Reserved;
    else if (*settings.TransparentIndex >= Frame.EffectiveColorTable().EntryCount())
        settings.TransparentIndex = gif::UnshownColorIndex(Frame, *settings.TransparentIndex, Read.Clear);
    return settings;
}

// The frame's area is cleared before the next frame shows. The frame keeps
// its transparent index: with one, every viewer clears to transparency
// rather than to the screen's background colour.
void RestoreToBackground(gif::TGIFSubImage& Frame) {
    if (gif::TGIFGraphicControlExtension* control = Frame.ControlExtension())
        control->SetDisposalMethod(gif::fdRestoreBackground);
}

// Pixels whose alpha was 0 take the transparent index the frame's control
// block names; frames without one (--transparent none) stay opaque.
void ApplyClearPixels(gif::TGIFSubImage& Frame, const std::vector<std::uint8_t>& Clear) {
    const std::int32_t width = Frame.ImageWidth();
    const std::int32_t height = Frame.ImageHeight();
    if (Clear.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    gif::TGIFGraphicControlExtension* control = Frame.ControlExtension();
    if (control == nullptr || !control->TransparentColorFlag())
        return;
    const std::uint8_t transparent = control->TransparentColorIndex();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = Frame.RowAt(y);
        const std::uint8_t* clear = Clear.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x)
            if (clear[x] != 0)
                row[x] = transparent;
    }
}

// --fps as hundredths of a second per frame, rounded to the nearest: 25 is 4,
// 30 is 3 (a GIF's delays are whole hundredths).
std::uint16_t DelayOfFps(const std::string& Text) {
    char* end = nullptr;
    errno = 0;
    const double fps = std::strtod(Text.c_str(), &end);
    if (Text.empty() || *end != '\0' || errno != 0 || !(fps >= kMinFps && fps <= kMaxFps))
        UsageError("--fps must be a number from 0.01 to 100, not '" + Text + "'");
    return static_cast<std::uint16_t>(std::lround(100.0 / fps));
}

// --resize WxH, or --width and --height (either or both), as the frames'
// size.
FrameSize ParseFrameSize(const ParsedArguments& Parsed) {
    FrameSize size;
    const std::string* resize = Parsed.Option("--resize");
    const std::string* width = Parsed.Option("--width");
    const std::string* height = Parsed.Option("--height");
    if (resize != nullptr && (width != nullptr || height != nullptr))
        UsageError("--resize excludes --width and --height");
    if (resize != nullptr) {
        const std::size_t x = resize->find_first_of("xX");
        if (x == std::string::npos)
            UsageError("--resize must be WIDTHxHEIGHT, not '" + *resize + "'");
        size.Width = ParseInteger("--resize", resize->substr(0, x), 1, kMaxFrameSide);
        size.Height = ParseInteger("--resize", resize->substr(x + 1), 1, kMaxFrameSide);
        // Refused before any frame is read, with the readers' message.
        const std::string refusal = platform::PixelLimitMessage(size.Width, size.Height, platform::BitmapPixelLimit());
        if (!refusal.empty())
            UsageError("--resize " + *resize + ": " + refusal);
        return size;
    }
    size.KeepAspect = true;
    if (width != nullptr)
        size.Width = ParseInteger("--width", *width, 1, kMaxFrameSide);
    if (height != nullptr)
        size.Height = ParseInteger("--height", *height, 1, kMaxFrameSide);
    return size;
}

// Whether Output is a name the save writes straight into (a FIFO, socket or
// device, links followed): the GIF's header cannot be gone back to there.
bool OutputCannotSeek(const std::string& Output) {
    struct stat info {};
    return !IsStandardStream(Output) && ::stat(Output.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

// The logical screen a streamed GIF needs before its first byte, where the
// header cannot be rewritten at the end: the frames' size when every frame
// is scaled to one, else the largest of the sizes the frame files declare
// in their headers (read ahead, nothing decoded). Frames from standard input
// cannot be measured before they come: that is refused, before anything is
// written, as the output's failure.
void SizeScreenAhead(gif::TGIFImage& Document, const FrameSource& Source, const FrameSize& Size,
                     const std::string& Output) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!Size.KeepAspect) {
        width = Size.Width;
        height = Size.Height;
    } else {
        for (std::size_t i = 0;; ++i) {
            const std::optional<std::string> file = Source.InputFile(i);
            if (!file)
                break;
            if (IsStandardStream(*file))
                throw CommandError(kExitCannotCreate, Output,
                                   "cannot take frames from standard input: a later frame may be larger than the "
                                   "first, and the GIF's header cannot be rewritten here; name a file as the output "
                                   "(or give --resize)");
            // A file without a known header fails where it is read.
            if (const auto sides = ImageFileDimensions(*file)) {
                const bool scaled = Size.Width > 0 || Size.Height > 0;
                const auto [scaledWidth, scaledHeight] =
                    scaled ? ScaledSize(Size, sides->first, sides->second) : *sides;
                width = std::max(width, scaledWidth);
                height = std::max(height, scaledHeight);
            }
        }
    }
    // A side beyond a GIF's fails where the frame is made.
    if (width > 0 && width <= kMaxFrameSide && height > 0 && height <= kMaxFrameSide) {
        Document.SetWidth(width);
        Document.SetHeight(height);
    }
}

int RunGenerate(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool rle = TakeFlag(arguments, "--rle");
    const bool noLoop = TakeFlag(arguments, "--no-loop");
    const bool optimize = TakeFlag(arguments, "--optimize");
    const bool noSort = TakeFlag(arguments, "--no-sort");
    const std::optional<std::string> outputOption = TakeOutputOption(arguments);
    const std::int32_t lossiness = TakeLossiness(arguments);
    const ParsedArguments parsed =
        ParseArguments(arguments, {"--count", "--delay", "--fps", "--loop", "--transparent", "--method", "--dither",
                                   "--bits", "--colors", "--resize", "--width", "--height"});
    std::vector<std::string> inputs = parsed.Positional;
    if (inputs.size() < (outputOption ? 1U : 2U))
        UsageError("generate takes a folder of frames and an output file (or image files, or - for standard input)");
    const std::string output = TakeGIFOutput(inputs, outputOption);

    std::optional<std::int32_t> count;
    if (const std::string* text = parsed.Option("--count"))
        count = ParseInteger("--count", *text, 1, kMaxFrameCount);
    const FrameSize size = ParseFrameSize(parsed);
    gif::TAnimationFrameSettings settings;
    if (parsed.Option("--delay") != nullptr && parsed.Option("--fps") != nullptr)
        UsageError("--delay and --fps exclude each other");
    if (const std::string* text = parsed.Option("--delay"))
        settings.DelayTime = static_cast<std::uint16_t>(ParseInteger("--delay", *text, 0, 65535));
    if (const std::string* text = parsed.Option("--fps"))
        settings.DelayTime = DelayOfFps(*text);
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
    document.SetLossiness(lossiness);

    // The inputs are looked at only once the options are known to be good.
    const std::unique_ptr<FrameSource> source =
        OpenFrameSource(inputs, count, !noSort, Verbosity() == TVerbosity::Quiet);
    RefuseWritingOverInputs(output, [&source](std::size_t Index) { return source->InputFile(Index); });
    const std::string loopText = !settings.LoopCount        ? "no loop"
                                 : *settings.LoopCount == 0 ? "loop forever"
                                                            : "loop " + std::to_string(*settings.LoopCount);
    const std::string transparentText =
        settings.TransparentIndex ? std::to_string(*settings.TransparentIndex) : std::string("none");
    const std::string inputText = inputs.size() == 1 ? inputs[0] : std::to_string(inputs.size()) + " inputs";
    Detail("frames from %s, delay %d, %s, transparent %s, %s, %s encoder, %d threads", inputText.c_str(),
           settings.DelayTime, loopText.c_str(), transparentText.c_str(),
           ReductionSettingsText(reduction.Method, reduction.Dither, reduction.Bits, reduction.Colors).c_str(),
           rle ? "run-length" : "LZW", gif::FrameEncodeThreads());
    const TStopwatch stopwatch;
    const std::string total = source->Count() < 0 ? std::string() : " of " + std::to_string(source->Count());
    std::int32_t appended = 0;
    const auto announce = [&](std::int32_t Index, const ReadPicture& Read) {
        Progress().Show("frame " + std::to_string(Index + 1) + total);
        Detail("frame %d: %s, %dx%d", Index, Read.Name.c_str(), Read.Picture.Width(), Read.Picture.Height());
        appended = Index + 1;
    };
    const auto readAll = [&](const std::function<void(std::int32_t, ReadPicture&)>& Append) {
        try {
            ReadFramesInOrder(*source, size, reduction, Append);
        } catch (const FrameError& e) {
            throw CommandError(e.Status, e.Name,
                               e.what() + (e.Status == kExitNoInput ? source->WhyMissing(e.Name) : std::string()));
        }
    };
    // Without --optimize, and to a file, every frame is written as soon as
    // it is coded: the document never holds more than the frames in flight.
    if (!optimize && !IsStandardStream(output)) {
        if (OutputCannotSeek(output))
            SizeScreenAhead(document, *source, size, output);
        StreamGIFFile(document, output, [&](gif::TGIFStreamWriter& Writer) {
            // Each frame waits for the next, which may need it to restore
            // to the background.
            std::unique_ptr<gif::TGIFSubImage> held;
            readAll([&](std::int32_t Index, ReadPicture& Read) {
                announce(Index, Read);
                std::unique_ptr<gif::TGIFSubImage> frame = Writer.NewFrame();
                ImportAnimationFrame(*frame, Read.Picture);
                gif::AddAnimationBlocks(*frame, Index == 0, FrameSettings(*frame, Read, settings));
                ApplyClearPixels(*frame, Read.Clear);
                if (held) {
                    if (Read.RestoreBefore)
                        RestoreToBackground(*held);
                    AppendToOutput(Writer, std::move(held));
                }
                held = std::move(frame);
            });
            if (held)
                AppendToOutput(Writer, std::move(held));
        });
        // Each frame was saved as it came; the file is now complete.
        Progress().Show("saving 100%");
        Detail("%s: %d frames%s, in %.2f s", OutputName(output).c_str(), appended, WrittenSizeText(output).c_str(),
               stopwatch.Seconds());
        return kExitSuccess;
    }
    readAll([&](std::int32_t Index, ReadPicture& Read) {
        announce(Index, Read);
        const std::int32_t index = document.AppendFrame(Read.Picture.Graphic());
        gif::TGIFSubImage& frame = *document.Frames().FrameAt(index);
        gif::AddAnimationBlocks(frame, index == 0, FrameSettings(frame, Read, settings));
        ApplyClearPixels(frame, Read.Clear);
        if (Read.RestoreBefore && index > 0)
            RestoreToBackground(*document.Frames().FrameAt(index - 1));
        // The import keeps its bitmap as the frame's rendering; nothing here
        // draws the frames, and it would double what the document holds.
        frame.ReleaseFrameBitmap();
    });
    ShowProgress(document);
    if (!optimize) {
        SaveGIFFile(document, output);
        Detail("%s: %d frames%s, in %.2f s", OutputName(output).c_str(), appended, WrittenSizeText(output).c_str(),
               stopwatch.Seconds());
        return kExitSuccess;
    }
    platform::TMemoryStream plain;
    EncodeGIF(document, plain, output);
    const OptimizedSave saved = SaveOptimized(document, gif::kAllOptimizeSteps, &plain, output, output);
    // The sizes must not mix with the GIF's bytes on standard output.
    Result(IsStandardStream(output) ? stderr : stdout, "%s: %lld bytes, %lld before optimising%s",
           OutputName(output).c_str(), static_cast<long long>(saved.Size), static_cast<long long>(plain.Size()),
           saved.Optimized ? "" : " (kept: optimised it would be larger)");
    Detail("%s: %d frames in %.2f s", OutputName(output).c_str(), appended, stopwatch.Seconds());
    return kExitSuccess;
}

}  // namespace

// Its usage, options and manual section: GenerateCommand.md beside this file.
const Command kGenerateCommand = {manual::kGenerate, RunGenerate};

}  // namespace gifkit
