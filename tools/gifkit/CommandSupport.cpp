#include "tools/gifkit/CommandSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"

namespace gifkit {

namespace {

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

}  // namespace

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

std::unique_ptr<platform::TBitmap> LoadBitmapFile(const std::string& FileName) {
    auto bitmap = std::make_unique<platform::TBitmap>();
    try {
        bitmap->LoadFromFile(FileName);
    } catch (const platform::EFOpenError& e) {
        throw CommandError(kExitNoInput, FileName, e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, FileName, e.what());
    }
    return bitmap;
}

void SaveBitmapFile(platform::TBitmap& Bitmap, const std::string& FileName) {
    try {
        Bitmap.SaveToFile(FileName);
    } catch (const platform::EStreamError& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    }
}

}  // namespace gifkit
