/*
 * Counts pixels into the octree and reads the palette back from its leaves. Each run of equal
 * pixels goes through CountRun, which adds to a remembered leaf when it can and otherwise descends
 * from the root through CountNewColor, folding nodes until the leaves are within the limit again.
 * Nodes move between the tree, the reducible lists and the free list, and their stamps expose
 * remembered leaves that were freed meanwhile. WriteColorTable reflects what was counted before
 * it, and writes nothing for an empty tree.
 */
#include "gifkit/gif/color/ColorQuantizer.h"

#include <algorithm>

namespace gif {

namespace {

constexpr std::size_t kBlockNodes = 1024;

std::uint32_t PackColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
    return std::uint32_t{Red} | (std::uint32_t{Green} << 8) | (std::uint32_t{Blue} << 16);
}

}  // namespace

TColorQuantizer::TColorQuantizer(std::int32_t MaxLeaves, std::int32_t BitsPerChannel)
    : FMaxLeaves(std::max(MaxLeaves, 1)),
      FLeafDepth(std::clamp(BitsPerChannel, 1, kMaxDepth)),
      FRecent(std::make_unique<TRecentLeaf[]>(kRecentSize)) {}

// The nodes live in the quantiser's blocks, which go with it.
TColorQuantizer::~TColorQuantizer() = default;

TOctreeNode* TColorQuantizer::NewNode(std::int32_t Depth) {
    TOctreeNode* node;
    if (FFreeNodes != nullptr) {
        node = FFreeNodes;
        FFreeNodes = node->NextReducible;
        // The stamp outlives the reset: back at zero, it could come to equal one remembered from
        // an earlier use, and a stale entry would pass for the current leaf.
        const std::uint32_t stamp = node->Stamp;
        *node = TOctreeNode{};
        node->Stamp = stamp;
    } else {
        if (FBlocks.empty() || FBlockUsed == kBlockNodes) {
            // Growing FBlocks moves only the owning pointers, so node addresses held by the tree
            // stay valid.
            FBlocks.push_back(std::make_unique<TOctreeNode[]>(kBlockNodes));
            FBlockUsed = 0;
        }
        node = &FBlocks.back()[FBlockUsed++];
    }
    if (Depth == FLeafDepth) {
        node->Terminal = true;
        ++FLeaves;
    } else {
        // Inner nodes lie at depths 0 to FLeafDepth - 1, at most 7, so each depth has its list.
        // Pushing at the head is what lets MergeDeepest find the newest first.
        std::size_t list = static_cast<std::size_t>(Depth);
        node->NextReducible = FReducibleLists[list];
        FReducibleLists[list] = node;
    }
    return node;
}

void TColorQuantizer::FreeNode(TOctreeNode* Node) {
    ++Node->Stamp;
    // NextReducible doubles as the free list's link, so a node must be off its reducible list
    // before it comes here.
    Node->NextReducible = FFreeNodes;
    FFreeNodes = Node;
}

void TColorQuantizer::FreeTree(TOctreeNode* Node) {
    for (int i = 7; i >= 0; --i)
        if (TOctreeNode* child = Node->Children[i])
            FreeTree(child);
    FreeNode(Node);
}

TOctreeNode* TColorQuantizer::InsertColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
    TOctreeNode** slot = &FRoot;
    for (std::int32_t depth = 0;; ++depth) {
        if (*slot == nullptr)
            *slot = NewNode(depth);
        TOctreeNode* node = *slot;
        if (node->Terminal)
            return node;
        // The highest bit decides first: for (200, 100, 50), depth 0 reads bits 1, 0, 0 and takes
        // child 4, and depth 1 reads 1, 1, 0 and takes child 6.
        const int shift = 7 - depth;
        const unsigned child = (((Red >> shift) & 1u) << 2) | (((Green >> shift) & 1u) << 1) | ((Blue >> shift) & 1u);
        slot = &node->Children[child];
    }
}

TOctreeNode* TColorQuantizer::CountNewColor(TRecentLeaf& Recent, std::uint8_t Red, std::uint8_t Green,
                                            std::uint8_t Blue, std::int32_t& Count) {
    TOctreeNode* leaf = InsertColor(Red, Green, Blue);
    if (FLeaves > FMaxLeaves) {
        // The first pixel is counted here and taken off Count, which CountRun shares by reference,
        // so it adds only the rest; for a run of one that is nothing.
        ++leaf->Hits;
        leaf->SumRed += Red;
        leaf->SumGreen += Green;
        leaf->SumBlue += Blue;
        --Count;
        // One fold may not be enough: a node with a single child turns into a leaf without
        // lowering FLeaves.
        while (FLeaves > FMaxLeaves)
            if (!MergeDeepest())
                break;
        // The merges may have folded the leaf into an ancestor; the path to
        // the colour's leaf still exists, so finding it adds no node.
        leaf = InsertColor(Red, Green, Blue);
    }
    Recent = {PackColor(Red, Green, Blue), leaf->Stamp, leaf};
    return leaf;
}

