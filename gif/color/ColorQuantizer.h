#pragma once

#include "gifkit/Export.h"

// The octree colour quantiser: every pixel is counted into a tree that
// branches on one bit of red, green and blue per level; whenever the leaves
// outnumber the colour limit, the most recently made inner node of the
// deepest level is folded into a leaf. The leaves' mean colours, depth first,
// are the palette.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/DIB.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

struct TOctreeNode {
    bool Terminal = false;
    std::int32_t Hits = 0;
    // 64 bits: a large picture of one bright colour overflows 32.
    std::int64_t SumRed = 0;
    std::int64_t SumGreen = 0;
    std::int64_t SumBlue = 0;
    // The next inner node of the same depth in the list of reducible nodes.
    TOctreeNode* NextReducible = nullptr;
    // Owned, through the quantiser that made them.
    TOctreeNode* Children[8] = {};
    // Moves on each time the node is freed, so that a remembered pointer to
    // it can tell that it no longer names the same leaf.
    std::uint32_t Stamp = 0;
};

class TColorQuantizer : public TObject {
public:
    PLATFORM_CLASS_NAME(TColorQuantizer)

    // The deepest tree the quantiser builds: one level per bit of a byte.
    static constexpr std::int32_t kMaxDepth = 8;

    // At most MaxLeaves colours (at least 1) from the top BitsPerChannel
    // bits of each channel (1 to 8).
    TColorQuantizer(std::int32_t MaxLeaves, std::int32_t BitsPerChannel);
    ~TColorQuantizer() override;

    // Counts every pixel of the reader's rows (blue, green, red; the reader
    // must hand out 24-bit rows). Always answers true.
    bool ScanImage(TDIBReader& Reader);
    // Counts one pixel.
    void AddColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) { AddColors(Red, Green, Blue, 1); }
    // Counts Count pixels of one colour in a row: the same as Count calls of
    // AddColor, since only the first of them can add a leaf.
    void AddColors(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int32_t Count);
    // One entry (blue, green, red, 0) per leaf, depth first with children in
    // index order; writes at most Table.size() entries.
    void WriteColorTable(std::span<TRGBQuad> Table) const;

    std::int32_t Leaves() const { return FLeaves; }
    std::int32_t MaxLeaves() const { return FMaxLeaves; }
    std::int32_t LeafDepth() const { return FLeafDepth; }

private:
    // Descends from the root to the leaf of the colour, making the nodes on
    // the way that are missing; answers the leaf.
    TOctreeNode* InsertColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue);
    struct TRecentLeaf;
    // AddColors, inline for the scan's loop.
    inline void CountRun(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int32_t Count);
    // Count pixels of a colour that no remembered leaf holds: the first may
    // add a leaf and the merges after it; answers the leaf for the others
    // and remembers it in Recent.
    TOctreeNode* CountNewColor(TRecentLeaf& Recent, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                               std::int32_t& Count);
    // Folds the newest inner node of the deepest non-empty list into a leaf.
    // False when no list holds a node.
    bool MergeDeepest();
    void CollectLeaves(const TOctreeNode* Node, std::span<TRGBQuad> Table, std::size_t& Next) const;
    void FreeTree(TOctreeNode* Node);

    TOctreeNode* NewNode(std::int32_t Depth);
    void FreeNode(TOctreeNode* Node);

    TOctreeNode* FRoot = nullptr;
    std::int32_t FLeaves = 0;
    std::array<TOctreeNode*, kMaxDepth> FReducibleLists = {};
    std::int32_t FMaxLeaves;
    std::int32_t FLeafDepth;

    // Nodes come from blocks the quantiser keeps and go back to a free list,
    // so that counting pixels allocates nothing once the tree has grown.
    std::vector<std::unique_ptr<TOctreeNode[]>> FBlocks;
    std::size_t FBlockUsed = 0;
    TOctreeNode* FFreeNodes = nullptr;

    // Colours already counted, and the leaf that took each, for as long as
    // that leaf lives: a live leaf stays the end of its colours' path, and a
    // merge frees only the leaves it folds. Pixels of one colour repeat, and
    // most then skip the descent.
    struct TRecentLeaf {
        // Above any packed colour: matches none.
        std::uint32_t Color = 0xFFFFFFFF;
        std::uint32_t Stamp = 0;
        TOctreeNode* Leaf = nullptr;
    };
    static constexpr std::size_t kRecentSize = 4096;
    std::unique_ptr<TRecentLeaf[]> FRecent;
};

}  // namespace gif

GIFKIT_PUBLIC_END
