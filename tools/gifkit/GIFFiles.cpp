#include "tools/gifkit/GIFFiles.h"

#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

LoadedGIF LoadGIFFile(const std::string& FileName) {
    LoadedGIF loaded;
    loaded.Document = std::make_unique<gif::TGIFImage>();
    loaded.Document->OnFormatWarning = [&loaded](platform::TObject*, std::uint8_t, const std::string& Message) {
        loaded.Warnings.push_back(Message);
    };
    try {
        // The reader takes bytes and sub-blocks one at a time: from memory,
        // not a system call each.
        platform::TMemoryStream stream;
        stream.LoadFromFile(FileName);
        loaded.Document->LoadFromStream(stream);
        loaded.Version = loaded.Document->ScreenHeader().VersionText();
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
