/*
 * Holds one graphic and picks the class for a load from the data's leading bytes, the file's
 * extension or a clipboard format. A shared registry behind a mutex maps extensions and formats to
 * classes, and lookups run from the newest entry back. Loading creates a graphic, fills it, and
 * hands it to TakeGraphic, which swaps it in, hooks up its events and reports the change; an error
 * before that point leaves the old graphic in place. The free functions at the end use the same
 * registry to convert on saving and to build filter strings.
 */
#include "gifkit/platform/Picture.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "gifkit/Features.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Clipboard.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Metafile.h"
#include "gifkit/platform/RasterImage.h"
#include "gifkit/platform/SysUtils.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif
#if GIFKIT_WITH_JPEG
#include "gifkit/platform/JpegImage.h"
#endif

namespace platform {

namespace {

struct FileFormat {
    std::string extension;  // lower case, no dot
    std::string description;
    const TGraphicClass* graphicClass;
};

struct ClipboardFormat {
    std::uint16_t format;
    const TGraphicClass* graphicClass;
};

// The registry starts with the framework's own classes; the newest
// registration of an extension or format wins.
struct Registry {
    // Guards both lists. It is not recursive, so code holding it must not call ClipboardClass,
    // FileFormatClass or another function that locks it.
    std::mutex mutex;
    // Order matters, as searches run backwards: with JPEG built in and nothing newer registered,
    // GraphicExtension gives jpg for TJpegImage, not jpeg.
    std::vector<FileFormat> files {
        {"bmp", "Bitmaps", &TBitmap::ClassInfo}, {"ico", "Icons", &TIcon::ClassInfo},
#if GIFKIT_WITH_PNG
            {"png", "Portable Network Graphics", &TPngImage::ClassInfo},
#endif
#if GIFKIT_WITH_JPEG
            {"jpeg", "JPEG Images", &TJpegImage::ClassInfo}, {"jpg", "JPEG Images", &TJpegImage::ClassInfo},
#endif
    };
    std::vector<ClipboardFormat> clipboard{{CF_BITMAP, &TBitmap::ClassInfo}};
};

Registry& Formats() {
    // Built on first use, so registering from another file's static initialiser works too.
    static Registry registry;
    return registry;
}

std::string NormalizedExtension(std::string extension) {
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return LowerCase(std::move(extension));
}

// The leading bytes that identify a file, and the extension whose registered
// class reads it.
struct Signature {
    // The length is given in the table because the ico bytes contain zeros, at which a plain C
    // string would end.
    std::string_view bytes;
    const char* extension;
};

// Must not be less than the longest entry below, or that entry could never match.
constexpr std::size_t kLongestSignature = 8;
constexpr Signature kSignatures[] = {
    {{"\x89PNG\r\n\x1a\n", 8}, "png"},
    {{"\xff\xd8\xff", 3}, "jpg"},
    {{"GIF87a", 6}, "gif"},
    {{"GIF89a", 6}, "gif"},
    {{"BM", 2}, "bmp"},
    {{"\0\0\1\0", 4}, "ico"},
};

// The class registered for the format the bytes start with, or null.
const TGraphicClass* SignatureClass(const std::uint8_t* bytes, std::size_t count) {
    // count is the number of bytes really read. Without that test a three-byte stream 0, 0, 1
    // would match ico through the buffer's zero padding. A signature whose extension has no
    // registered class is passed over, as gif is until one is registered.
    for (const Signature& signature : kSignatures)
        if (count >= signature.bytes.size() &&
            std::equal(signature.bytes.begin(), signature.bytes.end(), bytes,
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            if (const TGraphicClass* graphicClass = TPicture::FileFormatClass(signature.extension))
                return graphicClass;
    return nullptr;
}

// Looks at the stream's next bytes without moving it.
const TGraphicClass* PeekSignatureClass(TStream& stream) {
    std::uint8_t bytes[kLongestSignature] = {};
    const std::int64_t start = stream.Position();
    const std::int32_t count = ReadStreamUpTo(stream, bytes, sizeof bytes);
    stream.SetPosition(start);
    return SignatureClass(bytes, static_cast<std::size_t>(std::max(count, 0)));
}

const TGraphicClass* ClipboardClass(std::uint16_t format) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.clipboard.rbegin(); it != registry.clipboard.rend(); ++it)
        if (it->format == format)
            return it->graphicClass;
    return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed(TObject*) {
    if (OnChange)
        OnChange(this);
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> Graphic) {
    // The new graphic is complete before the old one goes.
    std::unique_ptr<TGraphic> old = std::move(FGraphic);
    FGraphic = std::move(Graphic);
    if (FGraphic) {
        // The handlers capture this, so the picture must stay at its address while it holds the
        // graphic. OnProgress is tested at each call, so the picture's handler may be set later.
        FGraphic->OnChange = [this](TObject* sender) { Changed(sender); };
        FGraphic->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                      const TRect& r, const std::string& msg) {
            if (OnProgress)
                OnProgress(sender, stage, percent, redraw, r, msg);
        };
    }
    // Destroyed once FGraphic holds the new graphic and before Changed, so handlers see just the
    // new one.
    old.reset();
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
    if (Value == FGraphic.get() && Value != nullptr)
        return;
    if (Value == nullptr) {
        TakeGraphic(nullptr);
        return;
    }
    // Value stays with the caller; the picture keeps a copy of the same class. The copy is
    // finished before the swap, so a failing Assign leaves the picture unchanged.
    std::unique_ptr<TGraphic> copy = Value->GraphicClass().Create();
    copy->Assign(Value);
    TakeGraphic(std::move(copy));
}

// Calling this can change the picture: a graphic of another class is discarded, an empty bitmap
// takes its place and Changed fires. The reference lasts until the graphic is replaced.
TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get()))
        return *bitmap;
    TakeGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*FGraphic);
}

