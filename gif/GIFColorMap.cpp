/*
 * Stores a colour table in a growing array and keeps the pixels that point into it in step when
 * entries are reordered. The shared code does the work on the entries and calls CountUsage,
 * RemapPixels, ReportWarning and EntriesChanged for what depends on the owner. The global table
 * answers these for the document's frames that use it, the local table for its one frame.
 * EntriesChanged drops the palette held by the owner, which would no longer match the entries.
 */
#include "gifkit/gif/GIFColorMap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/BitCounts.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace gif {

namespace {

constexpr std::int32_t kFirstCapacity = 16;
constexpr std::int32_t kCapacityStep = 32;

// The quicksort whose handling of equal counts is part of the output: the
// order of entries that are used equally often decides their new indices.
void SortUsage(TColorUsageTable& Usage, std::int32_t L, std::int32_t R) {
    // Sorts by falling count: each pass splits the range around a pivot, recurses into the left
    // part and goes on with the right. Counts 1, 5, 3 become 5, 1, 3 in the first pass and 5, 3, 1
    // in the second.
    std::int32_t i = 0;
    do {
        i = L;
        std::int32_t j = R;
        // Copied by value, because the swaps may move the entry it came from.
        const std::int32_t pivot = Usage[static_cast<std::size_t>((L + R) / 2)].UseCount;
        do {
            // Both scans stop at a count equal to the pivot, so equal entries are swapped as well:
            // two entries used equally often trade places. Loosening either comparison would
            // change the order and could run a scan out of the range.
            while (Usage[static_cast<std::size_t>(i)].UseCount > pivot)
                ++i;
            while (Usage[static_cast<std::size_t>(j)].UseCount < pivot)
                --j;
            if (i <= j) {
                std::swap(Usage[static_cast<std::size_t>(i)], Usage[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j)
            SortUsage(Usage, L, j);
        L = i;
    } while (i < R);
}

// Adds to the counts already in Usage, so calls for several frames sum up. Pixels beyond the table
// name no entry and are not counted.
void CountFramePixels(const TGIFSubImage& Frame, std::int32_t EntryCount, TColorUsageTable& Usage) {
    const std::uint8_t* pixels = Frame.PixelData();
    if (!pixels)
        return;
    const std::int32_t size = Frame.PixelDataSize();
    for (std::int32_t i = 0; i < size; ++i)
        if (pixels[i] < EntryCount)
            ++Usage[pixels[i]].UseCount;
}

// Each pixel is looked up once by its old value, so a map that swaps two indices works in place.
// Pixels beyond the table keep their value.
void RemapFramePixels(TGIFSubImage& Frame, std::int32_t EntryCount, const TColorIndexMap& Map) {
    if (std::uint8_t* pixels = Frame.PixelData()) {
        const std::int32_t size = Frame.PixelDataSize();
        for (std::int32_t i = 0; i < size; ++i)
            if (pixels[i] < EntryCount)
                pixels[i] = Map[pixels[i]];
    }
    // A transparent index beyond the table, as some encoders write it, names
    // no entry: it keeps its value, as the pixels beyond the table do.
    if (TGIFGraphicControlExtension* control = Frame.ControlExtension();
        control && Frame.IsTransparent() && control->TransparentColorIndex() < EntryCount)
        control->SetTransparentColorIndex(Map[control->TransparentColorIndex()]);
}

}  // namespace

// ---------------------------------------------------------------- storage

void TGIFColorMap::ResetEntries() {
    FEntries.reset();
    FEntryCount = 0;
    FEntryCapacity = 0;
    FUsageSorted = false;
}

void TGIFColorMap::Reserve(std::int32_t N) {
    // A request equal to the capacity still allocates again; the entries are carried over.
    if (N < FEntryCapacity)
        return;
    // Ten entries get room for 16, 17 get 32 and 33 get 64, up to kMaxColors. Callers must not ask
    // for more than that, since the capacity is cut without an error.
    std::int32_t capacity =
        N <= kFirstCapacity ? kFirstCapacity : (N + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    capacity = std::min(capacity, kMaxColors);
    auto entries = std::make_unique<TGIFColorTriple[]>(static_cast<std::size_t>(capacity));
    std::copy_n(FEntries.get(), FEntryCount, entries.get());
    FEntries = std::move(entries);
    FEntryCapacity = capacity;
}

std::int32_t TGIFColorMap::ColorDepth() const { return BitsForColors(FEntryCount); }

// Red is the lowest byte: 0x332211 splits into red 0x11, green 0x22 and blue 0x33. The top byte is
// dropped.
TGIFColorTriple TGIFColorMap::SplitColor(TColor Color) {
    const auto value = static_cast<std::uint32_t>(Color);
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16)};
}

TColor TGIFColorMap::JoinColor(const TGIFColorTriple& Triple) {
    return static_cast<TColor>(Triple.Red | (Triple.Green << 8) | (Triple.Blue << 16));
}

// ---------------------------------------------------------------- colours

std::int32_t TGIFColorMap::FindColor(TColor Color) const {
    const TGIFColorTriple wanted = SplitColor(Color);
    // A table sorted by usage has its most used colours in front, so the search starts there;
    // otherwise it starts with the entry added last. With duplicates this decides the answer: the
    // lowest index in a sorted table, the highest in another.
    if (FUsageSorted) {
        for (std::int32_t i = 0; i < FEntryCount; ++i)
            if (FEntries[static_cast<std::size_t>(i)] == wanted)
                return i;
    } else {
        for (std::int32_t i = FEntryCount - 1; i >= 0; --i)
            if (FEntries[static_cast<std::size_t>(i)] == wanted)
                return i;
    }
    return -1;
}

std::int32_t TGIFColorMap::AppendColor(TColor Color) {
    // Tested before any change, so a full table is left as it was.
    if (FEntryCount >= kMaxColors)
        RaiseGIFError(errors::STooManyColors);
    if (FEntryCount >= FEntryCapacity)
        Reserve(FEntryCount + 1);
    const std::int32_t index = FEntryCount;
    FEntries[static_cast<std::size_t>(index)] = SplitColor(Color);
    ++FEntryCount;
    // The new entry stands last whatever its use, which ends the order by usage.
    FUsageSorted = false;
    EntriesChanged();
    return index;
}

// A colour already present is found even in a full table, where appending would raise an error.
std::int32_t TGIFColorMap::FindOrAppendColor(TColor Color) {
    const std::int32_t index = FindColor(Color);
    return index >= 0 ? index : AppendColor(Color);
}

// Indices and their order stay the same, so the pixels need no remapping and FUsageSorted still
// holds.
void TGIFColorMap::SwapRedBlue() {
    for (std::int32_t i = 0; i < FEntryCount; ++i)
        std::swap(FEntries[static_cast<std::size_t>(i)].Red, FEntries[static_cast<std::size_t>(i)].Blue);
    if (FEntryCount > 0)
        EntriesChanged();
}

// Works on the table alone and does not renumber pixels, unlike SwapEntries: after entry 1 is
// removed, the former entry 2 is entry 1.
void TGIFColorMap::RemoveEntry(std::int32_t Index) {
    if (Index < 0 || Index >= FEntryCount)
        RaiseGIFError(errors::SBadColorIndex);
    --FEntryCount;
    // The count is already lowered, so FEntryCount + 1 is the old end. Removing entry 1 of 5 moves
    // entries 2 to 4 down to 1 to 3.
    std::copy(FEntries.get() + Index + 1, FEntries.get() + FEntryCount + 1, FEntries.get() + Index);
    FUsageSorted = false;
    EntriesChanged();
}

// Exchanges the two entries and the pixels that use them, so the picture looks the same
// afterwards.
void TGIFColorMap::SwapEntries(std::int32_t A, std::int32_t B) {
    if (A < 0 || A >= FEntryCount || B < 0 || B >= FEntryCount)
        RaiseGIFError(errors::SBadColorIndex);
    if (A == B)
        return;
    // Starts as the identity, so that indices other than A and B map to themselves.
    TColorIndexMap map;
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint8_t>(i);
    map[static_cast<std::size_t>(A)] = static_cast<std::uint8_t>(B);
    map[static_cast<std::size_t>(B)] = static_cast<std::uint8_t>(A);
    RemapPixels(map);
    std::swap(FEntries[static_cast<std::size_t>(A)], FEntries[static_cast<std::size_t>(B)]);
    FUsageSorted = false;
    EntriesChanged();
}

// A bad index gives a warning and the colour of entry 0; with an empty table there is no entry to
// fall back on, and it raises an error.
TColor TGIFColorMap::EntryColor(std::int32_t Index) {
    if (Index < 0 || Index >= FEntryCount) {
        ReportWarning(1, errors::SBadColorIndex);
        if (FEntryCount == 0)
            RaiseGIFError(errors::SColorTableEmpty);
        Index = 0;
    }
    return JoinColor(FEntries[static_cast<std::size_t>(Index)]);
}

// ---------------------------------------------------------------- conversions

void TGIFColorMap::LoadFromPalette(HPALETTE Palette) {
    ResetEntries();
    TPaletteEntry entries[kMaxColors];
    const auto count = static_cast<std::int32_t>(GetPaletteEntries(Palette, 0, kMaxColors, entries));
    if (count <= 0)
        return;
    Reserve(count);
    for (std::int32_t i = 0; i < count; ++i)
        FEntries[static_cast<std::size_t>(i)] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    FEntryCount = count;
    EntriesChanged();
}

void TGIFColorMap::LoadFromRGBQuads(const TRGBQuad* Table, std::int32_t Count) {
    ResetEntries();
    if (Count <= 0)
        return;
    // Entries past kMaxColors are ignored.
    Count = std::min(Count, kMaxColors);
    Reserve(Count);
    for (std::int32_t i = 0; i < Count; ++i)
        FEntries[static_cast<std::size_t>(i)] = {Table[i].rgbRed, Table[i].rgbGreen, Table[i].rgbBlue};
    FEntryCount = Count;
    EntriesChanged();
}

void TGIFColorMap::LoadFromDIBSection(HDC DC) {
    ResetEntries();
    std::vector<TRGBQuad> quads(kMaxColors);
    const auto count = static_cast<std::int32_t>(GetDIBColorTable(DC, 0, kMaxColors, quads.data()));
    LoadFromRGBQuads(quads.data(), count);
    // LoadFromRGBQuads returns early on a count of 0 without announcing the change; this call
    // covers that case.
    EntriesChanged();
}

HPALETTE TGIFColorMap::CreateLogicalPalette() const {
    // An empty table has no palette; callers must expect a null handle.
    if (FEntryCount == 0)
        return nullptr;
    TMaxLogPalette palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = static_cast<std::uint16_t>(FEntryCount);
    for (std::int32_t i = 0; i < FEntryCount; ++i) {
        const TGIFColorTriple& entry = FEntries[static_cast<std::size_t>(i)];
        // The flag asks for an entry of its own in the system palette instead of a match with an
        // existing colour.
        palette.palPalEntry[i] = {entry.Red, entry.Green, entry.Blue, PC_NOCOLLAPSE};
    }
    return CreatePalette(palette);
}

// ---------------------------------------------------------------- stream

void TGIFColorMap::WriteTable(TStream& Stream) const {
    if (FEntryCount == 0)
        return;
    // A GIF colour table has a power of two of entries, so the rest is filled with black: five
    // entries at a depth of 3 are written as eight, 24 bytes.
    const std::int32_t written = std::int32_t{1} << ColorDepth();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(written) * 3, 0);
    for (std::int32_t i = 0; i < FEntryCount; ++i) {
        const TGIFColorTriple& entry = FEntries[static_cast<std::size_t>(i)];
        bytes[static_cast<std::size_t>(i) * 3] = entry.Red;
        bytes[static_cast<std::size_t>(i) * 3 + 1] = entry.Green;
        bytes[static_cast<std::size_t>(i) * 3 + 2] = entry.Blue;
    }
    Stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

void TGIFColorMap::ReadTable(TStream& Stream, std::int32_t Count) {
    ResetEntries();
    Count = std::clamp(Count, 0, kMaxColors);
    Reserve(Count);
    std::uint8_t bytes[kMaxColors * 3];
    // The count is set only after the read, so if this throws the table stays empty.
    ReadExact(Stream, bytes, Count * 3);
    for (std::int32_t i = 0; i < Count; ++i)
        FEntries[static_cast<std::size_t>(i)] = {bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]};
    FEntryCount = Count;
}

void TGIFColorMap::Assign(TPersistent* Source) {
    auto* source = dynamic_cast<TGIFColorMap*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    // Resetting first would destroy the entries about to be copied.
    if (source == this)
        return;
    ResetEntries();
    FEntryCapacity = source->FEntryCapacity;
    FEntryCount = source->FEntryCount;
    // The entries keep their order, so the source's sorted state holds for the copy as well.
    FUsageSorted = source->FUsageSorted;
    if (FEntryCapacity > 0) {
        FEntries = std::make_unique<TGIFColorTriple[]>(static_cast<std::size_t>(FEntryCapacity));
        std::copy_n(source->FEntries.get(), FEntryCount, FEntries.get());
    }
    EntriesChanged();
}

// ---------------------------------------------------------------- usage sort

bool TGIFColorMap::SortByUsage() {
    if (FEntryCount <= 1)
        return false;
    FUsageSorted = true;
    TColorUsageTable usage{};
    // Each record carries its old index, since sorting moves the records and the map is built from
    // where they came from.
    for (std::int32_t i = 0; i < FEntryCount; ++i)
        usage[static_cast<std::size_t>(i)] = {0, i};
    CountUsage(usage);
    SortUsage(usage, 0, FEntryCount - 1);

    bool unchanged = true;
    for (std::int32_t i = 0; i < FEntryCount && unchanged; ++i)
        unchanged = usage[static_cast<std::size_t>(i)].OldIndex == i;
    if (unchanged)
        return true;

    TColorIndexMap map;
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::uint8_t>(i);
    // Turns the sorted list into a map from old to new index. Counts 3, 0, 9 sort to old indices
    // 2, 0, 1, so pixels with 2 become 0, those with 0 become 1, and 1 maps to 2.
    for (std::int32_t i = 0; i < FEntryCount; ++i)
        map[static_cast<std::size_t>(usage[static_cast<std::size_t>(i)].OldIndex)] = static_cast<std::uint8_t>(i);
    // Has to run before the table is cut below: the remapping skips pixels at or beyond the entry
    // count, and in the example the pixels with 2 would be missed.
    RemapPixels(map);

    // The entries are rewritten in place, so a copy keeps those not yet moved from being
    // overwritten.
    const std::vector<TGIFColorTriple> old(FEntries.get(), FEntries.get() + FEntryCount);
    for (std::int32_t i = 0; i < FEntryCount; ++i)
        FEntries[map[static_cast<std::size_t>(i)]] = old[static_cast<std::size_t>(i)];
    // Counts fall along the list, so the first zero marks the start of the unused entries, which
    // are cut off. If the very first is zero, the table ends up empty.
    for (std::int32_t i = 0; i < FEntryCount; ++i)
        if (usage[static_cast<std::size_t>(i)].UseCount == 0) {
            FEntryCount = i;
            break;
        }
    EntriesChanged();
    return true;
}

// ---------------------------------------------------------------- global table

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
    // Done in this destructor because by the time the base class is destroyed, a call to
    // EntriesChanged would no longer reach this class.
    ResetEntries();
    EntriesChanged();
}

