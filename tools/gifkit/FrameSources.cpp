/*
 * Decides which images become frames, hands them out one at a time, and holds the steps that
 * decode a frame, scale it and find its transparent pixels. OpenFrameSource picks one of three
 * FrameSource classes. Its Next fills a FrameInput until it returns false; LoadFrame decodes that
 * input into a picture, which ScaleFrame can then resize. For files Next only hands out a name,
 * while for standard input it reads the image's bytes itself, so LoadFrame needs nothing from the
 * source. NaturalLess orders both a folder's listing and the final list of files.
 */
#include "tools/gifkit/FrameSources.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/color/Resample.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

namespace {

// Returns From itself when no digit stands there. The cast matters because isdigit is undefined
// for negative values, which a plain char above 127 can be.
std::size_t DigitsEnd(const std::string& Text, std::size_t From) {
    while (From < Text.size() && std::isdigit(static_cast<unsigned char>(Text[From])) != 0)
        ++From;
    return From;
}

// -1, 0 or 1 as A sorts before, with or after B, case and leading zeros
// aside.
int NaturalCompare(const std::string& A, const std::string& B) {
    // Digit runs are compared as text and never converted, so a run of any length cannot overflow.
    // For "f2" and "f10" the f matches, then one significant digit against two gives -1.
    std::size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        const auto a = static_cast<unsigned char>(A[i]);
        const auto b = static_cast<unsigned char>(B[j]);
        if (std::isdigit(a) != 0 && std::isdigit(b) != 0) {
            const std::size_t endA = DigitsEnd(A, i), endB = DigitsEnd(B, j);
            std::size_t startA = i, startB = j;
            // The last digit stays even when it is 0, so "000" is compared as "0" and not as an
            // empty run.
            while (startA + 1 < endA && A[startA] == '0')
                ++startA;
            while (startB + 1 < endB && B[startB] == '0')
                ++startB;
            // More significant digits is the larger number; as many, the
            // first digit that differs decides.
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB ? -1 : 1;
            if (const int c = A.compare(startA, endA - startA, B, startB, endB - startB); c != 0)
                return c < 0 ? -1 : 1;
            // Equal in value, so the length with leading zeros decides at once, before the rest of
            // the name is seen: "a1c" sorts before "a01b".
            if (endA - i != endB - j)
                return endA - i < endB - j ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const int la = std::tolower(a), lb = std::tolower(b);
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out with all before it equal, so the shorter goes first.
    if (i < A.size() || j < B.size())
        return i < A.size() ? 1 : -1;
    return 0;
}

// Names are computed from the index, not listed from the folder. A gap in the numbering therefore
// shows only when LoadFrame opens the file, and WhyMissing can then explain it.
class NumberedSource : public FrameSource {
public:
    NumberedSource(std::string Folder, std::int32_t Count) : FFolder(std::move(Folder)), FCount(Count) {}
    bool Next(FrameInput& Input) override {
        if (FIndex >= FCount)
            return false;
        Input = {};
        Input.File = Input.Name = NumberedFrameName(FFolder, FIndex++);
        Input.ByExtension = true;
        return true;
    }
    std::int32_t Count() const override { return FCount; }
    // Independent of how far Next has come, so it can be asked before, during or after the run.
    std::optional<std::string> InputFile(std::size_t Index) const override {
        if (Index >= static_cast<std::size_t>(FCount))
            return std::nullopt;
        return NumberedFrameName(FFolder, static_cast<std::int32_t>(Index));
    }
    // A folder of fewer numbered frames than --count (200 when not given)
    // fails at the first one past its last: say how the folder is read.
    std::string WhyMissing(const std::string& File) const override {
        std::error_code error;
        const std::string prefix = NumberedFrameName(FFolder, 0).substr(0, FFolder.size() + 1);
        // A file that exists failed for some other reason, and a failed check proves nothing, so
        // neither gets the hint.
        if (File.rfind(prefix, 0) != 0 || std::filesystem::exists(File, error) || error)
            return {};
        // Base 10 is given because the leading zeros would otherwise mean octal. Reading stops at
        // the dot: "000037.bmp" gives 37.
        const long index = std::strtol(File.c_str() + prefix.size(), nullptr, 10);
        // Building the name again rejects what strtol lets through, such as "37.bmp" or
        // "000037.png". Index 0 gets no hint, as the advice would be --count 0.
        if (index <= 0 || index >= FCount || File != NumberedFrameName(FFolder, static_cast<std::int32_t>(index)))
            return {};
        // The missing index is also the count to give: before 000037.bmp come 0 to 36, which is 37
        // frames.
        return "; " + FFolder + " is read as the numbered frames " + platform::Format("%.6d", 0) + ".bmp to " +
               platform::Format("%.6d", FCount - 1) + ".bmp: give --count " + std::to_string(index) + ", or " +
               FFolder + "/*.bmp for every image in it";
    }

private:
    std::string FFolder;
    std::int32_t FCount;
    std::int32_t FIndex = 0;
};

class FileSource : public FrameSource {
public:
    explicit FileSource(std::vector<std::string> Files) : FFiles(std::move(Files)) {}
    bool Next(FrameInput& Input) override {
        if (FIndex >= FFiles.size())
            return false;
        Input = {};
        // ByExtension stays false, so LoadFrame goes by the first bytes and a PNG named x.bmp is
        // read as a PNG.
        Input.File = Input.Name = FFiles[FIndex++];
        return true;
    }
    std::int32_t Count() const override { return static_cast<std::int32_t>(FFiles.size()); }
    std::optional<std::string> InputFile(std::size_t Index) const override {
        return Index < FFiles.size() ? std::optional<std::string>(FFiles[Index]) : std::nullopt;
    }

private:
    std::vector<std::string> FFiles;
    std::size_t FIndex = 0;
};

// Next does the reading here, so images must be taken in order. Each gets a byte vector of its
// own, shared through Input.Bytes, so an earlier frame can still be decoded while the next is
// read.
class StandardInputSource : public FrameSource {
public:
    explicit StandardInputSource(std::int32_t MaxCount) : FReader(STDIN_FILENO, InputName("-")), FMaxCount(MaxCount) {}
    bool Next(FrameInput& Input) override {
        // A negative FMaxCount means no limit. Testing before the read means that a limit of 2
        // ends after the second image without waiting for more input.
        if (FMaxCount >= 0 && FReader.Images() >= FMaxCount)
            return false;
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        ImageKind kind = ImageKind::Unknown;
        const bool more = FReader.Next(*bytes, kind);
        // Images() already counts an image just read, but the skipped bytes lay before it: with
        // image 3 in hand the warning says "after image 2". At the end of input nothing is
        // subtracted.
        if (const std::uint64_t skipped = FReader.TakeSkipped())
            Warn("-", "skipped " + std::to_string(skipped) + " bytes after image " +
                          std::to_string(FReader.Images() - (more ? 1 : 0)) + " that begin no BMP, PNG or JPEG image");
        if (!more) {
            // Input that ends before any image is an error; ending after at least one is the
            // normal end of the frames.
            if (FReader.Images() == 0)
                throw CommandError(kExitNoInput, InputName("-"), "holds no image");
            return false;
        }
        Input = {};
        // File stays empty, which is how LoadFrame knows to use Bytes and Kind.
        Input.Name = InputName("-");
        Input.Prefix = "image " + std::to_string(FReader.Images()) + ": ";
        Input.Bytes = std::move(bytes);
        Input.Kind = kind;
        return true;
    }
    std::int32_t Count() const override { return -1; }
    std::optional<std::string> InputFile(std::size_t Index) const override {
        return Index == 0 ? std::optional<std::string>("-") : std::nullopt;
    }

private:
    ImageStreamReader FReader;
    std::int32_t FMaxCount;
};

void LoadKind(ImageKind Kind, platform::TStream& Bytes, platform::TPicture& Picture) {
    if (Kind == ImageKind::Unknown)
        throw platform::EInvalidGraphic("not a BMP, PNG or JPEG image");
    const platform::TGraphicClass* graphicClass = platform::TPicture::FileFormatClass(ImageKindExtension(Kind));
    if (graphicClass == nullptr)
        throw platform::EInvalidGraphic(std::string("no reader for ") + ImageKindName(Kind) + " images is registered");
    std::unique_ptr<platform::TGraphic> graphic = graphicClass->Create();
    // The decoder reads from the current position, so the stream is put at the image's first byte
    // wherever it stood.
    Bytes.SetPosition(0);
    graphic->LoadFromStream(Bytes);
    // Frames go on as bitmaps, as the import would make them, so that the
    // workers can scale and reduce them.
    if (auto* bitmap = dynamic_cast<platform::TBitmap*>(graphic.get()))
        Picture.SetGraphic(bitmap);
    else
        Picture.Bitmap().Assign(graphic.get());
}

}  // namespace

std::string FrameSource::WhyMissing(const std::string&) const { return {}; }

bool NaturalLess(const std::string& A, const std::string& B) {
    const int c = NaturalCompare(A, B);
    // Without the byte order "A.png" and "a.png" would tie, and std::sort could leave them either
    // way round.
    return c != 0 ? c < 0 : A < B;
}

std::string NumberedFrameName(const std::string& Folder, std::int32_t Index) {
    // Six digits is a minimum: 7 becomes "000007", while 1000000 keeps its seven digits.
    return Folder + "/" + platform::Format("%.6d", Index) + ".bmp";
}

void LoadFrame(const FrameInput& Input, platform::TPicture& Picture) {
    if (Input.ByExtension) {
        Picture.LoadFromFile(Input.File);
        return;
    }
    // An input with no File must carry Bytes, which are dereferenced here; its Kind was found when
    // the stream was split.
    if (Input.File.empty()) {
        platform::TReadOnlyMemoryStream bytes(Input.Bytes->data(), static_cast<std::int64_t>(Input.Bytes->size()));
        LoadKind(Input.Kind, bytes, Picture);
        return;
    }
    // Read whole, so that the kind is judged from the same bytes that are then decoded.
    platform::TMemoryStream bytes;
    bytes.LoadFromFile(Input.File);
    LoadKind(SniffImageKind(bytes.Memory(), static_cast<std::size_t>(bytes.Size())), bytes, Picture);
}

std::vector<std::uint8_t> ClearPixels(platform::TBitmap& Bitmap) {
    if (Bitmap.PixelFormat() != platform::pf32bit)
        return {};
    const std::int32_t width = Bitmap.Width();
    const std::int32_t height = Bitmap.Height();
    std::vector<std::uint8_t> clear(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Both flags are needed: one tells whether there is anything to mark, the other whether the
    // fourth bytes carry alpha at all.
    bool anyClear = false;
    bool anyAlpha = false;
    for (std::int32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        std::uint8_t* out = clear.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t alpha = row[static_cast<std::size_t>(x) * 4 + 3];
            anyAlpha = anyAlpha || alpha != 0;
            // Alphas 0, 128 and 255 give 1, 0 and 0.
            out[x] = alpha == 0 ? 1 : 0;
            anyClear = anyClear || alpha == 0;
        }
    }
    // A frame that really is transparent throughout looks the same as one without alpha, so it
    // also comes back empty and callers see no clear pixels.
    if (!anyClear || !anyAlpha)
        return {};
    return clear;
}

std::unique_ptr<FrameSource> NumberedFrames(const std::string& Folder, std::int32_t Count) {
    return std::make_unique<NumberedSource>(Folder, Count);
}

std::unique_ptr<FrameSource> FileFrames(std::vector<std::string> Files) {
    return std::make_unique<FileSource>(std::move(Files));
}

std::unique_ptr<FrameSource> StandardInputFrames(std::int32_t MaxCount) {
    return std::make_unique<StandardInputSource>(MaxCount);
}

std::vector<std::string> FolderImages(const std::string& Folder, std::vector<std::string>& Skipped) {
    std::vector<std::string> images;
    std::error_code error;
    std::filesystem::directory_iterator entries(Folder, error);
    // An error, in opening the folder or in stepping on, ends the loop; the check after it tells
    // that from a complete walk.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        const std::string name = path.filename().string();
        std::uint8_t head[kSniffBytes] = {};
        std::ifstream file(path, std::ios::binary);
        // Subfolders and files that cannot be opened are listed as skipped and do not fail the
        // command.
        if (!entries->is_regular_file() || !file) {
            Skipped.push_back(name);
            continue;
        }
        file.read(reinterpret_cast<char*>(head), sizeof(head));
        // gcount is the number of bytes really read, so a file shorter than the buffer is judged
        // by its own bytes and not by the zeros after them.
        if (SniffImageKind(head, static_cast<std::size_t>(file.gcount())) == ImageKind::Unknown)
            Skipped.push_back(name);
        else
            images.push_back(Folder + "/" + name);
    }
    if (error)
        throw CommandError(kExitNoInput, Folder, error.message());
    // The order in which a directory is walked is unspecified, so both lists are sorted to give
    // the same result each time.
    std::sort(images.begin(), images.end(), NaturalLess);
    std::sort(Skipped.begin(), Skipped.end(), NaturalLess);
    return images;
}

}  // namespace gifkit

