#include "tools/gifkit/CommandSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "gifkit/Features.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Exceptions.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif

namespace gifkit {

namespace {

// Standard input is read in pieces of this size until it ends.
constexpr std::size_t kStandardInputChunk = 64 * 1024;

TVerbosity GVerbosity = TVerbosity::Normal;

void PrintLine(std::FILE* Out, const char* Format, std::va_list Arguments) {
    Progress().Clear();
    std::vfprintf(Out, Format, Arguments);
    std::fputc('\n', Out);
    std::fflush(Out);
}

template <class T>
struct NamedValue {
    const char* Name;
    T Value;
};

constexpr NamedValue<gif::TReductionMethod> kMethods[] = {
    {"none", gif::rdNone},
    {"windows20", gif::rdWindows20},
    {"windows256", gif::rdWindows256},
    {"windowsgray", gif::rdWindowsGray},
    {"monochrome", gif::rdMonochrome},
    {"grayscale", gif::rdGrayScale},
    {"netscape", gif::rdNetscape},
    {"quantize", gif::rdQuantize},
    {"quantizewindows", gif::rdQuantizeWindows},
    {"palette", gif::rdPalette},
    {"perceptual", gif::rdPerceptual},
};

constexpr NamedValue<gif::TDitherKind> kDitherKinds[] = {
    {"nearest", gif::dkNearest}, {"floydsteinberg", gif::dkFloydSteinberg},
    {"stucki", gif::dkStucki},   {"sierra", gif::dkSierra},
    {"jajuni", gif::dkJaJuNi},   {"stevearche", gif::dkSteveArche},
    {"burkes", gif::dkBurkes},
};

template <class T, std::size_t N>
T ValueNamed(const NamedValue<T> (&Names)[N], const std::string& Option, const std::string& Text) {
    for (const NamedValue<T>& named : Names)
        if (Text == named.Name)
            return named.Value;
    std::string known;
    for (const NamedValue<T>& named : Names)
        known += std::string(known.empty() ? "" : ", ") + named.Name;
    UsageError("unknown " + Option + " '" + Text + "' (one of: " + known + ")");
}

template <class T, std::size_t N>
const char* NameOf(const NamedValue<T> (&Names)[N], T Value) {
    for (const NamedValue<T>& named : Names)
        if (named.Value == Value)
            return named.Name;
    return "?";
}

}  // namespace

const char* ReductionMethodName(gif::TReductionMethod Method) { return NameOf(kMethods, Method); }

const char* DitherKindName(gif::TDitherKind Kind) { return NameOf(kDitherKinds, Kind); }

TVerbosity TakeVerbosity(std::vector<std::string>& Arguments) {
    // Each spelling is taken out, whichever was given.
    const bool shortQuiet = TakeFlag(Arguments, "-q");
    const bool quiet = TakeFlag(Arguments, "--quiet") || shortQuiet;
    const bool shortVerbose = TakeFlag(Arguments, "-v");
    const bool verbose = TakeFlag(Arguments, "--verbose") || shortVerbose;
    if (quiet && verbose)
        UsageError("--quiet and --verbose exclude each other");
    return quiet ? TVerbosity::Quiet : verbose ? TVerbosity::Verbose : TVerbosity::Normal;
}

void SetVerbosity(TVerbosity Value) { GVerbosity = Value; }

TVerbosity Verbosity() { return GVerbosity; }

TProgressLine& Progress() {
    // Made at its first use, which comes after main has set the verbosity.
    static TProgressLine line(GVerbosity != TVerbosity::Quiet);
    return line;
}

void Result(std::FILE* Out, const char* Format, ...) {
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(Out, Format, arguments);
    va_end(arguments);
}

void Inform(std::FILE* Out, const char* Format, ...) {
    if (GVerbosity == TVerbosity::Quiet)
        return;
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(Out, Format, arguments);
    va_end(arguments);
}

void Detail(const char* Format, ...) {
    if (GVerbosity != TVerbosity::Verbose)
        return;
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(stderr, Format, arguments);
    va_end(arguments);
}

void Warn(const std::string& File, const std::string& Message) {
    Inform(stderr, "gifkit: %s: warning: %s", InputName(File).c_str(), Message.c_str());
}

void WarnAll(const std::string& File, const std::vector<std::string>& Messages) {
    for (const std::string& message : Messages)
        Warn(File, message);
}

gif::TReductionMethod ParseReductionMethod(const std::string& Option, const std::string& Text) {
    return ValueNamed(kMethods, Option, Text);
}

gif::TDitherKind ParseDitherKind(const std::string& Option, const std::string& Text) {
    return ValueNamed(kDitherKinds, Option, Text);
}

const std::string* ParsedArguments::Option(const std::string& Name) const {
    for (const auto& [name, value] : Options)
        if (name == Name)
            return &value;
    return nullptr;
}

ParsedArguments ParseArguments(const std::vector<std::string>& Arguments, const std::vector<std::string>& Known) {
    ParsedArguments parsed;
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            parsed.Positional.push_back(argument);
            continue;
        }
        std::string name = argument, value;
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (std::find(Known.begin(), Known.end(), name) != Known.end()) {
            if (i + 1 >= Arguments.size())
                UsageError("option " + name + " needs a value");
            value = Arguments[++i];
        }
        if (std::find(Known.begin(), Known.end(), name) == Known.end())
            UsageError("unknown option " + name);
        if (parsed.Option(name) != nullptr)
            UsageError("option " + name + " given twice");
        parsed.Options.emplace_back(name, value);
    }
    return parsed;
}

