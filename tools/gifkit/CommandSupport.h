#pragma once

// What every gifkit command shares: the exit statuses and the error that
// carries one to main, option parsing, and reading and writing bitmap files
// with the right status for each failure.
//
// Statuses (from sysexits): 64 bad usage, 65 an input that does not decode,
// 66 an input that is missing or unreadable, 70 an internal failure, 73 an
// output that cannot be written.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gifkit/gif/base/GIFTypes.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Streams.h"
#include "tools/gifkit/ProgressLine.h"

namespace gifkit {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 64,
    kExitBadInput = 65,
    kExitNoInput = 66,
    kExitSoftware = 70,
    kExitCannotCreate = 73,
};

// Ends the command: main prints "gifkit: <file>: <message>" (or
// "gifkit: <message>" without a file, followed by the command's usage for
// kExitUsage) and exits with Status.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitStatus Status, std::string File, const std::string& Message)
        : std::runtime_error(Message), FStatus(Status), FFile(std::move(File)) {}
    ExitStatus Status() const { return FStatus; }
    const std::string& File() const { return FFile; }

private:
    ExitStatus FStatus;
    std::string FFile;
};

[[noreturn]] inline void UsageError(const std::string& Message) { throw CommandError(kExitUsage, {}, Message); }

// Standard output whose reader has gone (EPIPE): not a failure to report,
// as cat and grep do not report it. main ends the process quietly, by
// SIGPIPE, once the command's stack has unwound.
class ReaderGoneError : public CommandError {
public:
    ReaderGoneError();
};
// Whether a failed write to standard output (errno Error, or 0 when not
// known) failed because its reader has gone.
bool StandardOutputReaderGone(int Error);

namespace manual {
struct CommandHelp;
}

// A command: its name, usage and --help, made from its section of the manual
// (NameCommand.md beside its source, compiled in as manual::kName from the
// generated "tools/gifkit/Manual.h"), and its body, which gets the arguments
// after the name and answers the exit status (or throws CommandError).
struct Command {
    const manual::CommandHelp& Help;
    int (*Run)(const std::vector<std::string>& Arguments);
};

// How much a command tells besides its result and its errors. Quiet: no
// progress line and no warning; verbose: the options in
// effect, a line per frame and the time taken, on standard error.
enum class TVerbosity { Quiet, Normal, Verbose };

// Takes every -q/--quiet and -v/--verbose out of Arguments (main does, for
// every command); both at once are a usage error.
TVerbosity TakeVerbosity(std::vector<std::string>& Arguments);
void SetVerbosity(TVerbosity Value);
TVerbosity Verbosity();
inline bool Verbose() { return Verbosity() == TVerbosity::Verbose; }

// The process's progress line, shown unless quiet (and only on a terminal).
TProgressLine& Progress();

// A line for the user, printed after the progress line is blanked: Result
// always (what the command is run for, such as optimize's sizes), Inform
// unless quiet, Detail (on standard error) only when verbose.
void Result(std::FILE* Out, const char* Format, ...) __attribute__((format(printf, 2, 3)));
void Inform(std::FILE* Out, const char* Format, ...) __attribute__((format(printf, 2, 3)));
void Detail(const char* Format, ...) __attribute__((format(printf, 1, 2)));
// "gifkit: FILE: warning: MESSAGE" on standard error, unless quiet.
void Warn(const std::string& File, const std::string& Message);
void WarnAll(const std::string& File, const std::vector<std::string>& Messages);

// Seconds since it was made, for the verbose lines.
class TStopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(); }

private:
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// Where the options end: the place of "--", or the end. What follows "--" is
// positional even when it starts with "-" (a file named "-r").
std::size_t OptionsEnd(const std::vector<std::string>& Arguments);

// Splits arguments into positional ones and "--name value" / "--name=value"
// options; an option not in Known, any other argument of a "-" and a letter
// or more (the short options main and the commands take are taken out
// before), a repeated option or a missing value is a usage error. "--" ends
// the options and is dropped.
struct ParsedArguments {
    std::vector<std::string> Positional;
    std::vector<std::pair<std::string, std::string>> Options;
    const std::string* Option(const std::string& Name) const;
};
ParsedArguments ParseArguments(const std::vector<std::string>& Arguments, const std::vector<std::string>& Known);

// Removes every occurrence of the flag Name (an option without a value, such
// as "--json") before "--" from Arguments; answers whether there was one.
bool TakeFlag(std::vector<std::string>& Arguments, const std::string& Name);

// Takes "-o FILE", "--output FILE" or "--output=FILE" (before "--") out of
// Arguments; given twice, or without a value, a usage error.
std::optional<std::string> TakeOutputOption(std::vector<std::string>& Arguments);
// The output of a command that writes a GIF: Option (-o's value, taken
// whatever its name) when given, else the last of Positional, which is taken
// out of it and must be there. Named as another image (.png, .jpg, .jpeg,
// .bmp) it is most often the last input standing in for a forgotten output
// name (generate frames/*.png): a usage error that asks for -o OUT.gif.
std::string TakeGIFOutput(std::vector<std::string>& Positional, const std::optional<std::string>& Option);