void TPicture::LoadFromFile(const std::string& FileName) {
    TMemoryStream stream;
    stream.LoadFromFile(FileName);
    const std::string extension = NormalizedExtension(ExtractFileExt(FileName));
    // Content goes before the name: PNG data in photo.bmp is read by the class registered for png.
    // The extension decides when no signature leads to a class.
    const TGraphicClass* graphicClass = PeekSignatureClass(stream);
    if (graphicClass == nullptr)
        graphicClass = FileFormatClass(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format(messages::SUnknownExtension, extension.c_str()), ekUnsupported, FileName);
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    NamingFile(FileName, [&] { graphic->LoadFromStream(stream); });
    TakeGraphic(std::move(graphic));
}

void TPicture::LoadFromStream(TStream& Stream) {
    const TGraphicClass* graphicClass = PeekSignatureClass(Stream);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(messages::SUnknownPictureFormat, ekUnsupported);
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->LoadFromStream(Stream);
    TakeGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& FileName) {
    if (FGraphic)
        FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) {
    const TGraphicClass* graphicClass = ClipboardClass(AFormat);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(messages::SUnknownClipboardFormat);
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->LoadFromClipboardFormat(AFormat, AData, APalette);
    TakeGraphic(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    if (FGraphic)
        FGraphic->SaveToClipboardFormat(AFormat, AData, APalette);
}

void TPicture::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        SetGraphic(nullptr);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::AssignTo(TPersistent* Dest) {
    if (FGraphic && dynamic_cast<TGraphic*>(Dest) != nullptr) {
        Dest->Assign(FGraphic.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    // Appended without replacing: an older entry for the extension is hidden, and found again if
    // this one is unregistered. The class pointer is stored as is and must stay valid while
    // registered.
    registry.files.push_back({NormalizedExtension(Extension), Description, GraphicClass});
}

void TPicture::RegisterClipboardFormat(std::uint16_t AFormat, const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    registry.clipboard.push_back({AFormat, GraphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    // Descendants go along with the class itself.
    std::erase_if(registry.files, [&](const FileFormat& f) { return f.graphicClass->InheritsFrom(GraphicClass); });
    std::erase_if(registry.clipboard,
                  [&](const ClipboardFormat& f) { return f.graphicClass->InheritsFrom(GraphicClass); });
}

bool TPicture::SupportsClipboardFormat(std::uint16_t AFormat) { return ClipboardClass(AFormat) != nullptr; }

const TGraphicClass* TPicture::FileFormatClass(const std::string& Extension) {
    const std::string wanted = NormalizedExtension(Extension);
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.files.rbegin(); it != registry.files.rend(); ++it)
        if (it->extension == wanted)
            return it->graphicClass;
    return nullptr;
}

void SaveGraphicAs(TGraphic& Graphic, const std::string& FileName) {
    const TGraphicClass* target = TPicture::FileFormatClass(ExtractFileExt(FileName));
    // With an unknown extension, or one the graphic's class already serves, no conversion is made.
    if (target == nullptr || Graphic.GraphicClass().InheritsFrom(target)) {
        Graphic.SaveToFile(FileName);
        return;
    }
    // A TBitmap saved as a.jpg lands here when JPEG is built in: a new TJpegImage takes its pixels
    // and writes them at the default quality of 90.
    std::unique_ptr<TGraphic> converted = target->Create();
    converted->Assign(&Graphic);
    converted->SaveToFile(FileName);
}

std::string GraphicExtension(const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.files.rbegin(); it != registry.files.rend(); ++it)
        if (it->graphicClass->InheritsFrom(GraphicClass))
            return it->extension;
    return {};
}

// For TJpegImage with just the built-in entries this gives JPEG Images (*.jpg)|*.jpg|JPEG Images
// (*.jpeg)|*.jpeg.
std::string GraphicFilter(const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    std::string filter;
    for (auto it = registry.files.rbegin(); it != registry.files.rend(); ++it) {
        if (!it->graphicClass->InheritsFrom(GraphicClass))
            continue;
        if (!filter.empty())
            filter += '|';
        filter += it->description + " (*." + it->extension + ")|*." + it->extension;
    }
    return filter;
}

}  // namespace platform