bool TakeFlag(std::vector<std::string>& Arguments, const std::string& Name) {
    const auto before = Arguments.size();
    std::erase(Arguments, Name);
    return Arguments.size() != before;
}

std::int32_t ParseInteger(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(Text.c_str(), &end, 10);
    if (Text.empty() || *end != '\0' || errno != 0 || value < Low || value > High)
        UsageError(Option + " must be a whole number from " + std::to_string(Low) + " to " + std::to_string(High) +
                   ", not '" + Text + "'");
    return static_cast<std::int32_t>(value);
}

void CheckBitsApply(const ParsedArguments& Arguments, gif::TReductionMethod Method) {
    if (Arguments.Option("--bits") != nullptr && Method != gif::rdQuantize)
        UsageError("--bits applies only to --method quantize");
}

std::int32_t ParseColors(const ParsedArguments& Arguments, std::int32_t Default) {
    const std::string* text = Arguments.Option("--colors");
    return text == nullptr ? Default : ParseInteger("--colors", *text, gif::kMinPaletteColors, gif::kMaxPaletteColors);
}

void CheckColorsApply(const ParsedArguments& Arguments, gif::TReductionMethod Method) {
    if (Arguments.Option("--colors") != nullptr && Method != gif::rdPerceptual)
        UsageError("--colors applies only to --method perceptual");
}

bool IsStandardStream(const std::string& FileName) { return FileName == "-"; }

std::string InputName(const std::string& FileName) { return IsStandardStream(FileName) ? "standard input" : FileName; }

std::string OutputName(const std::string& FileName) {
    return IsStandardStream(FileName) ? "standard output" : FileName;
}

void ReadInputFile(const std::string& FileName, platform::TMemoryStream& Bytes) {
    if (!IsStandardStream(FileName)) {
        Bytes.LoadFromFile(FileName);
        return;
    }
    Bytes.Clear();
    std::vector<std::uint8_t> buffer(kStandardInputChunk);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CommandError(kExitNoInput, InputName(FileName), std::strerror(errno));
        if (n == 0)
            break;
        Bytes.WriteBuffer(buffer.data(), static_cast<std::int32_t>(n));
    }
    Bytes.SetPosition(0);
}

