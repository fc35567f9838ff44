#pragma once

#include "gifkit/Export.h"

// GIF colour tables: up to 256 red-green-blue entries. Every document has a
// global table (held by its header) and every frame a local one; either may
// be empty.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gifkit/gif/Forward.h"
#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

struct TGIFColorTriple {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TGIFColorTriple&, const TGIFColorTriple&) = default;
};

// One entry of the usage histogram of SortByUsage.
struct TColorUsage {
    std::int32_t UseCount = 0;
    std::int32_t OldIndex = 0;
};

inline constexpr std::int32_t kMaxColors = 256;
using TColorUsageTable = std::array<TColorUsage, kMaxColors>;
using TColorIndexMap = std::array<std::uint8_t, kMaxColors>;

class TGIFColorMap : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TGIFColorMap)
    TGIFColorMap() = default;
    ~TGIFColorMap() override = default;

    // From another colour table (either kind): entries, capacity and the
    // sorted flag.
    void Assign(TPersistent* Source) override;

    virtual void ReportWarning(std::uint8_t Severity, const std::string& Message) = 0;
    // Adds to Usage[p].UseCount for every pixel p of the frames using this table.
    virtual void CountUsage(TColorUsageTable& Usage) = 0;
    // Rewrites the pixels (and transparent indices) of those frames.
    virtual void RemapPixels(const TColorIndexMap& Map) = 0;
    // Sorts by usage when there is something to sort; answers whether it did.
    virtual bool OptimizeEntries() = 0;
    // Tells the owner that the entries changed (its cached palette is stale).
    virtual void EntriesChanged() = 0;

    std::int32_t EntryCount() const { return FEntryCount; }
    std::int32_t EntryCapacity() const { return FEntryCapacity; }
    bool UsageSorted() const { return FUsageSorted; }
    const TGIFColorTriple* Entries() const { return FEntries.get(); }
    // The stored triple; Index must lie below EntryCount.
    const TGIFColorTriple& Entry(std::int32_t Index) const { return FEntries[static_cast<std::size_t>(Index)]; }

    // Empties the table without notifying the owner.
    void ResetEntries();
    // Grows the storage to hold N entries: 16, else a multiple of 32, at most 256.
    void Reserve(std::int32_t N);
    // 0 when empty, else the least n >= 1 with 2^n >= EntryCount.
    std::int32_t ColorDepth() const;

    static TGIFColorTriple SplitColor(TColor Color);
    static TColor JoinColor(const TGIFColorTriple& Triple);

    // The index of an equal entry or -1: the first one when the table is
    // sorted by usage, else the last one.
    std::int32_t FindColor(TColor Color) const;
    std::int32_t AppendColor(TColor Color);
    std::int32_t FindOrAppendColor(TColor Color);
    void RemoveEntry(std::int32_t Index);
    // Swaps two entries, the pixels and transparent indices that name them
    // with them; the pictures stay as they were.
    void SwapEntries(std::int32_t A, std::int32_t B);
    // Swaps every entry's red and blue: a table collected from blue-green-red
    // pixel bytes becomes red-green-blue.
    void SwapRedBlue();
    // A bad index warns and answers entry 0 (an empty table raises).
    TColor EntryColor(std::int32_t Index);

    void LoadFromPalette(HPALETTE Palette);
    void LoadFromRGBQuads(const TRGBQuad* Table, std::int32_t Count);
    void LoadFromDIBSection(HDC DC);
    // A new palette the caller owns, or 0 for an empty table.
    HPALETTE CreateLogicalPalette() const;

    // The entries, padded with black to 2^ColorDepth; nothing when empty.
    void WriteTable(TStream& Stream) const;
    void ReadTable(TStream& Stream, std::int32_t Count);

protected:
    // Orders the entries by falling use and remaps the pixels; answers
    // whether the table was sorted.
    bool SortByUsage();

private:
    std::unique_ptr<TGIFColorTriple[]> FEntries;
    std::int32_t FEntryCount = 0;
    std::int32_t FEntryCapacity = 0;
    bool FUsageSorted = false;
};

class TGIFGlobalColorMap final : public TGIFColorMap {
public:
    PLATFORM_CLASS_NAME(TGIFGlobalColorMap)
    explicit TGIFGlobalColorMap(TGIFHeader* OwnerHeader) : FOwnerHeader(OwnerHeader) {}
    ~TGIFGlobalColorMap() override;

    TGIFHeader* OwnerHeader() const { return FOwnerHeader; }

    void ReportWarning(std::uint8_t Severity, const std::string& Message) override;
    void CountUsage(TColorUsageTable& Usage) override;
    void RemapPixels(const TColorIndexMap& Map) override;
    bool OptimizeEntries() override;
    void EntriesChanged() override;

private:
    TGIFImage* Document() const;
    TGIFHeader* FOwnerHeader;
};

class TGIFLocalColorMap final : public TGIFColorMap {
public:
    PLATFORM_CLASS_NAME(TGIFLocalColorMap)
    explicit TGIFLocalColorMap(TGIFSubImage* OwnerFrame) : FOwnerFrame(OwnerFrame) {}
    ~TGIFLocalColorMap() override;

    TGIFSubImage* OwnerFrame() const { return FOwnerFrame; }

    void ReportWarning(std::uint8_t Severity, const std::string& Message) override;
    void CountUsage(TColorUsageTable& Usage) override;
    void RemapPixels(const TColorIndexMap& Map) override;
    bool OptimizeEntries() override;
    void EntriesChanged() override;

private:
    TGIFSubImage* FOwnerFrame;
};

}  // namespace gif

GIFKIT_PUBLIC_END
