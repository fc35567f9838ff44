#pragma once

#include "gifkit/Export.h"

// Small system services: integer scaling, formatting, the thread's last-error
// code with its system message, and file-name helpers.

#include <cstdint>
#include <optional>
#include <string>

GIFKIT_PUBLIC_BEGIN

namespace platform {

// a * b / c with a 64-bit intermediate, rounded to the nearest integer (halves
// away from zero). Answers -1 when c is 0 or the result does not fit.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// printf-style formatting into a std::string (g++ 12 has no <format>).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The calling thread's last-error code, as the object layer and the file
// streams set it. Codes are errno values; 0 means no error.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// The system's message text for an error code, or nothing when it has none.
std::optional<std::string> FormatMessage(std::uint32_t code);
// The message text, or an empty string.
std::string SysErrorMessage(std::uint32_t code);

std::string UpperCase(std::string text);
std::string LowerCase(std::string text);

// The separator of the parts of a path.
inline constexpr char PathDelim = '/';

// "dir/name.ext" -> "dir/" (with the trailing separator), ".ext", "name.ext".
std::string ExtractFilePath(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);
std::string ExtractFileName(const std::string& fileName);
// "dir/" -> "dir"; the root "/" stays as it is.
std::string ExcludeTrailingPathDelimiter(std::string path);

// The full path of the running executable.
std::string ApplicationExeName();

// The system family the program runs on, as the framework reports it. Our
// layer offers every call of the NT family (a masked blit among them), so the
// answer is VER_PLATFORM_WIN32_NT; tests and ports may set an older family to
// take the paths written for systems without those calls.
inline constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
extern std::uint32_t Win32Platform;

}  // namespace platform

GIFKIT_PUBLIC_END