inline void TColorQuantizer::CountRun(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int32_t Count) {
    const std::uint32_t color = PackColor(Red, Green, Blue);
    // The shift leaves the product's top 12 bits, 0 to 4095. Colours that share a slot displace
    // each other, which costs a new descent but no accuracy.
    TRecentLeaf& recent = FRecent[(color * 2654435761u) >> 20 & (kRecentSize - 1)];
    // The colour is compared first because an unused slot has a null Leaf. Reading a freed node's
    // stamp is valid, as its block stays allocated.
    TOctreeNode* leaf = recent.Color == color && recent.Leaf->Stamp == recent.Stamp
                            ? recent.Leaf
                            : CountNewColor(recent, Red, Green, Blue, Count);
    leaf->Hits += Count;
    leaf->SumRed += std::int64_t{Count} * Red;
    leaf->SumGreen += std::int64_t{Count} * Green;
    leaf->SumBlue += std::int64_t{Count} * Blue;
}

void TColorQuantizer::AddColors(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int32_t Count) {
    CountRun(Red, Green, Blue, Count);
}

bool TColorQuantizer::MergeDeepest() {
    std::int32_t depth = FLeafDepth - 1;
    while (depth > 0 && FReducibleLists[static_cast<std::size_t>(depth)] == nullptr)
        --depth;
    TOctreeNode*& head = FReducibleLists[static_cast<std::size_t>(depth)];
    TOctreeNode* node = head;
    if (node == nullptr)
        return false;
    head = node->NextReducible;
    node->NextReducible = nullptr;

    std::int64_t red = 0, green = 0, blue = 0;
    std::int32_t merged = 0;
    // These children are all leaves, since an inner child would be on a deeper list and that list
    // would have been chosen.
    for (TOctreeNode*& child : node->Children) {
        if (child == nullptr)
            continue;
        node->Hits += child->Hits;
        red += child->SumRed;
        green += child->SumGreen;
        blue += child->SumBlue;
        FreeTree(child);
        child = nullptr;
        ++merged;
    }
    node->Terminal = true;
    node->SumRed = red;
    node->SumGreen = green;
    node->SumBlue = blue;
    // The children go and their parent becomes a leaf: folding three lowers the count by two.
    FLeaves -= merged - 1;
    return true;
}

bool TColorQuantizer::ScanImage(TDIBReader& Reader) {
    TBitmap& bitmap = Reader.TargetBitmap();
    const std::int32_t height = bitmap.Height();
    const std::int32_t width = bitmap.Width();
    if (width <= 0)
        return true;  // rows without pixels: an empty bitmap has none to hand out
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = Reader.RowAddress(y);
        // Runs of one colour are counted at once.
        for (std::int32_t x = 0; x < width;) {
            const std::uint8_t* pixel = row + 3 * static_cast<std::ptrdiff_t>(x);
            std::int32_t run = 1;
            // The width test must precede the reads, or the last run would look past the row's
            // pixels.
            for (const std::uint8_t* next = pixel + 3;
                 x + run < width && next[0] == pixel[0] && next[1] == pixel[1] && next[2] == pixel[2]; next += 3)
                ++run;
            CountRun(pixel[2], pixel[1], pixel[0], run);
            x += run;
        }
    }
    return true;
}

void TColorQuantizer::WriteColorTable(std::span<TRGBQuad> Table) const {
    std::size_t next = 0;
    CollectLeaves(FRoot, Table, next);
}

void TColorQuantizer::CollectLeaves(const TOctreeNode* Node, std::span<TRGBQuad> Table, std::size_t& Next) const {
    if (Node == nullptr)
        return;
    if (Node->Terminal) {
        // The means round down: sums of 301 over 2 hits give 150. Leaves beyond the table's end
        // are dropped.
        if (Next < Table.size())
            Table[Next++] = {static_cast<std::uint8_t>(Node->SumBlue / Node->Hits),
                             static_cast<std::uint8_t>(Node->SumGreen / Node->Hits),
                             static_cast<std::uint8_t>(Node->SumRed / Node->Hits), 0};
        return;
    }
    for (const TOctreeNode* child : Node->Children)
        CollectLeaves(child, Table, Next);
}

}  // namespace gif
