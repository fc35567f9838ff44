#include "tools/gifkit/GIFFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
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

// "Loading..." as "loading".
std::string StageName(const std::string& Message) {
    std::string stage = Message.substr(0, Message.find_last_not_of('.') + 1);
    for (char& c : stage)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stage;
}

// A named file read through a buffer of its own, for the reader, which takes
// bytes and sub-blocks one at a time: a system call per buffer, and bytes
// read while they are still in the cache rather than the whole file first.
// The size is the file's when it was opened; a file that shrinks meanwhile
// raises EReadError "Stream read error", as reading it whole would.
class TBufferedFileReader final : public platform::TStream {
public:
    explicit TBufferedFileReader(const std::string& FileName)
        : FFile(FileName, platform::fmOpenRead | platform::fmShareDenyWrite), FSize(FFile.Size()) {
        FFile.SetPosition(0);
    }

    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        auto* to = static_cast<std::uint8_t*>(Buffer);
        std::int32_t done = 0;
        while (done < Count && FPosition < FSize) {
            if (FPosition < FBufferStart || FPosition >= FBufferStart + FBufferFill)
                Refill();
            const std::int64_t at = FPosition - FBufferStart;
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count - done, FBufferFill - at));
            std::memcpy(to + done, FBuffer.get() + at, static_cast<std::size_t>(n));
            done += n;
            FPosition += n;
        }
        return done;
    }

    std::int32_t Write(const void*, std::int32_t) override { return 0; }

    std::int64_t Seek(std::int64_t Offset, platform::TSeekOrigin Origin) override {
        const std::int64_t base = Origin == platform::soBeginning ? 0
                                  : Origin == platform::soCurrent ? FPosition
                                                                  : FSize;
        FPosition = std::max<std::int64_t>(base + Offset, 0);
        return FPosition;
    }

    std::int64_t Size() override { return FSize; }

private:
    static constexpr std::int64_t kBufferSize = std::int64_t{64} * 1024;

    void Refill() {
        if (FFilePosition != FPosition)
            FFilePosition = FFile.Seek(FPosition, platform::soBeginning);
        FBufferStart = FPosition;
        FBufferFill = std::min(kBufferSize, FSize - FPosition);
        FFile.ReadBuffer(FBuffer.get(), static_cast<std::int32_t>(FBufferFill));
        FFilePosition += FBufferFill;
    }

    platform::TFileStream FFile;
    const std::int64_t FSize;
    std::int64_t FPosition = 0;
    std::int64_t FFilePosition = 0;
    std::unique_ptr<std::uint8_t[]> FBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
    std::int64_t FBufferStart = 0;
    std::int64_t FBufferFill = 0;
};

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

void ShowProgress(gif::TGIFImage& Document) {
    if (!Progress().Shown())
        return;
    Document.OnProgress = [](platform::TObject*, platform::TProgressStage, std::uint8_t PercentDone, bool,
                             const platform::TRect&, const std::string& Message) {
        Progress().Show(StageName(Message) + " " + std::to_string(PercentDone) + "%");
    };
}

std::string WrittenSizeText(const std::string& FileName) {
    if (IsStandardStream(FileName))
        return {};
    std::error_code error;
    const auto size = std::filesystem::file_size(FileName, error);
    return error ? std::string() : ", " + std::to_string(size) + " bytes";
}

LoadedGIF LoadGIFFile(const std::string& FileName, platform::TMemoryStream* Bytes) {
    const TStopwatch stopwatch;
    LoadedGIF loaded;
    loaded.Document = std::make_unique<gif::TGIFImage>();
    ShowProgress(*loaded.Document);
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
        if (Bytes == nullptr && !IsStandardStream(FileName)) {
            TBufferedFileReader stream(FileName);
            loaded.Document->LoadFromStream(stream);
        } else {
            platform::TMemoryStream local;
            platform::TMemoryStream& stream = Bytes != nullptr ? *Bytes : local;
            ReadInputFile(FileName, stream);
            loaded.Document->LoadFromStream(stream);
        }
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
    Detail("%s: read GIF%s of %d frames, screen %dx%d, in %.2f s", InputName(FileName).c_str(), loaded.Version.c_str(),
           loaded.Document->Frames().ItemCount(), loaded.Document->Width(), loaded.Document->Height(),
           stopwatch.Seconds());
    return loaded;
}

void RefuseNoFrames(const gif::TGIFImage& Document, const std::string& Input) {
    if (Document.Frames().ItemCount() == 0)
        throw CommandError(kExitBadInput, InputName(Input), gif::errors::SNoFramesToSave);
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
