/*
 * Supplies the corpus tests with two readings of the same bytes, one by the library's own loader
 * and one by giflib, and the comparisons between them. LoadDocument turns the outcome of a load,
 * warnings and exceptions included, into a plain result, while GiflibRead feeds giflib from memory
 * through a callback and copies what it decoded into owned values. FirstDifference and
 * FirstDifferentByte answer with text naming the first mismatch, so an empty string means
 * equality. No state is shared between calls.
 */
#include "CorpusSupport.h"

#include <cxxabi.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <typeinfo>

namespace corpus {

namespace {

// The demangler allocates its answer with malloc, hence the free, which also accepts the null left
// by a failure. In that case the mangled name is returned instead.
std::string Demangled(const std::type_info& Type) {
    int status = 0;
    char* name = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : Type.name();
    std::free(name);
    return result;
}

// The frames of a document that carry an image; const frames of a const one.
template <class Document>
auto NonEmptyFrames(Document& Image) {
    // The element type follows what FrameAt returns, so one template yields pointers to const
    // frames for a const document and mutable ones otherwise.
    std::vector<decltype(Image.Frames().FrameAt(0))> frames;
    for (std::int32_t i = 0; i < Image.Frames().ItemCount(); ++i) {
        auto* frame = Image.Frames().FrameAt(i);
        if (!frame->IsEmpty())
            frames.push_back(frame);
    }
    return frames;
}

Bytes StreamBytes(gif::TMemoryStream& Stream) { return {Stream.Memory(), Stream.Memory() + Stream.Size()}; }

// The extension blocks of a frame in their stream form, or the text of the
// error that writing them raised.
std::string ExtensionBlocks(gif::TGIFSubImage& Frame) {
    // An error becomes part of the compared text, so two frames whose extensions fail with the
    // same message count as equal in FirstDifference.
    try {
        gif::TMemoryStream stream;
        Frame.FrameExtensions().SaveToStream(stream);
        const Bytes bytes = StreamBytes(stream);
        return {bytes.begin(), bytes.end()};
    } catch (const platform::Exception& e) {
        return std::string("error: ") + e.what();
    }
}

TColors GiflibColors(const ColorMapObject* Map) {
    TColors colors;
    if (Map)
        for (int i = 0; i < Map->ColorCount; ++i)
            colors.push_back({Map->Colors[i].Red, Map->Colors[i].Green, Map->Colors[i].Blue});
    return colors;
}

// The cursor handed to giflib as its user data. It borrows Data, which must outlive the giflib
// handle, and Position never passes the end of Data.
struct TGiflibSource {
    const Bytes* Data;
    std::size_t Position;
};

// Copies what is left when giflib asks for more, and the short count tells it that the data ended.
// With 10 bytes, Position 8 and Count 5, it copies 2 and returns 2; the next call returns 0.
int GiflibInput(GifFileType* File, GifByteType* Buffer, int Count) {
    auto* source = static_cast<TGiflibSource*>(File->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(Count), source->Data->size() - source->Position);
    // An empty vector may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n > 0)
        std::memcpy(Buffer, source->Data->data() + source->Position, n);
    source->Position += n;
    return static_cast<int>(n);
}

}  // namespace

std::string GifFolder() { return std::string(GIF_SHARED_TESTDATA) + "/gif/"; }

bool HaveSharedData() { return std::filesystem::is_directory(GifFolder()); }

Bytes ReadFile(const std::string& Path) {
    std::ifstream file(Path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << Path;
        return {};
    }
    // Stream buffer iterators take the bytes raw; formatted extraction would skip those that look
    // like white space.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes ReadCorpusFile(const std::string& Name) { return ReadFile(GifFolder() + Name); }

// Directory iteration has no defined order, so sorting keeps runs comparable. The iterator throws
// when the folder is missing, so HaveSharedData has to be checked first.
std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    const std::filesystem::path root(GifFolder());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".gif")
            files.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

TLoadResult LoadDocument(platform::TStream& Stream) {
    TLoadResult result;
    result.Document = std::make_unique<gif::TGIFImage>();
    // The handler writes into the local result by reference, so it is removed before returning:
    // the document outlives this call.
    result.Document->OnFormatWarning = [&result](platform::TObject*, std::uint8_t, const std::string& Message) {
        result.Warnings.push_back(Message);
    };
    try {
        result.Document->LoadFromStream(Stream);
        result.Outcome = TOutcome::Loaded;
    } catch (const platform::Exception& e) {
        // The platform's exceptions are caught ahead of std::exception so that they get this
        // outcome; the later handlers leave the default, FailedOtherwise. Since e is a reference,
        // typeid names the class actually thrown.
        result.Outcome = TOutcome::FailedCleanly;
        result.ErrorClass = Demangled(typeid(e));
        result.Error = e.what();
    } catch (const std::exception& e) {
        result.ErrorClass = Demangled(typeid(e));
        result.Error = e.what();
    } catch (...) {
        result.ErrorClass = "an exception that is no std::exception";
    }
    result.Document->OnFormatWarning = nullptr;
    return result;
}

TLoadResult LoadDocument(const Bytes& Data) {
    platform::TReadOnlyMemoryStream stream(Data.data(), static_cast<std::int64_t>(Data.size()));
    return LoadDocument(stream);
}

std::vector<gif::TGIFSubImage*> ImageFrames(gif::TGIFImage& Document) { return NonEmptyFrames(Document); }

std::vector<const gif::TGIFSubImage*> ImageFrames(const gif::TGIFImage& Document) { return NonEmptyFrames(Document); }

TColors ColorsOf(const gif::TGIFColorMap& Table) {
    return TColors(Table.Entries(), Table.Entries() + Table.EntryCount());
}

// Both buffers must hold Count bytes, so callers compare sizes first. A Count of zero gives "".
// Values print as numbers, as in "byte 2: 5 against 7".
std::string FirstDifferentByte(const std::uint8_t* A, const std::uint8_t* B, std::size_t Count) {
    const auto [a, b] = std::mismatch(A, A + Count, B);
    if (a == A + Count)
        return {};
    std::ostringstream text;
    text << "byte " << (a - A) << ": " << int{*a} << " against " << int{*b};
    return text.str();
}

std::string FirstDifference(gif::TGIFImage& A, gif::TGIFImage& B) {
    const gif::TGIFHeader& ha = A.ScreenHeader();
    const gif::TGIFHeader& hb = B.ScreenHeader();
    if (ha.LogicalScreenWidth() != hb.LogicalScreenWidth() || ha.LogicalScreenHeight() != hb.LogicalScreenHeight() ||
        ha.PackedFields() != hb.PackedFields() || ha.BackgroundColorIndex() != hb.BackgroundColorIndex() ||
        ha.PixelAspectRatio() != hb.PixelAspectRatio())
        return "logical screen descriptor";
    if (ColorsOf(A.GlobalColorTable()) != ColorsOf(B.GlobalColorTable()))
        return "global colour table";
    // Equal counts are settled here because the loop uses A's count to index B's frames.
    if (A.Frames().ItemCount() != B.Frames().ItemCount())
        return "frame count " + std::to_string(A.Frames().ItemCount()) + " against " +
               std::to_string(B.Frames().ItemCount());
    for (std::int32_t i = 0; i < A.Frames().ItemCount(); ++i) {
        gif::TGIFSubImage& fa = *A.Frames().FrameAt(i);
        gif::TGIFSubImage& fb = *B.Frames().FrameAt(i);
        const std::string where = "frame " + std::to_string(i) + ": ";
        if (fa.Descriptor() != fb.Descriptor())
            return where + "image descriptor";
        if (ColorsOf(fa.LocalColorTable()) != ColorsOf(fb.LocalColorTable()))
            return where + "local colour table";
        // The byte comparison below reads both buffers to A's size, so the sizes must agree before
        // it.
        if (fa.PixelDataSize() != fb.PixelDataSize())
            return where + "pixel buffer size";
        if (fa.PixelDataSize() > 0) {
            const std::string byte =
                FirstDifferentByte(fa.PixelData(), fb.PixelData(), static_cast<std::size_t>(fa.PixelDataSize()));
            if (!byte.empty())
                return where + "pixels, " + byte;
        }
        if (ExtensionBlocks(fa) != ExtensionBlocks(fb))
            return where + "extension blocks";
    }
    return {};
}

TOneByteStream::TOneByteStream(const std::uint8_t* Data, std::int64_t Size) {
    // Never written through: Write refuses.
    SetPointer(const_cast<std::uint8_t*>(Data), Size);
}

// Capping the request at one byte forces a reader to loop until it has all it needs; a Count of 0
// passes through unchanged.
std::int32_t TOneByteStream::Read(void* Buffer, std::int32_t Count) {
    return TCustomMemoryStream::Read(Buffer, std::min(Count, 1));
}

std::int32_t TOneByteStream::Write(const void*, std::int32_t) { return 0; }

TGiflibDocument GiflibRead(const Bytes& Data) {
    TGiflibDocument document;
    TGiflibSource source{&Data, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GiflibInput, &error);
    if (!file) {
        document.Error = error;
        return document;
    }
    // After a failed read the error and screen size are still reported, but the loop below adds no
    // frames.
    document.Ok = DGifSlurp(file) == GIF_OK;
    document.Error = file->Error;
    document.Width = file->SWidth;
    document.Height = file->SHeight;
    for (int i = 0; document.Ok && i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        TGiflibFrame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        frame.Interlaced = image.ImageDesc.Interlace;
        frame.Colors = GiflibColors(image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap);
        // Widening before the multiplication keeps a large frame's area from overflowing int.
        const std::size_t size = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
        frame.Pixels.assign(image.RasterBits, image.RasterBits + size);
        GraphicsControlBlock control;
        // Without a control block giflib reports an error and control holds nothing usable, so the
        // frame keeps its defaults.
        frame.HasControl = DGifSavedExtensionToGCB(file, i, &control) == GIF_OK;
        if (frame.HasControl) {
            frame.Delay = control.DelayTime;
            frame.Disposal = control.DisposalMode;
            frame.Transparent = control.TransparentColor;
        }
        // giflib keeps the looping block among the extensions of the image it precedes.
        for (int e = 0; i == 0 && e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
            // The length is tested before the name so that the comparison stays inside the block.
            // The count is little-endian: data bytes 1, 5, 0 give 5, and 1, 0, 1 give 256. A
            // stored 0 stays distinct from an absent block, which leaves Loop empty.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::equal(block.Bytes, block.Bytes + 11, "NETSCAPE2.0") && data.ByteCount == 3 && data.Bytes[0] == 1)
                document.Loop = data.Bytes[1] | (data.Bytes[2] << 8);
        }
        document.Frames.push_back(std::move(frame));
    }
    // Closing frees the saved images and colour maps, so everything needed has been copied by now.
    // Its error code goes to the local variable and leaves document.Error as the read set it.
    DGifCloseFile(file, &error);
    return document;
}

}  // namespace corpus
