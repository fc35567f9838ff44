/*
 * Checks the octree colour quantiser: which colours it gives, in what order, and how it merges
 * leaves to stay within a limit. Quantize takes pixels the whole way through a bitmap and a
 * TDIBReader to the colour table, and small cases worked out by hand pin down order, merging and
 * truncation. ReferenceOctree repeats the algorithm in a plain form, and the last test expects the
 * same colours in the same order from both. Pixel order counts there, because the reference merges
 * after each pixel and not at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/color/ColorQuantizer.h"
#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/Streams.h"

namespace {

using namespace gif;
using colortest::Rgb;

// A Width of 0 makes the bitmap as wide as there are pixels.
std::vector<Rgb> Quantize(const std::vector<Rgb>& Pixels, std::int32_t MaxLeaves, std::int32_t Width = 0) {
    auto bitmap = colortest::MakeBitmap24(Width > 0 ? Width : static_cast<std::int32_t>(Pixels.size()), Pixels);
    TDIBReader reader(*bitmap, pf24bit);
    TColorQuantizer quantizer(MaxLeaves, 8);
    EXPECT_TRUE(quantizer.ScanImage(reader));
    // The table can be sized only now, since the number of leaves is known after the scan.
    std::vector<TRGBQuad> table(static_cast<std::size_t>(quantizer.Leaves()));
    quantizer.WriteColorTable(table);
    std::vector<Rgb> colors;
    for (const TRGBQuad& q : table)
        colors.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    return colors;
}

TEST(TColorQuantizer, FewColoursComeOutExactlyInOctreeOrder) {
    // Blue (child 1 at the root) comes before red (child 4).
    EXPECT_EQ(Quantize({{255, 0, 0}, {0, 0, 255}}, 256), (std::vector<Rgb>{{0, 0, 255}, {255, 0, 0}}));
    // Octree order: by the top bit of red, green, blue, then the next bits.
    const std::vector<Rgb> pixels = {{200, 10, 10}, {10, 200, 10},   {10, 10, 200}, {100, 100, 100},
                                     {10, 10, 200}, {101, 100, 100}, {0, 0, 0},     {255, 255, 255}};
    // Eight pixels but seven colours, as (10, 10, 200) occurs twice and shares a leaf. That is
    // within the limit of 8, so nothing is merged.
    EXPECT_EQ(Quantize(pixels, 8), (std::vector<Rgb>{
                                       {0, 0, 0},        // child 0, then 0 ...
                                       {100, 100, 100},  // child 0, then 7 (bit 6 set in all three)
                                       {101, 100, 100},  // ... differs from 100 in the last bit of red
                                       {10, 10, 200},    // child 1: only blue's top bit set
                                       {10, 200, 10},    // child 2
                                       {200, 10, 10},    // child 4
                                       {255, 255, 255},  // child 7
                                   }));
}

// Folding a node with one child leaves the leaf count at 2, so both branches fold all the way up
// before the root joins them: 255 div 2 = 127 in red and in blue.
TEST(TColorQuantizer, OneLeafMergesBothBranchesThenTheRoot) {
    EXPECT_EQ(Quantize({{255, 0, 0}, {0, 0, 255}}, 1), (std::vector<Rgb>{{127, 0, 127}}));
}

// The two reds differ only in the last bit, so they share a depth-7 node, and their mean is (255 +
// 254) div 2 = 254.
TEST(TColorQuantizer, MergingStopsAtTheNodeThatHoldsBothReds) {
    // The newest depth-7 node (blue's, one child) is merged first, then the
    // one that holds both reds, which brings the leaves down to 2.
    EXPECT_EQ(Quantize({{255, 0, 0}, {254, 0, 0}, {0, 0, 255}}, 2), (std::vector<Rgb>{{0, 0, 255}, {254, 0, 0}}));
}

// Without the weights, blue would be the mean of two colours, 255 div 2 = 127, and not 85.
TEST(TColorQuantizer, MeansAreTruncatedAndWeightedByHits) {
    // Three pixels fold into one leaf: (10 + 10 + 11) div 3 = 10,
    // (0 + 0 + 255) div 3 = 85.
    EXPECT_EQ(Quantize({{10, 0, 0}, {10, 0, 0}, {11, 0, 255}}, 1), (std::vector<Rgb>{{10, 0, 85}}));
}

// Values out of range are moved to the nearest limit, not refused; 8 is the number of bits in a
// channel.
TEST(TColorQuantizer, LimitsAreAtLeastOneLeafOfOneToEightBits) {
    TColorQuantizer none(0, 8);
    EXPECT_EQ(none.MaxLeaves(), 1);
    TColorQuantizer shallow(4, 0);
    EXPECT_EQ(shallow.LeafDepth(), 1);
    TColorQuantizer deep(4, 12);
    EXPECT_EQ(deep.LeafDepth(), 8);
}

TEST(TColorQuantizer, FewerBitsPerChannelMakeLeavesHigherUp) {
    // With 1 bit per channel the leaves sit at depth 1: one per octant.
    auto bitmap = colortest::MakeBitmap24(4, {{10, 10, 10}, {20, 30, 40}, {200, 10, 10}, {250, 250, 250}});
    TDIBReader reader(*bitmap, pf24bit);
    TColorQuantizer quantizer(256, 1);
    quantizer.ScanImage(reader);
    // Must be an ASSERT: it leaves the test before a larger table could be written past the three
    // entries below.
    ASSERT_EQ(quantizer.Leaves(), 3);
    TRGBQuad table[3];
    quantizer.WriteColorTable(table);
    // TRGBQuad starts with blue, so the values read blue, green, red.
    EXPECT_EQ(table[0], (TRGBQuad{25, 20, 15, 0}));  // (10 + 20) div 2, (10 + 30) div 2, (10 + 40) div 2
    EXPECT_EQ(table[1], (TRGBQuad{10, 10, 200, 0}));
    EXPECT_EQ(table[2], (TRGBQuad{250, 250, 250, 0}));
}

// The quantiser as the algorithm reads, without the node pool or the cache
// of recent colours: the reference the real one must agree with.
class ReferenceOctree {
public:
    // The limit must be at least 1, because a root folded into a leaf still counts as one leaf.
    explicit ReferenceOctree(int MaxLeaves) : FMaxLeaves(MaxLeaves) {}

    void Add(int R, int G, int B) {
        Insert(FRoot, R, G, B, 0);
        // A pixel adds at most one leaf, but one merge may not be enough, since folding a node
        // with a single child frees none.
        while (FLeaves > FMaxLeaves)
            Merge();
    }

    std::vector<Rgb> Colors() const {
        std::vector<Rgb> out;
        Collect(FRoot.get(), out);
        return out;
    }

private:
    struct Node {
        bool Leaf = false;
        long long Hits = 0, R = 0, G = 0, B = 0;
        std::array<std::unique_ptr<Node>, 8> Children;
    };

    // Slot is a reference, so a new node lands directly in its parent. Nodes at depth 8 are born
    // as leaves; the others join the list of their depth.
    void Insert(std::unique_ptr<Node>& Slot, int R, int G, int B, int Depth) {
        if (!Slot) {
            Slot = std::make_unique<Node>();
            if (Depth == 8) {
                Slot->Leaf = true;
                ++FLeaves;
            } else {
                // Newest at the front, which is the one Merge takes first.
                FLists[Depth].insert(FLists[Depth].begin(), Slot.get());
            }
        }
        // Also true of nodes that Merge has folded, so later colours stop there and do not grow
        // the branch again. It keeps the shift below from going negative too, as depth 8 holds
        // only leaves.
        if (Slot->Leaf) {
            ++Slot->Hits;
            Slot->R += R;
            Slot->G += G;
            Slot->B += B;
            return;
        }
        const int shift = 7 - Depth;
        // One bit per channel, from the top bit down: at depth 0, (200, 10, 10) gives 1, 0, 0 and
        // so child 4.
        const int child = (((R >> shift) & 1) << 2) | (((G >> shift) & 1) << 1) | ((B >> shift) & 1);
        Insert(Slot->Children[static_cast<std::size_t>(child)], R, G, B, Depth + 1);
    }

    void Merge() {
        // Starting at the deepest level that has inner nodes ensures that the children are all
        // leaves, so no node still on a list is freed.
        int depth = 7;
        while (depth > 0 && FLists[depth].empty())
            --depth;
        Node* node = FLists[depth].front();
        FLists[depth].erase(FLists[depth].begin());
        int merged = 0;
        for (auto& child : node->Children) {
            if (!child)
                continue;
            node->Hits += child->Hits;
            node->R += child->R;
            node->G += child->G;
            node->B += child->B;
            child.reset();
            ++merged;
        }
        node->Leaf = true;
        // The children go and the node itself becomes a leaf: two children lower the count by 1,
        // one child by 0.
        FLeaves -= merged - 1;
    }

    static void Collect(const Node* N, std::vector<Rgb>& Out) {
        if (N == nullptr)
            return;
        if (N->Leaf) {
            // Hits is never zero here, as a leaf is counted into when it is made and a folded node
            // takes over its children's hits.
            Out.push_back({static_cast<std::uint8_t>(N->R / N->Hits), static_cast<std::uint8_t>(N->G / N->Hits),
                           static_cast<std::uint8_t>(N->B / N->Hits)});
            return;
        }
        for (const auto& child : N->Children)
            Collect(child.get(), Out);
    }

    std::unique_ptr<Node> FRoot;
    // Inner nodes only, by depth. The pointers do not own; the tree under FRoot does.
    std::vector<Node*> FLists[8];
    int FLeaves = 0;
    int FMaxLeaves;
};

TEST(TColorQuantizer, AgreesWithTheReferenceOnPhotographs) {
    for (const char* name : {"bmp/wuffs/bricks-color.bmp", "bmp/wuffs/hibiscus.regular.bmp"}) {
        const std::string path = colortest::SharedFile(name);
        if (path.empty())
            GTEST_SKIP() << "the shared test data is absent";
        platform::TBitmap photo;
        photo.LoadFromFile(path);
        photo.SetPixelFormat(pf24bit);
        const std::vector<Rgb> pixels = colortest::Pixels24(photo);
        for (const int limit : {256, 236, 16, 2}) {
            SCOPED_TRACE(testing::Message() << name << ", " << limit << " colours");
            // Merging cannot be undone, so each limit needs a fresh tree.
            ReferenceOctree reference(limit);
            for (const Rgb& p : pixels)
                reference.Add(p.R, p.G, p.B);
            EXPECT_EQ(Quantize(pixels, limit, photo.Width()), reference.Colors());
        }
    }
}

}  // namespace
