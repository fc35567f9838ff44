/*
 * Carries warnings from a document's items and lists to the owning image, and keeps the ordered
 * list that owns those items. Items enter by Append and leave either destroyed, through FreeAt,
 * FreeIf or FreeAll, or alive through Detach. Removal takes an entry out of the deque before its
 * destructor runs. CountListWork is told the entries moved or compared.
 */
#include "gifkit/gif/GIFItem.h"

#include "gifkit/gif/GIFImage.h"

#include <algorithm>

#include "gifkit/gif/base/WorkCount.h"

namespace gif {

// Without an owner image the warning is dropped silently.
void TGIFItem::ReportWarning(std::uint8_t Severity, const std::string& Message) {
    if (FOwnerImage)
        FOwnerImage->ReportWarning(this, Severity, Message);
}

void TGIFItem::WriteToFile(const std::string& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

void TGIFItem::ReadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

TGIFList::~TGIFList() { FreeAll(); }

void TGIFList::ReportWarning(std::uint8_t Severity, const std::string& Message) {
    if (FOwnerImage)
        FOwnerImage->ReportWarning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream& Stream) {
    for (const auto& item : FItems)
        item->SaveToStream(Stream);
}

TGIFItem* TGIFList::ItemAt(std::int32_t Index) const {
    if (Index < 0 || Index >= ItemCount())
        platform::RaiseListIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

// The list takes ownership. Item must not be null, since saving and FreeIf dereference every
// entry.
std::int32_t TGIFList::Append(std::unique_ptr<TGIFItem> Item) {
    FItems.push_back(std::move(Item));
    return ItemCount() - 1;
}

void TGIFList::FreeAt(std::int32_t Index) {
    // Called only for its range check, before anything is changed.
    ItemAt(Index);
    // Out of the list before it dies, so that its destructor finds a
    // consistent list.
    // The deque moves the shorter side.
    CountListWork(std::min(Index, ItemCount() - 1 - Index));
    std::unique_ptr<TGIFItem> item = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    item.reset();
}

// While the predicate runs, entries already visited are null in FItems, so it must judge by its
// argument alone. With A, B, C, D and B, D matching, A, C stay in order, then D dies before B.
std::int32_t TGIFList::FreeIf(const std::function<bool(const TGIFItem&)>& Predicate) {
    CountListWork(ItemCount());
    std::deque<std::unique_ptr<TGIFItem>> kept;
    std::vector<std::unique_ptr<TGIFItem>> freed;
    for (auto& item : FItems) {
        if (Predicate(*item))
            freed.push_back(std::move(item));
        else
            kept.push_back(std::move(item));
    }
    // Out of the list before they die, as with FreeAt; the last first.
    FItems = std::move(kept);
    const auto count = static_cast<std::int32_t>(freed.size());
    // Popped one by one because a vector's own destructor promises no order.
    while (!freed.empty())
        freed.pop_back();
    return count;
}

void TGIFList::FreeAll() {
    // Taking the front each time moves no other entry.
    while (!FItems.empty())
        FreeAt(0);
}

// Ownership passes to the caller. For an item not in the list, FormerIndex receives -1 and the
// result is null.
std::unique_ptr<TGIFItem> TGIFList::Detach(TGIFItem* Item, std::int32_t* FormerIndex) {
    const std::int32_t index = IndexOf(Item);
    if (FormerIndex)
        *FormerIndex = index;
    if (index < 0)
        return nullptr;
    // Index 7 of 10 counts min(7, 2) = 2 moves.
    CountListWork(std::min(index, ItemCount() - 1 - index));
    std::unique_ptr<TGIFItem> item = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    return item;
}

std::int32_t TGIFList::IndexOf(const TGIFItem* Item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Item) {
            CountListWork(static_cast<std::int64_t>(i) + 1);
            return static_cast<std::int32_t>(i);
        }
    CountListWork(ItemCount());
    return -1;
}

}  // namespace gif
