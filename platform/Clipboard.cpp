/*
 * Implements an in-process clipboard on top of a table of memory blocks. The two halves keep
 * separate function-local state, each guarded by its own mutex. Changing the contents needs a
 * prior OpenClipboard, while reading does not. Stored handles belong to the clipboard, which
 * passes them to Release when they are replaced or emptied. TClipboard wraps the free functions
 * and turns a failed open into an exception.
 */
#include "gifkit/platform/Clipboard.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Graphics.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

namespace {

// The vector is sized once at allocation and the Block itself sits behind a unique_ptr, so a
// pointer from GlobalLock survives later insertions into the map.
struct Block {
    std::vector<std::uint8_t> bytes;
    int locks = 0;
};

// Blocks are named by handles that are never reused.
struct GlobalHeap {
    // Guards the map, the handle counter and the lock count inside each block.
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Block>> blocks;
    std::uintptr_t next = 0x20000;
};

GlobalHeap& Heap() {
    static GlobalHeap heap;
    return heap;
}

// The caller must already hold the heap mutex; it is not recursive, so taking it here would
// deadlock.
Block* FindBlock(HGLOBAL memory) {
    auto& heap = Heap();
    const auto it = heap.blocks.find(reinterpret_cast<std::uintptr_t>(memory));
    return it == heap.blocks.end() ? nullptr : it->second.get();
}

struct ClipboardState {
    std::mutex mutex;
    bool open = false;
    std::map<std::uint16_t, THandle> data;
    std::map<std::string, std::uint16_t> names;
    std::uint16_t nextFormat = 0xC000;
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

// The format decides how a handle is freed, so it must be the one the data was stored under.
void Release(std::uint16_t format, THandle data) {
    if (data == 0)
        return;
    if (format == CF_BITMAP || format == CF_PALETTE)
        DeleteObject(reinterpret_cast<HGDIOBJ>(data));
    else
        GlobalFree(reinterpret_cast<HGLOBAL>(data));
}

}  // namespace

HGLOBAL GlobalAlloc(std::uint32_t, std::size_t Bytes) {
    auto block = std::make_unique<Block>();
    try {
        block->bytes.assign(Bytes, 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    auto& heap = Heap();
    std::lock_guard lock(heap.mutex);
    // Advancing first makes the first handle 0x20008, and no handle is null.
    heap.next += 8;
    heap.blocks.emplace(heap.next, std::move(block));
    return reinterpret_cast<HGLOBAL>(heap.next);
}

void* GlobalLock(HGLOBAL Memory) {
    std::lock_guard lock(Heap().mutex);
    Block* block = FindBlock(Memory);
    if (block == nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    ++block->locks;
    return block->bytes.data();
}

bool GlobalUnlock(HGLOBAL Memory) {
    std::lock_guard lock(Heap().mutex);
    Block* block = FindBlock(Memory);
    if (block == nullptr || block->locks == 0)
        return false;
    // True means locks remain: after two locks, the first unlock answers true and the second
    // false.
    return --block->locks > 0;
}

std::size_t GlobalSize(HGLOBAL Memory) {
    std::lock_guard lock(Heap().mutex);
    Block* block = FindBlock(Memory);
    return block != nullptr ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL Memory) {
    auto& heap = Heap();
    std::lock_guard lock(heap.mutex);
    return heap.blocks.erase(reinterpret_cast<std::uintptr_t>(Memory)) == 1 ? nullptr : Memory;
}

std::uint16_t RegisterClipboardFormat(const std::string& Name) {
    if (Name.empty())
        return 0;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const auto it = state.names.find(Name);
    if (it != state.names.end())
        return it->second;
    // Ids run from 0xC000 to 0xFFFE; stopping here keeps the counter from wrapping to 0, the
    // failure value.
    if (state.nextFormat == 0xFFFF)
        return 0;
    const std::uint16_t id = state.nextFormat++;
    state.names.emplace(Name, id);
    return id;
}

bool OpenClipboard(void*) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.open)
        return false;
    state.open = true;
    return true;
}

bool CloseClipboard() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const bool wasOpen = state.open;
    state.open = false;
    return wasOpen;
}

bool EmptyClipboard() {
    auto& state = State();
    std::map<std::uint16_t, THandle> old;
    {
        std::lock_guard lock(state.mutex);
        if (!state.open)
            return false;
        // The entries are taken out under the lock and freed after it, so the clipboard mutex is
        // not held while Release takes the heap's.
        old.swap(state.data);
    }
    for (const auto& [format, data] : old)
        Release(format, data);
    return true;
}

THandle SetClipboardData(std::uint16_t Format, THandle Data) {
    auto& state = State();
    THandle replaced = 0;
    {
        std::lock_guard lock(state.mutex);
        if (!state.open || Format == 0) {
            SetLastError(EACCES);
            return 0;
        }
        auto& slot = state.data[Format];
        // Storing the same handle again must not free it, since it stays on the clipboard.
        replaced = slot != Data ? slot : 0;
        slot = Data;
    }
    Release(Format, replaced);
    return Data;
}

THandle GetClipboardData(std::uint16_t Format) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const auto it = state.data.find(Format);
    return it == state.data.end() ? 0 : it->second;
}

bool IsClipboardFormatAvailable(std::uint16_t Format) { return GetClipboardData(Format) != 0; }

void TClipboard::Open() {
    if (!OpenClipboard(nullptr))
        throw Exception("Cannot open clipboard");
}

void TClipboard::Close() { CloseClipboard(); }

void TClipboard::Clear() {
    Open();
    EmptyClipboard();
    Close();
}

bool TClipboard::HasFormat(std::uint16_t Format) const { return IsClipboardFormatAvailable(Format); }

void TClipboard::Assign(TGraphic& Graphic) {
    Open();
    // Closes the clipboard on every exit, including an exception from SaveToClipboardFormat;
    // otherwise later opens would fail.
    struct Closer {
        ~Closer() { CloseClipboard(); }
    } closer;
    EmptyClipboard();
    std::uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    Graphic.SaveToClipboardFormat(format, data, palette);
    // Ownership passes only on success, so a refused handle is freed here.
    if (data != 0 && SetClipboardData(format, data) == 0)
        Release(format, data);
    if (palette != nullptr && SetClipboardData(CF_PALETTE, reinterpret_cast<THandle>(palette)) == 0)
        DeleteObject(AsObject(palette));
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

}  // namespace platform
