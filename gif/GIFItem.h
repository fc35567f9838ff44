#pragma once

#include "gifkit/Export.h"

// The two base classes of a document's parts: TGIFItem (anything with a
// stream form: header, frame, extension, trailer) and TGIFList (an owning
// list of items: the frame list and a frame's extension list).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/gif/Forward.h"
#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Bytes that introduce the blocks of the stream.
inline constexpr std::uint8_t bsExtensionIntroducer = 0x21;
inline constexpr std::uint8_t bsImageSeparator = 0x2C;
inline constexpr std::uint8_t bsTrailer = 0x3B;

enum TGIFVersionKind : std::uint8_t { gvUnknown = 0, gv87a = 1, gv89a = 2 };

class TGIFItem : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TGIFItem)
    explicit TGIFItem(TGIFImage* Owner) : FOwnerImage(Owner) {}

    TGIFImage* OwnerImage() const { return FOwnerImage; }

    // The version of the format this item needs when written.
    virtual TGIFVersionKind RequiredVersion() const { return gv87a; }
    // Passes a warning to the owning document with this item as sender.
    virtual void ReportWarning(std::uint8_t Severity, const std::string& Message);
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    void WriteToFile(const std::string& FileName);
    // Others may read the file meanwhile, but not write it.
    void ReadFromFile(const std::string& FileName);

private:
    TGIFImage* FOwnerImage;
};

class TGIFList : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TGIFList)
    explicit TGIFList(TGIFImage* Owner) : FOwnerImage(Owner) {}
    ~TGIFList() override;

    TGIFImage* OwnerImage() const { return FOwnerImage; }

    virtual void ReportWarning(std::uint8_t Severity, const std::string& Message);
    // Each item's SaveToStream, in list order.
    virtual void SaveToStream(TStream& Stream);
    // Reads new items belonging to Parent.
    virtual void LoadFromStream(TStream& Stream, TObject* Parent) = 0;

    // Raises the platform's list index error for a bad index.
    TGIFItem* ItemAt(std::int32_t Index) const;
    std::int32_t ItemCount() const { return static_cast<std::int32_t>(FItems.size()); }
    // The list owns the item from now on; answers its index.
    std::int32_t Append(std::unique_ptr<TGIFItem> Item);
    void FreeAt(std::int32_t Index);
    // Frees every item that Predicate picks, in one pass however many
    // there are; the rest keep their order. Answers how many went.
    std::int32_t FreeIf(const std::function<bool(const TGIFItem&)>& Predicate);
    // Frees item 0 until the list is empty, so that an item being destroyed
    // still sees the ones after it.
    void FreeAll();
    // Gives the item back to the caller without freeing it; answers its
    // former index, or -1 (and an empty pointer) when it is not listed.
    std::unique_ptr<TGIFItem> Detach(TGIFItem* Item, std::int32_t* FormerIndex = nullptr);
    std::int32_t IndexOf(const TGIFItem* Item) const;

private:
    TGIFImage* FOwnerImage;
    // A deque, so that freeing from the front (FreeAll) costs the same per
    // item however long the list is.
    std::deque<std::unique_ptr<TGIFItem>> FItems;
};

}  // namespace gif

GIFKIT_PUBLIC_END