// Null while the table has no header or the header no document; the methods below then do nothing.
TGIFImage* TGIFGlobalColorMap::Document() const { return FOwnerHeader ? FOwnerHeader->OwnerImage() : nullptr; }

void TGIFGlobalColorMap::ReportWarning(std::uint8_t Severity, const std::string& Message) {
    if (TGIFImage* document = Document())
        document->ReportWarning(this, Severity, Message);
}

void TGIFGlobalColorMap::CountUsage(TColorUsageTable& Usage) {
    if (TGIFImage* document = Document())
        for (std::int32_t i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage* frame = document->Frames().FrameAt(i);
            // Compares addresses, so a frame showing its own local table is left out even if the
            // colours are equal.
            if (&frame->EffectiveColorTable() == this)
                CountFramePixels(*frame, EntryCount(), Usage);
        }
}

void TGIFGlobalColorMap::RemapPixels(const TColorIndexMap& Map) {
    if (TGIFImage* document = Document())
        for (std::int32_t i = 0; i < document->Frames().ItemCount(); ++i) {
            TGIFSubImage* frame = document->Frames().FrameAt(i);
            // Must pick the same frames as CountUsage; renumbering others would change their
            // colours.
            if (&frame->EffectiveColorTable() == this)
                RemapFramePixels(*frame, EntryCount(), Map);
        }
}

