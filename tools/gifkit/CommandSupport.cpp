/*
 * Gives the gifkit commands their common ground: output by verbosity, argument parsing, names for
 * enum values, protection of inputs against overwriting, and the reading and writing of pictures
 * through files or standard streams. Flags and the output option have to be taken out of the
 * arguments before ParseArguments sees them, because it refuses options it was not told of. Wrong
 * use ends in UsageError, and most other failures become a CommandError that carries the exit
 * code. The verbosity is shared by the whole process and must be set before Progress() is first
 * called, as the progress line keeps the setting it was made with.
 */
#include "tools/gifkit/CommandSupport.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "gifkit/Features.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/Picture.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif

namespace gifkit {

namespace {

// Standard input is read in pieces of this size until it ends.
constexpr std::size_t kStandardInputChunk = 64 * 1024;

// Decides what Inform and Detail print and whether the progress line is shown.
TVerbosity GVerbosity = TVerbosity::Normal;

// The progress line is cleared first, or the text would be mixed up with it. The flush keeps lines
// sent to stdout and stderr in the order they were printed. The caller keeps the duty to call
// va_end.
void PrintLine(std::FILE* Out, const char* Format, std::va_list Arguments) {
    Progress().Clear();
    std::vfprintf(Out, Format, Arguments);
    std::fputc('\n', Out);
    std::fflush(Out);
}

// One row of a table that is searched both ways: by name when parsing, by value when printing.
template <class T>
struct NamedValue {
    const char* Name;
    T Value;
};

// A method without a row here cannot be chosen on the command line and prints as "?".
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

// Finds the value for a name spelled exactly as in the table, case included. N is deduced from the
// array, so a new row needs no other change and also appears in the error's list. UsageError does
// not return, which is why no value follows it.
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
    // Reached only for a value without a row, so that a message can still be printed.
    return "?";
}

}  // namespace

const char* ReductionMethodName(gif::TReductionMethod Method) { return NameOf(kMethods, Method); }

const char* DitherKindName(gif::TDitherKind Kind) { return NameOf(kDitherKinds, Kind); }

// Names only the settings the method uses. For rdQuantize with dkNearest and 6 bits the text is
// "method quantize, dither nearest, bits 6"; for rdPerceptual with 64 colours it is "method
// perceptual, colours 64".
std::string ReductionSettingsText(gif::TReductionMethod Method, gif::TDitherKind Dither, std::int32_t Bits,
                                  std::int32_t Colors) {
    std::string text = std::string("method ") + ReductionMethodName(Method);
    if (Method == gif::rdPerceptual)
        return text + ", colours " + std::to_string(Colors);
    if (Method == gif::rdNone)
        return text;
    text += std::string(", dither ") + DitherKindName(Dither);
    if (Method == gif::rdQuantize)
        text += ", bits " + std::to_string(Bits);
    return text;
}

// A type of its own lets a caller tell a reader that went away from other failed writes, while the
// exit code stays that of any output that cannot be written.
ReaderGoneError::ReaderGoneError() : CommandError(kExitCannotCreate, OutputName("-"), std::strerror(EPIPE)) {}

