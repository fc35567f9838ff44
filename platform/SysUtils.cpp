/*
 * Implements stateless helpers for scaling, formatting, case conversion and splitting paths, next
 * to two pieces of state: a per-thread error code and a process-wide platform variable. The path
 * helpers work purely on the text and never touch the file system; only the executable lookup
 * does. Failures come back as values, -1, an empty optional or an empty string, rather than as
 * exceptions of their own.
 */
#include "gifkit/platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

std::uint32_t Win32Platform = VER_PLATFORM_WIN32_NT;

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0)
        return -1;
    // Two 32-bit factors give at most 2^62 in magnitude, so neither the product nor its negation
    // below can overflow.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t num = product < 0 ? static_cast<std::uint64_t>(-product) : static_cast<std::uint64_t>(product);
    const std::uint64_t den =
        c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
    // Working on magnitudes makes halves round away from zero: for -7 * 1 / 2 this is (7 + 1) / 2
    // = 4, answered as -4.
    const std::uint64_t rounded = (num + den / 2) / den;
    // The negative side reaches one further, so a magnitude of 2147483648 is still valid as
    // INT32_MIN. A true quotient of -1 looks the same as the failure answer.
    if (rounded > static_cast<std::uint64_t>(INT32_MAX) + (negative ? 1 : 0))
        return -1;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(rounded))
                    : static_cast<std::int32_t>(rounded);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    // A negative length is a formatting error; it ends as an empty string, just like empty output.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return result;
}

namespace {
// Each thread starts at 0 and sees only the codes set on itself.
thread_local std::uint32_t lastError = 0;
}

std::uint32_t GetLastError() { return lastError; }
void SetLastError(std::uint32_t code) { lastError = code; }

std::optional<std::string> FormatMessage(std::uint32_t code) {
    if (code == 0 || code > static_cast<std::uint32_t>(INT_MAX))
        return std::nullopt;
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0)
        return std::nullopt;
    std::string message(text);
    if (message.size() > 256)
        message.resize(256);
    return message;
}

std::string SysErrorMessage(std::uint32_t code) { return FormatMessage(code).value_or(std::string()); }

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ExtractFilePath(const std::string& fileName) {
    const auto slash = fileName.find_last_of(PathDelim);
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string ExcludeTrailingPathDelimiter(std::string path) {
    if (path.size() > 1 && path.back() == PathDelim)
        path.pop_back();
    return path;
}

std::string ExtractFileName(const std::string& fileName) {
    const auto slash = fileName.find_last_of(PathDelim);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
    // Dropping the directory first keeps a dot there from counting: "a.b/c" has no extension,
    // while ".rc" is all extension.
    const std::string name = ExtractFileName(fileName);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ApplicationExeName() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

}  // namespace platform
