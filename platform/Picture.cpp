#include "gifkit/platform/Picture.h"

#include <mutex>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Clipboard.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Metafile.h"
#include "gifkit/platform/SysUtils.h"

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
    std::mutex mutex;
    std::vector<FileFormat> files{{"bmp", "Bitmaps", &TBitmap::ClassInfo}, {"ico", "Icons", &TIcon::ClassInfo}};
    std::vector<ClipboardFormat> clipboard{{CF_BITMAP, &TBitmap::ClassInfo}};
};

Registry& Formats() {
    static Registry registry;
    return registry;
}

std::string NormalizedExtension(std::string extension) {
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return LowerCase(std::move(extension));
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
        FGraphic->OnChange = [this](TObject* sender) { Changed(sender); };
        FGraphic->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                      const TRect& r, const std::string& msg) {
            if (OnProgress)
                OnProgress(sender, stage, percent, redraw, r, msg);
        };
    }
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
    std::unique_ptr<TGraphic> copy = Value->GraphicClass().Create();
    copy->Assign(Value);
    TakeGraphic(std::move(copy));
}

TBitmap& TPicture::Bitmap() {
    if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get()))
        return *bitmap;
    TakeGraphic(std::make_unique<TBitmap>());
    return static_cast<TBitmap&>(*FGraphic);
}

void TPicture::LoadFromFile(const std::string& FileName) {
    const std::string extension = NormalizedExtension(ExtractFileExt(FileName));
    const TGraphicClass* graphicClass = FileFormatClass(extension);
    if (graphicClass == nullptr)
        throw EInvalidGraphic(Format(messages::SUnknownExtension, extension.c_str()));
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->LoadFromFile(FileName);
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

std::string GraphicExtension(const TGraphicClass* GraphicClass) {
    auto& registry = Formats();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.files.rbegin(); it != registry.files.rend(); ++it)
        if (it->graphicClass->InheritsFrom(GraphicClass))
            return it->extension;
    return {};
}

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
