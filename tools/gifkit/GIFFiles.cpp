#include "tools/gifkit/GIFFiles.h"

#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

namespace {

std::string OutOfMemoryText(const gif::TGIFImage& Document) {
    return "Out of memory with " + std::to_string(Document.Frames().ItemCount()) + " frames of " +
           std::to_string(Document.HeldPixels()) + " pixels read (logical screen " + std::to_string(Document.Width()) +
           " x " + std::to_string(Document.Height()) + ")";
}

// A failure of the output while a frame was appended, on its way past the
// handlers of the frame's source.
struct OutputFailure {
    std::exception_ptr Error;
};

// The exit status of a failed save: the stream's errors are the file's.
[[noreturn]] void RaiseSaveError(const std::exception_ptr& Error, const std::string& FileName) {
    try {
        std::rethrow_exception(Error);
    } catch (const platform::EStreamError& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, FileName, e.what());
    }
}

}  // namespace

LoadedGIF LoadGIFFile(const std::string& FileName, platform::TMemoryStream* Bytes) {
    LoadedGIF loaded;
    loaded.Document = std::make_unique<gif::TGIFImage>();
    // A message met again is counted, not listed again: a file of many
    // alike blocks would otherwise print the same line for each.
    std::vector<std::size_t> repeats;
    std::unordered_map<std::string, std::size_t> listed;
    loaded.Document->OnFormatWarning = [&](platform::TObject*, std::uint8_t, const std::string& Message) {
        const auto [at, added] = listed.try_emplace(Message, loaded.Warnings.size());
        if (added) {
            loaded.Warnings.push_back(Message);
            repeats.push_back(0);
        } else {
            ++repeats[at->second];
        }
    };
    try {
        // The reader takes bytes and sub-blocks one at a time: from memory,
        // not a system call each.
        platform::TMemoryStream local;
        platform::TMemoryStream& stream = Bytes != nullptr ? *Bytes : local;
        ReadInputFile(FileName, stream);
        loaded.Document->LoadFromStream(stream);
        loaded.Version = loaded.Document->ScreenHeader().VersionText();
    } catch (const platform::EFOpenError& e) {
        throw CommandError(kExitNoInput, InputName(FileName), e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, InputName(FileName), e.what());
    } catch (const std::bad_alloc&) {
        // What the file declares did not fit, though within the limits: the
        // input is too large for this machine, not a fault of the program.
        throw CommandError(kExitBadInput, InputName(FileName), OutOfMemoryText(*loaded.Document));
    }
    loaded.Document->OnFormatWarning = nullptr;
    for (std::size_t i = 0; i < repeats.size(); ++i)
        if (repeats[i] > 0)
            loaded.Warnings[i] += " (and " + std::to_string(repeats[i]) + " more)";
    return loaded;
}

void SaveGIFFile(gif::TGIFImage& Document, const std::string& FileName) {
    if (IsStandardStream(FileName)) {
        // All of it or nothing: a document that cannot be written as GIF
        // sends no bytes.
        platform::TMemoryStream bytes;
        EncodeGIF(Document, bytes, FileName);
        WriteStandardOutput(bytes);
        return;
    }
    try {
        Document.SaveToFile(FileName);
    } catch (const platform::EStreamError& e) {
        throw CommandError(kExitCannotCreate, FileName, e.what());
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, FileName, e.what());
    }
}

void StreamGIFFile(gif::TGIFImage& Document, const std::string& FileName,
                   const std::function<void(gif::TGIFStreamWriter&)>& Frames) {
    try {
        platform::WriteFileSafely(FileName, [&](platform::TStream& Stream) {
            gif::TGIFStreamWriter writer(Document, Stream);
            Frames(writer);
            writer.Finish();
        });
    } catch (const OutputFailure& failure) {
        RaiseSaveError(failure.Error, FileName);
    } catch (const platform::Exception&) {
        RaiseSaveError(std::current_exception(), FileName);
    }
}

void AppendToOutput(gif::TGIFStreamWriter& Writer, std::unique_ptr<gif::TGIFSubImage> Frame) {
    try {
        Writer.Append(std::move(Frame));
    } catch (const platform::Exception&) {
        throw OutputFailure{std::current_exception()};
    }
}

void EncodeGIF(gif::TGIFImage& Document, platform::TMemoryStream& Stream, const std::string& FileName) {
    try {
        Document.SaveToStream(Stream);
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, OutputName(FileName), e.what());
    }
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

OptimizedSave SaveOptimized(gif::TGIFImage& Document, gif::TGIFOptimizeSteps Steps, platform::TMemoryStream* Before,
                            const std::string& Source, const std::string& FileName) {
    try {
        Document.OptimizeDocument(Steps, gif::rdNone, 8, gif::dkNearest);
    } catch (const platform::Exception& e) {
        throw CommandError(kExitBadInput, InputName(Source), e.what());
    } catch (const std::bad_alloc&) {
        throw CommandError(kExitBadInput, InputName(Source), OutOfMemoryText(Document));
    }
    platform::TMemoryStream after;
    EncodeGIF(Document, after, FileName);
    // Transparency where little repeats can cost more than it saves; the
    // file is then better left as it was.
    const bool smaller = !Before || after.Size() <= Before->Size();
    platform::TMemoryStream& written = smaller ? after : *Before;
    SaveBytesFile(written, FileName);
    return {smaller, written.Size()};
}

}  // namespace gifkit
