// gifkit info: what a GIF file holds, header first, then frame by frame with
// every extension, then the warnings the load reported; as text or JSON.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// The length of the well-formed UTF-8 sequence at Text[At], or 0.
std::size_t Utf8SequenceLength(const std::string& Text, std::size_t At) {
    // Bytes are compared as unsigned, because a plain char may be signed and would make every byte
    // from 0x80 up negative.
    const auto byteAt = [&Text](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char lead = byteAt(At);
    std::size_t length = 0;
    // low and high bound the second byte only. Some lead bytes narrow that range below; later
    // bytes always run from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only spell ASCII in two bytes, an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        // Four bytes carry U+10000 to U+10FFFF: after F0 a second byte under 0x90 would be
        // overlong, and after F4 one over 0x8F would pass the last code point. Leads from F5 up
        // fall through to 0 for the same reason.
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Checked before the following bytes are read, so a sequence cut off by the end of the text
    // counts as malformed.
    if (At + length > Text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byteAt(At + i);
        // E2 82 AC passes and gives 3, while ED A0 80 fails at its second byte, since ED lowers
        // high to 0x9F.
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
    // The loop header has no step: a whole UTF-8 sequence advances i by its length, any other byte
    // by one at the bottom.
    for (std::size_t i = 0; i < Text.size();) {
        const char c = Text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (const std::size_t length = byte >= 0x80 ? Utf8SequenceLength(Text, i) : 0; length != 0) {
            // The sequence is copied unchanged, and continue skips the single step below, which
            // would otherwise jump over the byte after it.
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

// The application identifier as printable ASCII. Each other byte becomes one dot, so the text
// keeps the block's length and byte positions.
std::string Identifier(const gif::TGIFApplicationExtension& Extension) {
    std::string text;
    for (const std::uint8_t byte : Extension.IdentifierBlock())
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    return text;
}

// Puts a newline between lines and none after the last; an empty list gives an empty text.
// Describe passes the result through JsonString, so even in the text report a comment of several
// lines stays on one output line.
std::string JoinLines(const platform::TStringList& Lines) {
    std::string text;
    for (std::int32_t i = 0; i < Lines.Count(); ++i)
        text += (i ? "\n" : "") + Lines.Strings(i);
    return text;
}

// One extension as "kind" plus its fields, each as (name, JSON value).
struct Described {
    // Printed between quotes without escaping, so it has to stay a plain word, as the literals in
    // Describe are.
    std::string Kind;
    // Values are finished JSON: numbers and true or false bare, strings already quoted by
    // JsonString. PrintJson and PrintText both write them as they are, in this order.
    std::vector<std::pair<std::string, std::string>> Fields;
};

// The first cast that succeeds decides the kind, so a class derived from another one tested here
// must come before it. Both reports use the result, so a field added here appears in each.
Described Describe(gif::TGIFExtension& Extension) {
    using namespace gif;
    // The delay stays in hundredths of a second here, so the text report can show delay=30 on this
    // line and 0.30 s on the frame's own line.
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
    // An extension of any other class still gets an entry, with a kind and no fields, so the
    // reports leave none out.
    return {"unknown", {}};
}

// The names gifsicle and most viewers use; 4 to 7 have no meaning.
std::string DisposalName(std::uint8_t Disposal) {
    // Indexed by the disposal value itself, so the order matters. A value of 4 is past the end and
    // gives "reserved 4". No name needs escaping, which PrintJson relies on.
    constexpr const char* kNames[] = {"none", "keep", "background", "previous"};
    return Disposal < std::size(kNames) ? kNames[Disposal] : "reserved " + std::to_string(Disposal);
}

// Hundredths of a second as "0.30", exactly.
std::string SecondsNumber(std::int64_t Centiseconds) {
    char text[32];
    // Whole numbers avoid rounding, and the padding keeps the hundredths in place: 5 gives 0.05,
    // 1234 gives 12.34. The count must not be negative. The result is also a valid JSON number,
    // which PrintJson prints unquoted.
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(Centiseconds / 100),
                  static_cast<long long>(Centiseconds % 100));
    return text;
}

// Hundredths of a second as "0.30 s".
std::string Seconds(std::int64_t Centiseconds) { return SecondsNumber(Centiseconds) + " s"; }

// The sum of the frames' delays, in hundredths of a second.
std::int64_t Duration(const gif::TGIFImage& Document) {
    // One pass through the frames, without regard to the loop count. A frame with no control
    // extension adds nothing: delays of 10, none and 20 make 30, shown as 0.30 s.
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < Document.Frames().ItemCount(); ++i)
        if (const gif::TGIFGraphicControlExtension* control = Document.Frames().FrameAt(i)->ControlExtension())
            total += control->DelayTime();
    return total;
}

// The first looping block a player meets is the one it obeys.
const gif::TGIFAppExtNSLoop* LoopBlock(const gif::TGIFImage& Document) {
    // Searches in frame order, then in extension order within a frame. The pointer returned
    // belongs to the document and must not outlive it; null means no such block.
    for (std::int32_t i = 0; i < Document.Frames().ItemCount(); ++i) {
        const gif::TGIFExtensionList& extensions = Document.Frames().FrameAt(i)->FrameExtensions();
        for (std::int32_t e = 0; e < extensions.ItemCount(); ++e)
            if (const auto* loop = dynamic_cast<const gif::TGIFAppExtNSLoop*>(extensions.ExtensionAt(e)))
                return loop;
    }
    return nullptr;
}

// How the library's painter plays it: a count of 0 forever, else that many
// times.
std::string LoopText(const gif::TGIFAppExtNSLoop* Loop) {
    // No block and a count of 0 are different answers; PrintJson keeps them apart too, as null and
    // 0.
    if (Loop == nullptr)
        return "no loop block";
    if (Loop->LoopCount() == 0)
        return "loops forever";
    if (Loop->LoopCount() == 1)
        return "plays once";
    return "plays " + std::to_string(Loop->LoopCount()) + " times";
}

std::string Hex(const gif::TGIFColorTriple& Entry) {
    // Exactly the hash, six digits and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", Entry.Red, Entry.Green, Entry.Blue);
    return text;
}

// A colour table, eight entries a line, each line led by its first index.
void PrintColorTable(const char* Indent, const char* Name, const gif::TGIFColorMap& Table) {
    constexpr std::int32_t kPerLine = 8;
    // An empty table prints no heading, so a frame without local colours adds no lines.
    if (Table.EntryCount() == 0)
        return;
    std::printf("%s%s colour table:\n", Indent, Name);
    // A table of 20 entries gives lines led by 0, 8 and 16, the last one cut to four entries by
    // the min below.
    for (std::int32_t i = 0; i < Table.EntryCount(); i += kPerLine) {
        std::printf("%s  %3d:", Indent, i);
        for (std::int32_t e = i; e < std::min(i + kPerLine, Table.EntryCount()); ++e)
            std::printf(" %s", Hex(Table.Entry(e)).c_str());
        std::printf("\n");
    }
}

std::string JsonColorTable(const gif::TGIFColorMap& Table) {
    // An empty table gives [], so the key printed before it always has a value.
    std::string text = "[";
    for (std::int32_t e = 0; e < Table.EntryCount(); ++e)
        text += (e ? ", \"" : "\"") + Hex(Table.Entry(e)) + "\"";
    return text + "]";
}

void PrintText(const std::string& FileName, const LoadedGIF& Loaded) {
    const gif::TGIFImage& document = *Loaded.Document;
    const gif::TGIFHeader& header = document.ScreenHeader();
    std::printf("%s: GIF%s, screen %dx%d, background %d, aspect %d, global colours %d, frames %d\n", FileName.c_str(),
                Loaded.Version.c_str(), header.LogicalScreenWidth(), header.LogicalScreenHeight(),
                header.BackgroundColorIndex(), header.PixelAspectRatio(), header.GlobalColorTable().EntryCount(),
                document.Frames().ItemCount());
    std::printf("duration %s, %s\n", Seconds(Duration(document)).c_str(), LoopText(LoopBlock(document)).c_str());
    if (Verbose())
        PrintColorTable("", "global", header.GlobalColorTable());
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frames().FrameAt(i);
        const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
        std::printf("frame %d: at %d,%d size %dx%d%s, local colours %d", i, frame.ImageLeft(), frame.ImageTop(),
                    frame.ImageWidth(), frame.ImageHeight(), frame.IsInterlaced() ? ", interlaced" : "",
                    frame.LocalColorTable().EntryCount());
        // The index is read from the control extension, so the pointer is tested as well as the
        // frame's own answer.
        if (frame.IsTransparent() && control)
            std::printf(", transparent index %d", control->TransparentColorIndex());
        // Without a control extension the line leaves out delay and disposal, where PrintJson
        // writes zeros.
        if (control)
            std::printf(", delay %s, disposal %s", Seconds(control->DelayTime()).c_str(),
                        DisposalName(control->DisposalMethod()).c_str());
        std::printf("\n");
        if (Verbose())
            PrintColorTable("  ", "local", frame.LocalColorTable());
        for (std::int32_t e = 0; e < frame.FrameExtensions().ItemCount(); ++e) {
            // Kept in a local so that the names and values the loop below refers to stay alive
            // while they are printed.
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

// One object, without a newline after it.
void PrintJson(const std::string& FileName, const LoadedGIF& Loaded) {
    const gif::TGIFImage& document = *Loaded.Document;
    const gif::TGIFHeader& header = document.ScreenHeader();
    // Null when the file has no looping block; loopCount is then written as null.
    const gif::TGIFAppExtNSLoop* loop = LoopBlock(document);
    // The strings made for the c_str() arguments last until the whole call ends, the one inside
    // the conditional included. Moving such a pointer into a variable first would leave it
    // dangling.
    std::printf(
        "{\"file\": %s, \"version\": %s, \"width\": %d, \"height\": %d, \"background\": %d, \"aspect\": %d, "
        "\"globalColors\": %d, \"durationSeconds\": %s, \"loopCount\": %s",
        JsonString(FileName).c_str(), JsonString(Loaded.Version).c_str(), header.LogicalScreenWidth(),
        header.LogicalScreenHeight(), header.BackgroundColorIndex(), header.PixelAspectRatio(),
        header.GlobalColorTable().EntryCount(), SecondsNumber(Duration(document)).c_str(),
        loop ? std::to_string(loop->LoopCount()).c_str() : "null");
    // This optional member brings its comma in front, as members precede it; localColorTable below
    // has its comma behind, as extensions always follows.
    if (Verbose())
        std::printf(", \"globalColorTable\": %s", JsonColorTable(header.GlobalColorTable()).c_str());
    std::printf(",\n \"frames\": [");
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frames().FrameAt(i);
        const gif::TGIFGraphicControlExtension* control = frame.ControlExtension();
        // A frame without a control extension reports disposal 0, named "none".
        const std::uint8_t disposal = control ? control->DisposalMethod() : 0;
        // Every frame has the same keys, with 0 where there is no control extension, so
        // transparentIndex means something only when transparent is true. The delay is in
        // hundredths of a second, unlike durationSeconds: a delay of 30 is 0.30 there.
        std::printf(
            "%s\n  {\"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d, \"interlaced\": %s, "
            "\"localColors\": %d, \"transparent\": %s, \"transparentIndex\": %d, \"delay\": %d, "
            "\"disposal\": %d, \"disposalName\": \"%s\", ",
            i ? "," : "", frame.ImageLeft(), frame.ImageTop(), frame.ImageWidth(), frame.ImageHeight(),
            frame.IsInterlaced() ? "true" : "false", frame.LocalColorTable().EntryCount(),
            frame.IsTransparent() ? "true" : "false", control ? control->TransparentColorIndex() : 0,
            control ? control->DelayTime() : 0, disposal, DisposalName(disposal).c_str());
        if (Verbose())
            std::printf("\"localColorTable\": %s, ", JsonColorTable(frame.LocalColorTable()).c_str());
        std::printf("\"extensions\": [");
        for (std::int32_t e = 0; e < frame.FrameExtensions().ItemCount(); ++e) {
            const Described described = Describe(*frame.FrameExtensions().ExtensionAt(e));
            // The separator goes before every entry but the first, so no comma trails the last
            // one, which JSON forbids.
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
    std::printf("]}");
}

// Every file is shown that can be; one that cannot is reported as main
// reports an error, and the status is that of the first such file.
int RunInfo(const std::vector<std::string>& Arguments) {
    // A copy, because Arguments is const and TakeFlag works on the list before ParseArguments
    // reads it.
    std::vector<std::string> arguments = Arguments;
    const bool json = TakeFlag(arguments, "--json");
    const ParsedArguments parsed = ParseArguments(arguments, {});
    const std::vector<std::string>& files = parsed.Positional;
    if (files.empty())
        UsageError("info takes one or more files");
    // Checked before any file is loaded or any output begins.
    if (std::count_if(files.begin(), files.end(), IsStandardStream) > 1)
        UsageError("standard input can be read only once: - can be given once");
    // Several files as JSON are an array of the objects one file gives.
    const bool array = json && files.size() > 1;
    int status = kExitSuccess;
    // Whether a report has been printed yet. The file's position would not do: if the first file
    // fails, the second must not be led by a separator.
    bool shown = false;
    if (array)
        std::printf("[");
    for (const std::string& file : files) {
        // Fresh for each file, so no document or warning carries over from the one before.
        LoadedGIF loaded;
        try {
            loaded = LoadGIFFile(file);
        } catch (const CommandError& e) {
            Progress().Clear();
            // Goes to standard error, so the JSON on standard output stays whole when a file
            // fails.
            std::fprintf(stderr, "gifkit: %s: %s\n", e.File().c_str(), e.what());
            // Later failures are still reported but leave the first one's status in place; a file
            // that loads afterwards does not reset it.
            if (status == kExitSuccess)
                status = e.Status();
            continue;
        }
        Progress().Clear();
        if (json) {
            // PrintJson ends without a newline, so the comma can follow the previous object
            // directly. A single object gets its newline below instead.
            std::printf("%s", shown ? ",\n" : "");
            PrintJson(file, loaded);
            if (!array)
                std::printf("\n");
        } else {
            // A blank line parts one file's report from the next.
            std::printf("%s", shown ? "\n" : "");
            PrintText(file, loaded);
        }
        shown = true;
    }
    if (array)
        std::printf("]\n");
    return status;
}

}  // namespace

// Its usage, options and manual section: InfoCommand.md beside this file.
const Command kInfoCommand = {manual::kInfo, RunInfo};

}  // namespace gifkit