// A command never writes over one of its own inputs. Output is compared by
// device and inode, before anything is written, with each input: Input(0),
// Input(1), ... until one answers none ("-" is standard input, when that is a
// file). When they are the same file it is a usage error naming the output
// (and the input, when spelled otherwise). Given FolderWrites, Output is a
// folder the command fills: the folder itself and each of its entries whose
// name FolderWrites accepts are compared. Only regular files (and the folder)
// count: a device or FIFO is written into, never replaced. The inputs are
// asked for only when an output already exists.
using TInputAt = std::function<std::optional<std::string>(std::size_t Index)>;
void RefuseWritingOverInputs(const std::string& Output, const TInputAt& Input,
                             const std::function<bool(const std::string& Name)>& FolderWrites = nullptr);
// The same for a list of inputs.
void RefuseWritingOverInputs(const std::string& Output, const std::vector<std::string>& Inputs,
                             const std::function<bool(const std::string& Name)>& FolderWrites = nullptr);
// Whether Name is one that decode and coalesce give a frame's file in their
// folder, "frame-%03d" and an extension of Extensions, for a frame below
// Count.
bool IsFrameFileName(const std::string& Name, std::int32_t Count, const std::vector<std::string>& Extensions);

// A whole number in Low to High, else a usage error naming the option.
std::int32_t ParseInteger(const std::string& Option, const std::string& Text, std::int32_t Low, std::int32_t High);

// The reduction methods and dither kinds by the enumerations' names without
// their prefix, in lower case ("quantizewindows", "floydsteinberg"); an
// unknown name is a usage error listing the known ones.
gif::TReductionMethod ParseReductionMethod(const std::string& Option, const std::string& Text);
gif::TDitherKind ParseDitherKind(const std::string& Option, const std::string& Text);
// The same names, for the verbose lines.
const char* ReductionMethodName(gif::TReductionMethod Method);
const char* DitherKindName(gif::TDitherKind Kind);
// "method quantize, dither nearest, bits 4" for the verbose lines: only the
// settings the method uses (no dither for none or perceptual, which has its
// own diffusion; bits for quantize; colours for perceptual).
std::string ReductionSettingsText(gif::TReductionMethod Method, gif::TDitherKind Dither, std::int32_t Bits,
                                  std::int32_t Colors);
// --bits sets the colours of the quantiser alone: given with any other
// method it would be ignored, so it is a usage error instead.
void CheckBitsApply(const ParsedArguments& Arguments, gif::TReductionMethod Method);
// --colors N (2 to 256), else Default.
std::int32_t ParseColors(const ParsedArguments& Arguments, std::int32_t Default);
// --colors only with the perceptual method.
void CheckColorsApply(const ParsedArguments& Arguments, gif::TReductionMethod Method);

// "-" as an input file names standard input, and as an output file
// standard output. Messages name them in words.
bool IsStandardStream(const std::string& FileName);
std::string InputName(const std::string& FileName);
std::string OutputName(const std::string& FileName);

// The whole of an input file, or of standard input for "-" (which may be a
// pipe, so it is read to its end), into Bytes from position 0. A file that
// cannot be opened raises EFOpenError; standard input that cannot be read is
// kExitNoInput.
void ReadInputFile(const std::string& FileName, platform::TMemoryStream& Bytes);
// Bytes written to standard output whole: kExitCannotCreate when they cannot
// be (a full device); ReaderGoneError when the reader has gone.
void WriteStandardOutput(platform::TMemoryStream& Bytes);

// The files a picture is written as. GIF only where the command can make
// one (reduce); PNG only in a gifkit built with it.
enum class TPictureFormat { Bmp, Png, Gif };
extern const bool kPngWritable;
// For --format: "bmp", "png", and "gif" when GifAllowed; anything else is a
// usage error listing them.
TPictureFormat ParsePictureFormat(const std::string& Option, const std::string& Text, bool GifAllowed);
// By the file name's extension, in any case; none for another extension.
std::optional<TPictureFormat> PictureFormatOf(const std::string& FileName, bool GifAllowed);
// ".bmp, .png or .gif", the extensions known.
std::string KnownExtensions(bool GifAllowed);
// "bmp", "png", "gif".
const char* PictureFormatName(TPictureFormat Format);

// Reads a picture of any registered format (BMP, PNG, JPEG, ...) as a
// bitmap: kExitNoInput when it cannot be opened, kExitBadInput when it does
// not decode.
std::unique_ptr<platform::TBitmap> LoadPictureFile(const std::string& FileName);
// Writes a bitmap file safely (see platform::WriteFileSafely), or to
// standard output for "-", as BMP or PNG: kExitCannotCreate when it cannot
// be written.
// Bitmap's bytes as a Format file into Bytes; a failure is reported as
// Name's (exit 70).
void EncodeBitmap(platform::TBitmap& Bitmap, const std::string& Name, TPictureFormat Format,
                  platform::TMemoryStream& Bytes);
void SaveBitmapFile(platform::TBitmap& Bitmap, const std::string& FileName,
                    TPictureFormat Format = TPictureFormat::Bmp);
// Bytes written safely to FileName, or to standard output for "-":
// kExitCannotCreate when they cannot be.
void SaveBytesFile(platform::TMemoryStream& Bytes, const std::string& FileName);

}  // namespace gifkit
