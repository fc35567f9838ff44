// gifkit info: what a GIF file holds, header first, then frame by frame with
// every extension, then the warnings the load reported; as text or JSON.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/gifkit/Commands.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// The length of the well-formed UTF-8 sequence at Text[At], or 0.
std::size_t Utf8SequenceLength(const std::string& Text, std::size_t At) {
    const auto byteAt = [&Text](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byteAt(At);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (At + length > Text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byteAt(At + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// File names and most texts are UTF-8 and pass as they are. A byte that
// starts no well-formed sequence (sub-block text is bytes, often Latin-1)
// is written as the code point of the same value, so the output is always
// valid JSON.
std::string JsonString(const std::string& Text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < Text.size();) {
        const char c = Text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (const std::size_t length = byte >= 0x80 ? Utf8SequenceLength(Text, i) : 0; length != 0) {
            out.append(Text, i, length);
            i += length;
            continue;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
        ++i;
    }
    return out + "\"";
}

std::string Identifier(const gif::TGIFApplicationExtension& Extension) {
    std::string text;
    for (const std::uint8_t byte : Extension.IdentifierBlock())
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text;
}

std::string JoinLines(const platform::TStringList& Lines) {
    std::string text;
    for (std::int32_t i = 0; i < Lines.Count(); ++i)
        text += (i ? "\n" : "") + Lines.Strings(i);
    return text;
}

// One extension as "kind" plus its fields, each as (name, JSON value).
struct Described {
    std::string Kind;
    std::vector<std::pair<std::string, std::string>> Fields;
};

Described Describe(gif::TGIFExtension& Extension) {
    using namespace gif;
    if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(&Extension))
        return {"graphicControl",
                {{"delay", std::to_string(control->DelayTime())},
                 {"disposal", std::to_string(control->DisposalMethod())},
                 {"userInput", control->UserInputFlag() ? "true" : "false"},
                 {"transparent", control->TransparentColorFlag() ? "true" : "false"},
                 {"transparentIndex", std::to_string(control->TransparentColorIndex())}}};
    if (auto* comment = dynamic_cast<TGIFCommentExtension*>(&Extension))
        return {"comment", {{"text", JsonString(JoinLines(comment->CommentLines()))}}};
    if (auto* text = dynamic_cast<TGIFTextExtension*>(&Extension))
        return {"plainText",
                {{"left", std::to_string(text->TextGridLeft())},
                 {"top", std::to_string(text->TextGridTop())},
                 {"width", std::to_string(text->TextGridWidth())},
                 {"height", std::to_string(text->TextGridHeight())},
                 {"text", JsonString(JoinLines(text->TextLines()))}}};
    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(&Extension))
        return {"loop",
                {{"identifier", JsonString(Identifier(*loop))},
                 {"loopCount", std::to_string(loop->LoopCount())},
                 {"bufferSize", std::to_string(loop->BufferSize())}}};
    if (auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(&Extension))
        return {"application",
                {{"identifier", JsonString(Identifier(*unknown))},
                 {"dataBlocks", std::to_string(unknown->DataBlocks().size())}}};
    if (auto* unknown = dynamic_cast<TGIFUnknownExtension*>(&Extension))
        return {"unknown",
                {{"label", std::to_string(unknown->ExtensionLabel())},
                 {"dataBlocks", std::to_string(unknown->DataBlocks().size())}}};
    return {"unknown", {}};
}

void PrintText(const std::string& FileName, const LoadedGIF& Loaded) {
    const gif::TGIFImage& document = *Loaded.Document;
    const gif::TGIFHeader& header = document.ScreenHeader();
    std::printf("%s: GIF%s, screen %dx%d, background %d, aspect %d, global colours %d, frames %d\n", FileName.c_str(),
                Loaded.Version.c_str(), header.LogicalScreenWidth(), header.LogicalScreenHeight(),
                header.BackgroundColorIndex(), header.PixelAspectRatio(), header.GlobalColorTable().EntryCount(),
                document.Frames().ItemCount());
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frames().FrameAt(i);
        const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
        std::printf("frame %d: at %d,%d size %dx%d%s, local colours %d", i, frame.ImageLeft(), frame.ImageTop(),
                    frame.ImageWidth(), frame.ImageHeight(), frame.IsInterlaced() ? ", interlaced" : "",
                    frame.LocalColorTable().EntryCount());
        if (frame.IsTransparent() && control)
            std::printf(", transparent index %d", control->TransparentColorIndex());
        if (control)
            std::printf(", delay %d, disposal %d", control->DelayTime(), control->DisposalMethod());
        std::printf("\n");
        for (std::int32_t e = 0; e < frame.FrameExtensions().ItemCount(); ++e) {
            const Described described = Describe(*frame.FrameExtensions().ExtensionAt(e));
            std::printf("  %s", described.Kind.c_str());
            for (const auto& [name, value] : described.Fields)
                std::printf(" %s=%s", name.c_str(), value.c_str());
            std::printf("\n");
        }
    }
    for (const std::string& warning : Loaded.Warnings)
        std::printf("warning: %s\n", warning.c_str());
}

void PrintJson(const std::string& FileName, const LoadedGIF& Loaded) {
    const gif::TGIFImage& document = *Loaded.Document;
    const gif::TGIFHeader& header = document.ScreenHeader();
    std::printf(
        "{\"file\": %s, \"version\": %s, \"width\": %d, \"height\": %d, \"background\": %d, \"aspect\": %d, "
        "\"globalColors\": %d,\n \"frames\": [",
        JsonString(FileName).c_str(), JsonString(Loaded.Version).c_str(), header.LogicalScreenWidth(),
        header.LogicalScreenHeight(), header.BackgroundColorIndex(), header.PixelAspectRatio(),
        header.GlobalColorTable().EntryCount());
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frames().FrameAt(i);
        const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
        std::printf(
            "%s\n  {\"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d, \"interlaced\": %s, "
            "\"localColors\": %d, \"transparent\": %s, \"transparentIndex\": %d, \"delay\": %d, "
            "\"disposal\": %d, \"extensions\": [",
            i ? "," : "", frame.ImageLeft(), frame.ImageTop(), frame.ImageWidth(), frame.ImageHeight(),
            frame.IsInterlaced() ? "true" : "false", frame.LocalColorTable().EntryCount(),
            frame.IsTransparent() ? "true" : "false", control ? control->TransparentColorIndex() : 0,
            control ? control->DelayTime() : 0, control ? control->DisposalMethod() : 0);
        for (std::int32_t e = 0; e < frame.FrameExtensions().ItemCount(); ++e) {
            const Described described = Describe(*frame.FrameExtensions().ExtensionAt(e));
            std::printf("%s{\"kind\": \"%s\"", e ? ", " : "", described.Kind.c_str());
            for (const auto& [name, value] : described.Fields)
                std::printf(", \"%s\": %s", name.c_str(), value.c_str());
            std::printf("}");
        }
        std::printf("]}");
    }
    std::printf("],\n \"warnings\": [");
    for (std::size_t i = 0; i < Loaded.Warnings.size(); ++i)
        std::printf("%s%s", i ? ", " : "", JsonString(Loaded.Warnings[i]).c_str());
    std::printf("]}\n");
}

int RunInfo(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool json = TakeFlag(arguments, "--json");
    const ParsedArguments parsed = ParseArguments(arguments, {});
    if (parsed.Positional.size() != 1)
        UsageError("info takes one file");
    const LoadedGIF loaded = LoadGIFFile(parsed.Positional[0]);
    if (json)
        PrintJson(parsed.Positional[0], loaded);
    else
        PrintText(parsed.Positional[0], loaded);
    return kExitSuccess;
}

}  // namespace

const Command kInfoCommand = {"info", "gifkit info FILE.gif [--json]",
                              "  Prints the header, each frame with its extensions, and the warnings of the load.",
                              RunInfo};

}  // namespace gifkit