namespace gifkit {

// With KeepAspect, Width and Height are divisors and must be above 0.
std::pair<std::int32_t, std::int32_t> ScaledSize(const FrameSize& Size, std::int32_t Width, std::int32_t Height) {
    if (!Size.KeepAspect)
        return {Size.Width, Size.Height};
    double scale = 0.0;
    if (Size.Width > 0)
        scale = static_cast<double>(Size.Width) / Width;
    if (Size.Height > 0) {
        const double byHeight = static_cast<double>(Size.Height) / Height;
        // The smaller scale makes the frame fit both sides: 400 x 200 into 100 x 100 gives 0.25
        // and 0.5, so 0.25 and a size of 100 x 50. A scale of 0 means no width was given, and the
        // height alone decides.
        scale = scale > 0.0 ? std::min(scale, byHeight) : byHeight;
    }
    const auto side = [scale](std::int32_t Length) {
        // Rounds to the nearest pixel but never to 0: 1000 x 2 at width 100 has scale 0.1, its
        // height 0.2 rounds to 0 and is raised to 1.
        return static_cast<std::int32_t>(std::max(1L, std::lround(Length * scale)));
    };
    return {side(Width), side(Height)};
}

void ScaleFrame(const FrameSize& Size, platform::TPicture& Picture) {
    // Has to come before ScaledSize, which with KeepAspect and neither side given would have a
    // scale of 0 and return 1 x 1.
    if ((Size.Width <= 0 && Size.Height <= 0) || Picture.Graphic() == nullptr)
        return;
    const auto [width, height] = ScaledSize(Size, Picture.Width(), Picture.Height());
    if (width == Picture.Width() && height == Picture.Height())
        return;
    auto* bitmap = dynamic_cast<platform::TBitmap*>(Picture.Graphic());
    // Declared outside the if because bitmap may point to it until the resampling is done.
    platform::TBitmap converted;
    if (bitmap == nullptr) {
        converted.Assign(Picture.Graphic());
        bitmap = &converted;
    }
    const std::unique_ptr<platform::TBitmap> scaled = gif::ResampleBitmap(*bitmap, width, height);
    Picture.SetGraphic(scaled.get());
}

}  // namespace gifkit