bool TGIFGlobalColorMap::OptimizeEntries() {
    TGIFImage* document = Document();
    // Without frames no entry has a use, and sorting could cut the whole table away.
    if (!document || document->Frames().ItemCount() == 0)
        return false;
    return SortByUsage();
}

void TGIFGlobalColorMap::EntriesChanged() {
    if (TGIFImage* document = Document())
        document->SetPalette(nullptr);
}

// ---------------------------------------------------------------- local table

TGIFLocalColorMap::~TGIFLocalColorMap() {
    ResetEntries();
    EntriesChanged();
}

void TGIFLocalColorMap::ReportWarning(std::uint8_t Severity, const std::string& Message) {
    // Without an owner frame or a document there is nobody to tell, and the warning is dropped.
    if (FOwnerFrame && FOwnerFrame->OwnerImage())
        FOwnerFrame->OwnerImage()->ReportWarning(this, Severity, Message);
}

void TGIFLocalColorMap::CountUsage(TColorUsageTable& Usage) {
    // One frame uses this table, so the counts are that frame's alone.
    if (FOwnerFrame)
        CountFramePixels(*FOwnerFrame, EntryCount(), Usage);
}

void TGIFLocalColorMap::RemapPixels(const TColorIndexMap& Map) {
    if (FOwnerFrame)
        RemapFramePixels(*FOwnerFrame, EntryCount(), Map);
}

bool TGIFLocalColorMap::OptimizeEntries() { return SortByUsage(); }

void TGIFLocalColorMap::EntriesChanged() {
    // The palette belongs to the frame here, not to the document as for the global table.
    if (FOwnerFrame)
        FOwnerFrame->SetFramePalette(nullptr);
}

}  // namespace gif