void WriteStandardOutput(platform::TMemoryStream& Bytes) {
    // Whatever stdio holds goes first, so that nothing overtakes it.
    std::fflush(stdout);
    const std::uint8_t* next = Bytes.Memory();
    auto left = static_cast<std::size_t>(Bytes.Size());
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CommandError(kExitCannotCreate, OutputName("-"), std::strerror(n < 0 ? errno : EIO));
        next += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::unique_ptr<platform::TBitmap> LoadBitmapFile(const std::string& FileName) {
    auto bitmap = std::make_unique<platform::TBitmap>();
    try {
        platform::TMemoryStream bytes;
        ReadInputFile(FileName, bytes);
        bitmap->LoadFromStream(bytes);
    } catch (const platform::EFOpenError& e) {
        throw CommandError(kExitNoInput, InputName(FileName), e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, InputName(FileName), e.what());
    }
    return bitmap;
}

void SaveBytesFile(platform::TMemoryStream& Bytes, const std::string& FileName) {
    if (IsStandardStream(FileName)) {
        WriteStandardOutput(Bytes);
        return;
    }
    try {
        platform::WriteFileSafely(FileName, [&Bytes](platform::TStream& Stream) {
            Stream.WriteBuffer(Bytes.Memory(), static_cast<std::int32_t>(Bytes.Size()));
        });
    } catch (const platform::Exception& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    }
}

const bool kPngWritable = GIFKIT_WITH_PNG != 0;

namespace {

constexpr NamedValue<TPictureFormat> kPictureFormats[] = {
    {"bmp", TPictureFormat::Bmp},
    {"png", TPictureFormat::Png},
    {"gif", TPictureFormat::Gif},
};

bool FormatAllowed(TPictureFormat Format, bool GifAllowed) {
    return (Format != TPictureFormat::Gif || GifAllowed) && (Format != TPictureFormat::Png || kPngWritable);
}

}  // namespace

TPictureFormat ParsePictureFormat(const std::string& Option, const std::string& Text, bool GifAllowed) {
    for (const NamedValue<TPictureFormat>& named : kPictureFormats)
        if (Text == named.Name && FormatAllowed(named.Value, GifAllowed))
            return named.Value;
    std::string known;
    for (const NamedValue<TPictureFormat>& named : kPictureFormats)
        if (FormatAllowed(named.Value, GifAllowed))
            known += std::string(known.empty() ? "" : ", ") + named.Name;
    UsageError("unknown " + Option + " '" + Text + "' (one of: " + known + ")");
}

std::optional<TPictureFormat> PictureFormatOf(const std::string& FileName, bool GifAllowed) {
    const std::size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || FileName.find('/', dot) != std::string::npos)
        return std::nullopt;
    std::string extension = FileName.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const NamedValue<TPictureFormat>& named : kPictureFormats)
        if (extension == named.Name && FormatAllowed(named.Value, GifAllowed))
            return named.Value;
    return std::nullopt;
}

std::string KnownExtensions(bool GifAllowed) {
    std::vector<std::string> names;
    for (const NamedValue<TPictureFormat>& named : kPictureFormats)
        if (FormatAllowed(named.Value, GifAllowed))
            names.push_back(std::string(".") + named.Name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

const char* PictureFormatName(TPictureFormat Format) { return NameOf(kPictureFormats, Format); }

void SaveBitmapFile(platform::TBitmap& Bitmap, const std::string& FileName, TPictureFormat Format) {
    platform::TMemoryStream bytes;
    try {
#if GIFKIT_WITH_PNG
        if (Format == TPictureFormat::Png) {
            platform::TPngImage png;
            png.Assign(&Bitmap);
            png.SaveToStream(bytes);
        }
#endif
        if (Format == TPictureFormat::Bmp)
            Bitmap.SaveToStream(bytes);
    } catch (const platform::Exception& e) {
        throw CommandError(kExitSoftware, OutputName(FileName), e.what());
    }
    if (bytes.Size() == 0)
        throw CommandError(kExitSoftware, OutputName(FileName),
                           std::string("cannot write a picture as ") + PictureFormatName(Format));
    SaveBytesFile(bytes, FileName);
}

}  // namespace gifkit
