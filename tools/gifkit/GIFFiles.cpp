#include "tools/gifkit/GIFFiles.h"

#include <cctype>

#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

namespace {

bool IsSignature(const std::uint8_t* Bytes) {
    return std::toupper(Bytes[0]) == 'G' && std::toupper(Bytes[1]) == 'I' && std::toupper(Bytes[2]) == 'F';
}

// The header reader accepts the signature at the start or 4 bytes later.
std::string VersionBytes(platform::TStream& Stream) {
    std::uint8_t bytes[10] = {};
    const std::int32_t count = Stream.Read(bytes, 10);
    Stream.SetPosition(0);
    for (std::int32_t offset : {0, 4})
        if (count >= offset + 6 && IsSignature(bytes + offset))
            return std::string(reinterpret_cast<const char*>(bytes + offset + 3), 3);
    return {};
}

}  // namespace

LoadedGIF LoadGIFFile(const std::string& FileName) {
    LoadedGIF loaded;
    loaded.Document = std::make_unique<gif::TGIFImage>();
    loaded.Document->OnFormatWarning = [&loaded](platform::TObject*, std::uint8_t, const std::string& Message) {
        loaded.Warnings.push_back(Message);
    };
    try {
        platform::TFileStream stream(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
        loaded.Version = VersionBytes(stream);
        loaded.Document->LoadFromStream(stream);
    } catch (const platform::EFOpenError& e) {
        throw CommandError(kExitNoInput, FileName, e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, FileName, e.what());
    }
    loaded.Document->OnFormatWarning = nullptr;
    return loaded;
}

void SaveGIFFile(gif::TGIFImage& Document, const std::string& FileName) {
    try {
        Document.SaveToFile(FileName);
    } catch (const platform::EStreamError& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, FileName, e.what());
    }
}

}  // namespace gifkit