namespace gifkit {

namespace {

// Skipped files named on standard error before "and N more".
constexpr std::size_t kSkippedNamesShown = 5;

void TellSkipped(const std::string& Folder, const std::vector<std::string>& Skipped) {
    if (Skipped.empty())
        return;
    std::string names;
    // With seven skipped files, five are named and "and 2 more" follows.
    for (std::size_t i = 0; i < Skipped.size() && i < kSkippedNamesShown; ++i)
        names += (i == 0 ? "" : ", ") + Skipped[i];
    if (Skipped.size() > kSkippedNamesShown)
        names += " and " + std::to_string(Skipped.size() - kSkippedNamesShown) + " more";
    std::fprintf(stderr, "gifkit: %s: skipped %zu file%s that %s no BMP, PNG or JPEG image: %s\n", Folder.c_str(),
                 Skipped.size(), Skipped.size() == 1 ? "" : "s", Skipped.size() == 1 ? "is" : "are", names.c_str());
}

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::vector<std::string>& Inputs, std::optional<std::int32_t> Count,
                                             bool Sort, bool Quiet) {
    std::error_code error;
    // Only a lone folder is read as numbered frames; two folders that each hold 000000.bmp are
    // listed as image folders. With the error argument a failed check counts as false instead of
    // throwing.
    if (Inputs.size() == 1 && std::filesystem::is_directory(Inputs[0], error) &&
        std::filesystem::exists(NumberedFrameName(Inputs[0], 0), error))
        return NumberedFrames(Inputs[0], Count.value_or(gif::kGenerateFrameCount));
    if (std::find_if(Inputs.begin(), Inputs.end(), IsStandardStream) != Inputs.end()) {
        if (Inputs.size() != 1)
            UsageError("- (standard input) must be the only input");
        return StandardInputFrames(Count.value_or(-1));
    }
    std::vector<std::string> files;
    for (const std::string& input : Inputs) {
        // A name that does not exist is no directory either, so it passes as a file and fails only
        // when LoadFrame opens it.
        if (!std::filesystem::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> skipped;
        const std::vector<std::string> images = FolderImages(input, skipped);
        if (images.empty())
            throw CommandError(kExitNoInput, input, "holds no BMP, PNG or JPEG image");
        if (!Quiet)
            TellSkipped(input, skipped);
        files.insert(files.end(), images.begin(), images.end());
    }
    // Sorts whole paths across all inputs, so the folder's name counts before the file's: a/2.png
    // comes before b/1.png even when b was given first.
    if (Sort)
        std::stable_sort(files.begin(), files.end(), NaturalLess);
    // Cut after the sort, so the first files in the final order are kept. A Count above the number
    // of files changes nothing, nor does a negative one, which turns into a huge size_t.
    if (Count && static_cast<std::size_t>(*Count) < files.size())
        files.resize(static_cast<std::size_t>(*Count));
    return FileFrames(std::move(files));
}

}  // namespace gifkit