// Error is the errno of the failed write. It settles the question only when it is EPIPE; otherwise
// the descriptor itself is asked.
bool StandardOutputReaderGone(int Error) {
    if (Error == EPIPE)
        return true;
    // stdio may have met EPIPE on an earlier write and kept only its error
    // flag: a pipe or socket without a reader says so itself.
    struct stat info {};
    // Only a pipe or a socket can lose its reader; for a file or a terminal the error stands as it
    // is.
    if (::fstat(STDOUT_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        return false;
    // The timeout of 0 makes poll answer at once. POLLERR is reported without being asked for, and
    // on a pipe's writing end it means that no reader is left.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

TVerbosity TakeVerbosity(std::vector<std::string>& Arguments) {
    // Each spelling is taken out, whichever was given.
    const bool shortQuiet = TakeFlag(Arguments, "-q");
    // TakeFlag stands to the left of ||, so it runs even when the short form was found. Otherwise
    // "-q --quiet" would leave --quiet behind for ParseArguments to refuse.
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

// For what the user asked the command for: printed at every verbosity, even under --quiet.
void Result(std::FILE* Out, const char* Format, ...) {
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(Out, Format, arguments);
    va_end(arguments);
}

// Tests the verbosity before va_start, so the early return leaves no argument list open.
void Inform(std::FILE* Out, const char* Format, ...) {
    if (GVerbosity == TVerbosity::Quiet)
        return;
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(Out, Format, arguments);
    va_end(arguments);
}

// Goes to stderr, so that --verbose cannot mix its lines into data written to standard output.
void Detail(const char* Format, ...) {
    if (GVerbosity != TVerbosity::Verbose)
        return;
    std::va_list arguments;
    va_start(arguments, Format);
    PrintLine(stderr, Format, arguments);
    va_end(arguments);
}

// Printed through Inform, so --quiet silences warnings too.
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

// Answers null for an option that was not given, and a pointer to an empty string for one given as
// "--bits=". The pointer leads into Options, so it holds only while this object lives and its
// options are not added to.
const std::string* ParsedArguments::Option(const std::string& Name) const {
    for (const auto& [name, value] : Options)
        if (name == Name)
            return &value;
    return nullptr;
}

// The index of the first "--", or the size when there is none. Arguments from there on are never
// taken as flags or options.
std::size_t OptionsEnd(const std::vector<std::string>& Arguments) {
    return static_cast<std::size_t>(std::find(Arguments.begin(), Arguments.end(), "--") - Arguments.begin());
}

// Splits the arguments into positional ones and options with a value. Known lists the accepted
// names, dashes included. Each option may be given once, as "--size 10x20" or "--size=10x20".
ParsedArguments ParseArguments(const std::vector<std::string>& Arguments, const std::vector<std::string>& Known) {
    ParsedArguments parsed;
    const std::size_t end = OptionsEnd(Arguments);
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (i == end)
            continue;
        // Everything after "--" is positional, so a file name may begin with a dash there. So is a
        // lone "-", which stands for a standard stream.
        if (i > end || argument.size() < 2 || argument[0] != '-') {
            parsed.Positional.push_back(argument);
            continue;
        }
        if (argument[1] != '-')
            UsageError("unknown option " + argument);
        std::string name = argument, value;
        // Split at the first equals sign, so the value may hold more of them.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (std::find(Known.begin(), Known.end(), name) != Known.end()) {
            if (i + 1 >= Arguments.size())
                UsageError("option " + name + " needs a value");
            // Taken whatever it looks like, even when it begins with a dash. The index moves on so
            // that the value is not read again as an argument.
            value = Arguments[++i];
        }
        // Catches unknown names in both forms: "--foo=1", and "--foo", for which no value was
        // looked up above.
        if (std::find(Known.begin(), Known.end(), name) == Known.end())
            UsageError("unknown option " + name);
        if (parsed.Option(name) != nullptr)
            UsageError("option " + name + " given twice");
        parsed.Options.emplace_back(name, value);
    }
    return parsed;
}

bool TakeFlag(std::vector<std::string>& Arguments, const std::string& Name) {
    const auto end = Arguments.begin() + static_cast<std::ptrdiff_t>(OptionsEnd(Arguments));
    // Takes out every occurrence before "--", so a repeated flag does no harm. std::remove moves
    // the others forward in their order and returns the new end, which differs from the old one
    // only if something matched. The erase then closes the gap and leaves "--" and what follows in
    // place.
    const auto kept = std::remove(Arguments.begin(), end, Name);
    const bool taken = kept != end;
    Arguments.erase(kept, end);
    return taken;
}

std::optional<std::string> TakeOutputOption(std::vector<std::string>& Arguments) {
    static const std::string kAttached = "--output=";
    std::optional<std::string> output;
    // The end is worked out anew each turn because the erase below shifts it. i advances only past
    // arguments that are kept; after an erase the next one has slid into its place.
    for (std::size_t i = 0; i < OptionsEnd(Arguments);) {
        std::size_t taken = 0;
        std::string value;
        if (Arguments[i] == "-o" || Arguments[i] == "--output") {
            if (i + 1 >= Arguments.size())
                UsageError("option " + Arguments[i] + " needs a value");
            value = Arguments[i + 1];
            taken = 2;
        } else if (Arguments[i].rfind(kAttached, 0) == 0) {
            value = Arguments[i].substr(kAttached.size());
            taken = 1;
        } else {
            ++i;
            continue;
        }
        // Tested with the optional itself rather than its text, so an empty name from "--output="
        // also counts as given.
        if (output)
            UsageError("option -o given twice");
        output = value;
        Arguments.erase(Arguments.begin() + static_cast<std::ptrdiff_t>(i),
                        Arguments.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return output;
}

namespace {

// The kind of image a file name says, for the names a GIF output is not
// given by mistake; none for any other name.
const char* ImageKindOfName(const std::string& FileName) {
    constexpr NamedValue<const char*> kImageNames[] = {
        {"png", "PNG"}, {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"bmp", "BMP"}};
    // A dot that has a slash after it belongs to a folder: "shots.png/out" has no extension.
    const std::size_t dot = FileName.rfind('.');
    if (dot == std::string::npos || FileName.find('/', dot) != std::string::npos)
        return nullptr;
    std::string extension = FileName.substr(dot + 1);
    // Through unsigned char, since std::tolower is undefined for the negative values a plain char
    // may hold.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& named : kImageNames)
        if (extension == named.Name)
            return named.Value;
    return nullptr;
}

constexpr const char* kNeverOverInputs = "a command never writes over its own input";

// Device and inode together identify a file whatever name leads to it, so "a.gif", "./a.gif" and a
// hard link to it compare equal.
struct FileIdentity {
    dev_t Device;
    ino_t Inode;
    bool operator==(const FileIdentity&) const = default;
};

// The regular file a name (or "-", standard input) stands for, links
// followed.
std::optional<FileIdentity> RegularFileOf(const std::string& FileName) {
    struct stat info {};
    const int done = IsStandardStream(FileName) ? ::fstat(STDIN_FILENO, &info) : ::stat(FileName.c_str(), &info);
    // A pipe, a terminal or a missing file has no identity here and so never counts as an input
    // that could be overwritten.
    if (done != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

struct CloseFolder {
    void operator()(DIR* Folder) const { ::closedir(Folder); }
};

}  // namespace

// Without -o the last positional argument is the output and is removed, leaving the inputs.
// Positional must then hold at least one entry. For "a.png b.png" the last name is refused,
// because it is more likely a frame than the wanted GIF; a name given with -o is not tested.
std::string TakeGIFOutput(std::vector<std::string>& Positional, const std::optional<std::string>& Option) {
    if (Option)
        return *Option;
    std::string output = Positional.back();
    Positional.pop_back();
    if (const char* kind = ImageKindOfName(output))
        throw CommandError(kExitUsage, output,
                           std::string("named as a ") + kind +
                               " image, not a GIF: was the output name left out? give the output with -o OUT.gif "
                               "(-o takes any name)");
    return output;
}

// Throws if a file the command is about to write is one of its inputs. Input is asked for index 0,
// 1, 2 and so on until it answers nothing. FolderWrites says which names would be written when
// Output is a folder; without it folders are not looked into. It has to be called before any
// writing starts.
void RefuseWritingOverInputs(const std::string& Output, const TInputAt& Input,
                             const std::function<bool(const std::string& Name)>& FolderWrites) {
    if (IsStandardStream(Output))
        return;
    // What exists now under the names the command will write.
    std::vector<std::pair<FileIdentity, std::string>> outputs;
    struct stat info {};
    // What does not exist yet cannot be an input.
    if (::stat(Output.c_str(), &info) != 0)
        return;
    if (S_ISREG(info.st_mode)) {
        outputs.emplace_back(FileIdentity{info.st_dev, info.st_ino}, Output);
    } else if (FolderWrites && S_ISDIR(info.st_mode)) {
        // A folder that cannot be opened gives a null pointer, which skips the loop and is never
        // passed to closedir.
        const std::unique_ptr<DIR, CloseFolder> folder(::opendir(Output.c_str()));
        while (folder) {
            const dirent* entry = ::readdir(folder.get());
            if (entry == nullptr)
                break;
            struct stat entryInfo {};
            // The name is tested first, so only files the command would write are looked up. The
            // lookup is relative to the open folder, since readdir gives bare names, and the flag
            // 0 follows links.
            if (FolderWrites(entry->d_name) && ::fstatat(::dirfd(folder.get()), entry->d_name, &entryInfo, 0) == 0 &&
                S_ISREG(entryInfo.st_mode))
                outputs.emplace_back(FileIdentity{entryInfo.st_dev, entryInfo.st_ino},
                                     (std::filesystem::path(Output) / entry->d_name).string());
        }
    }
    // With nothing to overwrite, the inputs need not be looked up at all.
    if (outputs.empty())
        return;
    for (std::size_t i = 0;; ++i) {
        const std::optional<std::string> input = Input(i);
        if (!input)
            return;
        const std::optional<FileIdentity> identity = RegularFileOf(*input);
        // An input without an identity cannot be hit by the output; whether it can be read is for
        // the later loading to find out.
        if (!identity)
            continue;
        for (const auto& [output, name] : outputs) {
            if (output != *identity)
                continue;
            // Names the input as well when it was reached by another name: writing "b.gif", a link
            // to "a.gif", says that it is the input a.gif.
            const std::string which = IsStandardStream(*input) ? "is standard input"
                                      : name == *input         ? "is an input"
                                                               : "is the input " + *input;
            throw CommandError(kExitUsage, name, which + ": " + kNeverOverInputs);
        }
    }
}

// Wraps the list as the index function the other overload asks for. An index past the end answers
// nothing, which ends the search.
void RefuseWritingOverInputs(const std::string& Output, const std::vector<std::string>& Inputs,
                             const std::function<bool(const std::string& Name)>& FolderWrites) {
    RefuseWritingOverInputs(
        Output,
        [&Inputs](std::size_t Index) {
            return Index < Inputs.size() ? std::optional<std::string>(Inputs[Index]) : std::nullopt;
        },
        FolderWrites);
}

// True for the names the frame writers use, with Count frames. For a Count of 12 and ".png",
// frame-007.png matches, but frame-7.png and frame-012.png do not. The extensions carry their dot
// and are compared from the first dot of the name on.
bool IsFrameFileName(const std::string& Name, std::int32_t Count, const std::vector<std::string>& Extensions) {
    static const std::string kPrefix = "frame-";
    const std::size_t dot = Name.find('.');
    if (Name.rfind(kPrefix, 0) != 0 || dot == std::string::npos || dot == kPrefix.size() ||
        std::find(Extensions.begin(), Extensions.end(), Name.substr(dot)) == Extensions.end())
        return false;
    const std::string digits = Name.substr(kPrefix.size(), dot - kPrefix.size());
    // At most nine digits, which a 32-bit long can hold, so strtol cannot overflow below.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return false;
    const long index = std::strtol(digits.c_str(), nullptr, 10);
    char written[32];
    // Printing the number again and comparing refuses spellings that are never written, such as
    // frame-7 or frame-0007, while frame-1000 passes.
    std::snprintf(written, sizeof written, "frame-%03ld", index);
    return index < Count && Name.compare(0, dot, written) == 0;
}

std::int32_t ParseInteger(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High) {
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so an older error
    // has to be cleared first.
    errno = 0;
    const long value = std::strtol(Text.c_str(), &end, 10);
    // Empty text needs its own test because end then already points at the terminator. The test of
    // *end refuses trailing characters, as in "12px". Low and High are both allowed values.
    if (Text.empty() || *end != '\0' || errno != 0 || value < Low || value > High)
        UsageError(Option + " must be a whole number from " + std::to_string(Low) + " to " + std::to_string(High) +
                   ", not '" + Text + "'");
    return static_cast<std::int32_t>(value);
}

// Refuses only a --bits the user typed; a default value passes with any method.
void CheckBitsApply(const ParsedArguments& Arguments, gif::TReductionMethod Method) {
    if (Arguments.Option("--bits") != nullptr && Method != gif::rdQuantize)
        UsageError("--bits applies only to --method quantize");
}

std::int32_t ParseColors(const ParsedArguments& Arguments, std::int32_t Default) {
    const std::string* text = Arguments.Option("--colors");
    // The default is returned without a range check; only typed text is held to the palette
    // limits.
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

// Replaces what Bytes held with the whole input.
void ReadInputFile(const std::string& FileName, platform::TMemoryStream& Bytes) {
    if (!IsStandardStream(FileName)) {
        Bytes.LoadFromFile(FileName);
        return;
    }
    Bytes.Clear();
    std::vector<std::uint8_t> buffer(kStandardInputChunk);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure, so it is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CommandError(kExitNoInput, InputName(FileName), std::strerror(errno));
        // Zero bytes mean the end of input; a pipe may give short pieces before that, so a partly
        // filled buffer does not end the loop.
        if (n == 0)
            break;
        Bytes.WriteBuffer(buffer.data(), static_cast<std::int32_t>(n));
    }
    // Writing left the position at the end, and a reader has to start at the first byte.
    Bytes.SetPosition(0);
}

void WriteStandardOutput(platform::TMemoryStream& Bytes) {
    // Whatever stdio holds goes first, so that nothing overtakes it.
    std::fflush(stdout);
    const std::uint8_t* next = Bytes.Memory();
    auto left = static_cast<std::size_t>(Bytes.Size());
    while (left > 0) {
        // write may take only part of the data, so next and left move on by what it took until
        // nothing is left.
        const ssize_t n = ::write(STDOUT_FILENO, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as EIO instead of
            // repeating forever.
            const int error = n < 0 ? errno : EIO;
            if (StandardOutputReaderGone(error))
                throw ReaderGoneError();
            throw CommandError(kExitCannotCreate, OutputName("-"), std::strerror(error));
        }
        next += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::unique_ptr<platform::TBitmap> LoadPictureFile(const std::string& FileName) {
    auto bitmap = std::make_unique<platform::TBitmap>();
    // Tells two failures apart by exit code: a file that cannot be opened gives kExitNoInput, and
    // one whose bytes are no readable picture gives kExitBadInput.
    try {
        platform::TMemoryStream bytes;
        ReadInputFile(FileName, bytes);
        // The picture registry picks the reader by the first bytes, as
        // generate reads its frames.
        platform::TPicture picture;
        picture.LoadFromStream(bytes);
        bitmap->Assign(picture.Graphic());
    } catch (const platform::EFOpenError& e) {
        throw CommandError(kExitNoInput, InputName(FileName), e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, InputName(FileName), e.what());
    }
    return bitmap;
}

// Writes to standard output for "-" and to a file otherwise. Only the file's platform exceptions
// are translated here, as WriteStandardOutput throws its own CommandError.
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

// The build switch as a value, so that other code can choose by it without the preprocessor.
const bool kPngWritable = GIFKIT_WITH_PNG != 0;

namespace {

// The order here is the order in which error messages list the formats.
constexpr NamedValue<TPictureFormat> kPictureFormats[] = {
    {"bmp", TPictureFormat::Bmp},
    {"png", TPictureFormat::Png},
    {"gif", TPictureFormat::Gif},
};

// GIF depends on the caller and PNG on the build; BMP is allowed everywhere. Parsing and the lists
// in messages both ask here, so a message never offers a format that would be refused.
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

// Chooses the format by extension, ignoring case: "out.PNG" is PNG where this build writes it. A
// name without an extension, or with one that is not allowed, gives nothing and leaves the
// decision to the caller.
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
    // Three names read ".bmp, .png or .gif", two read ".bmp or .png", and a single one stands
    // alone.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

const char* PictureFormatName(TPictureFormat Format) { return NameOf(kPictureFormats, Format); }

// Bytes has to come in empty, because its size afterwards tells whether any writer ran. Name
// serves only for messages.
void EncodeBitmap(platform::TBitmap& Bitmap, const std::string& Name, TPictureFormat Format,
                  platform::TMemoryStream& Bytes) {
    try {
#if GIFKIT_WITH_PNG
        if (Format == TPictureFormat::Png) {
            platform::TPngImage png;
            png.Assign(&Bitmap);
            png.SaveToStream(Bytes);
        }
#endif
        if (Format == TPictureFormat::Bmp)
            Bitmap.SaveToStream(Bytes);
    } catch (const platform::Exception& e) {
        throw CommandError(kExitSoftware, Name, e.what());
    }
    // Still empty when no branch above handles Format, which is so for Gif, and for Png in a build
    // without it.
    if (Bytes.Size() == 0)
        throw CommandError(kExitSoftware, Name, std::string("cannot write a picture as ") + PictureFormatName(Format));
}

void SaveBitmapFile(platform::TBitmap& Bitmap, const std::string& FileName, TPictureFormat Format) {
    platform::TMemoryStream bytes;
    // The picture is encoded in memory first, so a failure to encode it comes before the output
    // file is touched.
    EncodeBitmap(Bitmap, OutputName(FileName), Format, bytes);
    SaveBytesFile(bytes, FileName);
}

}  // namespace gifkit
