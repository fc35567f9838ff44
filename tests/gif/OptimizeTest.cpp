#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"

namespace {

using namespace gif;
using gif_test::AddFrame;
using gif_test::Bytes;
using gif_test::GIFErrorOf;
using gif_test::ProgressLog;

// A frame of the given rows at (Left, Top); each character is one pixel's
// index as a hexadecimal digit.
TGIFSubImage& AddPixels(TGIFImage& Document, std::uint16_t Left, std::uint16_t Top,
                        const std::vector<std::string>& Rows) {
    TGIFSubImage& frame = AddFrame(Document);
    frame.SetFrameBounds(Left, Top, static_cast<std::uint16_t>(Rows[0].size()),
                         static_cast<std::uint16_t>(Rows.size()));
    for (std::size_t y = 0; y < Rows.size(); ++y)
        for (std::size_t x = 0; x < Rows[y].size(); ++x)
            frame.RowAt(static_cast<std::int32_t>(y))[x] =
                static_cast<std::uint8_t>(std::stoi(Rows[y].substr(x, 1), nullptr, 16));
    return frame;
}

std::vector<std::string> RowsOf(const TGIFSubImage& Frame) {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < Frame.ImageHeight(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < Frame.ImageWidth(); ++x)
            row += "0123456789abcdef"[Frame.PixelAt(x, y) & 15];
        rows.push_back(row);
    }
    return rows;
}

TGIFGraphicControlExtension& AddControl(TGIFSubImage& Frame, std::uint16_t Delay, TFrameDisposal Disposal,
                                        std::optional<std::uint8_t> Transparent = std::nullopt) {
    auto owned = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    TGIFGraphicControlExtension& control = *owned;
    Frame.FrameExtensions().Append(std::move(owned));
    control.SetDelayTime(Delay);
    control.SetDisposalMethod(Disposal);
    if (Transparent) {
        control.SetTransparentColorFlag(true);
        control.SetTransparentColorIndex(*Transparent);
    }
    return control;
}

void AddGlobalColors(TGIFImage& Document, std::initializer_list<TColor> Colors) {
    for (const TColor color : Colors)
        Document.GlobalColorTable().AppendColor(color);
}

TGIFOptimizeSteps Steps(std::initializer_list<TGIFOptimizeStep> List) {
    TGIFOptimizeSteps steps;
    for (const TGIFOptimizeStep step : List)
        steps.Include(step);
    return steps;
}

void Optimize(TGIFImage& Document, TGIFOptimizeSteps Steps, TReductionMethod Method = rdNone) {
    Document.OptimizeDocument(Steps, Method, 8, dkNearest);
}

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;

TEST(ContainsIndex, LooksOnlyAtTheFirstCountBytes) {
    const std::uint8_t bytes[] = {4, 7, 9};
    struct Case {
        std::uint8_t Value;
        std::int32_t Count;
        bool Expected;
    };
    for (const Case& c :
         {Case{4, 1, true}, Case{9, 3, true}, Case{9, 2, false}, Case{4, 0, false}, Case{5, 3, false}}) {
        SCOPED_TRACE(testing::Message() << "value " << int{c.Value} << ", count " << c.Count);
        EXPECT_EQ(ContainsIndex(bytes, c.Value, c.Count), c.Expected);
    }
}

TEST(OptimizeDocument, StepValuesAreTheBitsOfOneByte) {
    EXPECT_EQ(Steps({osCropTransparent}).Bits(), 0x01);
    EXPECT_EQ(Steps({osMergeFrames}).Bits(), 0x02);
    EXPECT_EQ(Steps({osRemoveRedundant}).Bits(), 0x04);
    EXPECT_EQ(Steps({osSortColorTables}).Bits(), 0x08);
    EXPECT_EQ(Steps({osReduceColors}).Bits(), 0x10);
    EXPECT_EQ(Steps({osStripMetadata}).Bits(), 0x20);
    EXPECT_EQ(kAllOptimizeSteps.Bits(), 0x1F);
}

// An index no pixel uses still decides what Pillow fills a restore to
// background with, and what it shows where the first frame does not cover
// the screen: clear there, else a colour.
TEST(OptimizeDocument, DropsTransparencyOnlyWhereNoPixelUsesIt) {
    struct Case {
        const char* Name;
        const char* Pixels;
        std::uint16_t ScreenWidth;
        TFrameDisposal Disposal;
        bool Expected;
    };
    for (const Case& c : {Case{"index unused", "010", 3, fdKeep, false}, Case{"index used", "012", 3, fdKeep, true},
                          Case{"restores to background", "010", 3, fdRestoreBackground, true},
                          Case{"screen wider than the first frame", "010", 4, fdKeep, true}}) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        TGIFSubImage& frame = AddPixels(document, 0, 0, {c.Pixels});
        AddControl(frame, 10, c.Disposal, 2);
        // Narrower, so that the restore stays.
        AddPixels(document, 0, 0, {"11"});
        document.ScreenHeader().SetLogicalScreenWidth(c.ScreenWidth);
        Optimize(document, Steps({osRemoveRedundant}));
        EXPECT_EQ(frame.IsTransparent(), c.Expected);
        ASSERT_NE(frame.ControlExtension(), nullptr);
        EXPECT_EQ(frame.ControlExtension()->TransparentColorFlag(), c.Expected);
    }
}

TEST(OptimizeDocument, AnEqualOpaqueFrameBecomesTransparentOnANewBlackEntry) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    AddPixels(document, 0, 0, {"012", "210"});
    TGIFSubImage& second = AddPixels(document, 0, 0, {"012", "210"});
    Optimize(document, Steps({osMergeFrames}));
    ASSERT_EQ(document.GlobalColorTable().EntryCount(), 4);
    EXPECT_EQ(document.GlobalColorTable().EntryColor(3), 0);
    EXPECT_EQ(RowsOf(second), (std::vector<std::string>{"333", "333"}));
    ASSERT_NE(second.ControlExtension(), nullptr);
    EXPECT_TRUE(second.IsTransparent());
    EXPECT_EQ(second.ControlExtension()->TransparentColorIndex(), 3);
}

// ImageMagick lends a frame without a control block the delay of the last
// block before it; a block of its own would change that delay.
TEST(OptimizeDocument, AFrameWithoutControlGainsNoneAfterOneThatHasIt) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier frame has a block" : "no earlier frame has a block");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        TGIFSubImage& first = AddPixels(document, 0, 0, {"012"});
        if (earlier)
            AddControl(first, 20, fdKeep);
        TGIFSubImage& second = AddPixels(document, 0, 0, {"010"});
        Optimize(document, Steps({osMergeFrames}));
        EXPECT_EQ(second.ControlExtension() != nullptr, !earlier);
        EXPECT_EQ(RowsOf(second), (std::vector<std::string>{earlier ? "010" : "330"}));
    }
}

// Pillow takes an unspecified disposal for the last one specified: after a
// restore to background, the frames that leave theirs unspecified restore
// too there, so nothing merges with them, nor into them.
TEST(OptimizeDocument, NothingMergesWhereAnEarlierRestoreLastsInPillow) {
    for (const TFrameDisposal specified : {fdKeep, fdRestoreBackground}) {
        SCOPED_TRACE(specified == fdKeep ? "keep specified" : "restore to background specified");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        AddControl(AddPixels(document, 0, 0, {"012"}), 10, specified);
        AddControl(AddPixels(document, 0, 0, {"210"}), 10, fdUnspecified);
        TGIFSubImage& third = AddPixels(document, 0, 0, {"211"});
        AddControl(third, 10, fdUnspecified);
        Optimize(document, Steps({osMergeFrames}));
        EXPECT_EQ(RowsOf(third), (std::vector<std::string>{specified == fdKeep ? "331" : "211"}));
    }
}

// The blank frame goes and its time goes to the frame before it, whatever
// that frame is, as long as the picture stays as it was meanwhile; else the
// blank frame stays as one transparent pixel, its time and disposal kept.
TEST(OptimizeDocument, AFrameMergedAwayIsRemovedOnlyWhenThatShowsTheSame) {
    struct Case {
        const char* Name;
        std::optional<TFrameDisposal> FirstDisposal;  // none: no control extension
        bool FirstTransparent;
        std::uint16_t SecondDelay;
        std::int32_t FramesLeft;
        std::uint16_t FirstDelay;
    };
    const Case cases[] = {
        {"transparent predecessor", fdKeep, true, 20, 1, 50},
        {"opaque predecessor", fdKeep, false, 20, 1, 50},
        // A missing, zero or short delay is lengthened by a player, shown as
        // written by Pillow and ImageMagick: no sum says the same to both.
        {"predecessor without control", std::nullopt, false, 20, 2, 0},
        {"no delay", fdUnspecified, false, 0, 2, 30},
        {"a short delay", fdKeep, false, 2, 2, 30},
        {"predecessor restores to background", fdRestoreBackground, false, 20, 2, 30},
        {"predecessor restores to previous", fdRestorePrevious, false, 20, 2, 30},
        {"too long together", fdKeep, false, 990, 2, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        TGIFSubImage& first = AddPixels(document, 0, 0, {"0121"});
        if (c.FirstDisposal)
            AddControl(first, 30, *c.FirstDisposal, c.FirstTransparent ? std::optional<std::uint8_t>(0) : std::nullopt);
        TGIFSubImage& second = AddPixels(document, 1, 0, {"121"});
        AddControl(second, c.SecondDelay, fdKeep);
        // Restoring frames are not merged into: make the second frame blank
        // by hand there, as a merge would.
        if (c.FirstDisposal == fdRestoreBackground || c.FirstDisposal == fdRestorePrevious) {
            second.ControlExtension()->SetTransparentColorFlag(true);
            second.ControlExtension()->SetTransparentColorIndex(0);
            std::fill_n(second.PixelData(), second.PixelDataSize(), 0);
        }
        Optimize(document, Steps({osMergeFrames, osCropTransparent}));
        ASSERT_EQ(document.Frames().ItemCount(), c.FramesLeft);
        const TGIFGraphicControlExtension* control = document.Frames().FrameAt(0)->ControlExtension();
        EXPECT_EQ(control ? control->DelayTime() : 0, c.FirstDelay);
        if (c.FramesLeft == 2) {
            const TGIFSubImage& kept = *document.Frames().FrameAt(1);
            EXPECT_EQ(kept.FrameArea(), (TRect{1, 0, 2, 1}));
            EXPECT_TRUE(kept.IsTransparent());
            EXPECT_EQ(kept.PixelAt(0, 0), kept.ControlExtension()->TransparentColorIndex());
            EXPECT_EQ(kept.ControlExtension()->DelayTime(), c.SecondDelay);
        }
    }
}

TEST(CropTransparentBorders, CutsTheFrameToWhatIsNotTransparent) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    std::vector<std::string> rows(10, "0000000000");
    for (int y = 2; y <= 8; ++y)
        rows[static_cast<std::size_t>(y)] = y == 5 ? "0001200000" : "0001110000";
    rows[8] = "0000002000";
    TGIFSubImage& frame = AddPixels(document, 0, 0, rows);
    AddControl(frame, 0, fdKeep, 0);
    frame.CropTransparentBorders();
    EXPECT_EQ(frame.FrameArea(), (TRect{3, 2, 7, 9}));
    EXPECT_EQ(frame.PixelDataSize(), 28);
    EXPECT_EQ(document.HeldPixels(), 28);
    EXPECT_EQ(RowsOf(frame), (std::vector<std::string>{"1110", "1110", "1110", "1200", "1110", "1110", "0002"}));
    EXPECT_EQ(document.Width(), 10);
    EXPECT_EQ(document.Height(), 10);
}

TEST(CropTransparentBorders, ABlankFrameIsClearedOrKeepsOnePixel) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "one pixel kept" : "cleared");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        TGIFSubImage& frame = AddPixels(document, 2, 3, {"111", "111"});
        AddControl(frame, 7, fdKeep, 1);
        frame.CropTransparentBorders(keep);
        if (keep) {
            EXPECT_EQ(frame.FrameArea(), (TRect{2, 3, 3, 4}));
            EXPECT_EQ(RowsOf(frame), (std::vector<std::string>{"1"}));
            ASSERT_NE(frame.ControlExtension(), nullptr);
            EXPECT_EQ(frame.ControlExtension()->DelayTime(), 7);
        } else {
            EXPECT_TRUE(frame.IsEmpty());
            EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
            EXPECT_FALSE(frame.IsTransparent());
        }
    }
}

// The first frame's area is restored at each new pass, and a frame that
// restores to background restores all its area: neither may shrink.
TEST(OptimizeDocument, CropsTransparentFramesButTheFirstAndThoseRestoringToBackground) {
    struct Case {
        const char* Name;
        bool First;
        TFrameDisposal Disposal;
        TRect Expected;
    };
    for (const Case& c : {Case{"later, kept", false, fdKeep, TRect{1, 0, 2, 2}},
                          Case{"later, restores to previous", false, fdRestorePrevious, TRect{1, 0, 2, 2}},
                          Case{"later, restores to background", false, fdRestoreBackground, TRect{0, 0, 3, 2}},
                          Case{"first", true, fdKeep, TRect{0, 0, 3, 2}}}) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        if (!c.First)
            AddPixels(document, 0, 0, {"000", "000"});
        TGIFSubImage& frame = AddPixels(document, 0, 0, {"010", "010"});
        AddControl(frame, 10, c.Disposal, 0);
        Optimize(document, Steps({osCropTransparent}));
        EXPECT_EQ(frame.FrameArea(), c.Expected);
    }
}

// What each pixel shows, as a colour of its table.
std::vector<TColor> ColorsOf(const TGIFSubImage& Frame) {
    std::vector<TColor> colors;
    for (std::int32_t i = 0; i < Frame.PixelDataSize(); ++i)
        colors.push_back(TGIFColorMap::JoinColor(Frame.EffectiveColorTable().Entry(Frame.PixelData()[i])));
    return colors;
}

// Over a checkerboard, a plain frame merged would be a checkerboard of
// transparency: it keeps its own plain pixels where it changed anything,
// and then needs no transparent entry at all.
TEST(OptimizeDocument, AFrameKeepsItsOwnPixelsWhereTransparencyWouldCodeLarger) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    std::vector<std::string> checkerboard;
    for (int y = 0; y < 8; ++y)
        checkerboard.push_back(y % 2 ? "10101010" : "01010101");
    AddControl(AddPixels(document, 0, 0, checkerboard), 10, fdKeep);
    std::vector<std::string> plain(8, "00000000");
    plain[0][0] = '2';
    plain[7][7] = '2';
    TGIFSubImage& second = AddPixels(document, 0, 0, plain);
    AddControl(second, 10, fdKeep);
    const std::vector<TColor> before = ColorsOf(second);
    Optimize(document, kAllOptimizeSteps);
    EXPECT_EQ(second.FrameArea(), (TRect{0, 0, 8, 8}));
    EXPECT_FALSE(second.IsTransparent());
    EXPECT_EQ(ColorsOf(second), before);
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 3);
}

TEST(OptimizeDocument, MergingLooksPastFramesThatRestoreToPreviousButNotPastTheFirst) {
    struct Case {
        const char* Name;
        TFrameDisposal FirstDisposal;
        std::vector<std::string> Expected;
    };
    for (const Case& c : {Case{"first frame kept", fdKeep, {"2222"}},
                          Case{"first frame restores to previous", fdRestorePrevious, {"0110"}}}) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        AddControl(AddPixels(document, 0, 0, {"0110"}), 10, c.FirstDisposal);
        AddControl(AddPixels(document, 0, 0, {"2002"}), 10, fdRestorePrevious);
        AddControl(AddPixels(document, 0, 0, {"1001"}), 10, fdRestorePrevious);
        TGIFSubImage& last = AddPixels(document, 0, 0, {"0110"});
        AddControl(last, 10, fdKeep, 2);
        Optimize(document, Steps({osMergeFrames}));
        EXPECT_EQ(RowsOf(last), c.Expected);
    }
}

// What each pixel of Frame shows over a frame of one colour Beneath at the
// same place: its entry's colour, or Beneath where it is transparent.
std::vector<TColor> ShownOver(TGIFSubImage& Frame, TColor Beneath) {
    std::vector<TColor> shown;
    const bool transparent = Frame.IsTransparent() && Frame.ControlExtension();
    for (std::int32_t y = 0; y < Frame.ImageHeight(); ++y)
        for (std::int32_t x = 0; x < Frame.ImageWidth(); ++x) {
            const std::uint8_t pixel = Frame.PixelAt(x, y);
            shown.push_back(transparent && pixel == Frame.ControlExtension()->TransparentColorIndex()
                                ? Beneath
                                : Frame.EffectiveColorTable().EntryColor(pixel));
        }
    return shown;
}

// Some encoders (gifsicle -O2) give a frame a transparent index just beyond
// its full table, so that it takes none of its colours. Sorting the table
// keeps that index where it is, out of the way of the entries it moves.
TEST(OptimizeDocument, ATransparentIndexBeyondTheTableStaysBeyondIt) {
    const Bytes file = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61,                    // "GIF89a"
        0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,              // screen 2 x 1, global table of 2
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                    // black, white
        0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00,        // frame 0: keep, delay 10, opaque
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00,  // 2 x 1 at (0, 0)
        0x80, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00,              // local table: red, red
        0x02, 0x02, 0x04, 0x0A, 0x00,                          // 4 (clear) 0 0 5 (end): red, red
        0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0x02, 0x00,        // frame 1: keep, delay 10, transparent index 2
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00,  // 2 x 1 at (0, 0)
        0x00,                                                  // the global table
        0x02, 0x02, 0x44, 0x0A, 0x00,                          // 4 (clear) 0 1 5 (end): black, white
        0x3B,                                                  // trailer
    };
    for (const bool sortOnly : {true, false}) {
        SCOPED_TRACE(sortOnly ? "sorting" : "every step");
        TGIFImage document;
        TMemoryStream stream;
        gif_test::Fill(stream, file);
        document.LoadFromStream(stream);
        ASSERT_EQ(document.Frames().ItemCount(), 2);
        TGIFSubImage& second = *document.Frames().FrameAt(1);
        ASSERT_EQ(ShownOver(second, kRed), (std::vector<TColor>{0x000000, 0xFFFFFF}));
        Optimize(document, sortOnly ? Steps({osSortColorTables}) : kAllOptimizeSteps);
        ASSERT_EQ(document.Frames().ItemCount(), 2);
        EXPECT_EQ(ShownOver(*document.Frames().FrameAt(1), kRed), (std::vector<TColor>{0x000000, 0xFFFFFF}));
    }
}

TEST(MergeWithPrevious, ComparesColoursAcrossTablesAndSkipsWhatThePreviousLeavesTransparent) {
    TGIFImage document;
    TGIFSubImage& previous = AddPixels(document, 0, 0, {"0123"});
    for (const TColor color : {kRed, kGreen, kBlue, kRed})
        previous.LocalColorTable().AppendColor(color);
    AddControl(previous, 10, fdKeep, 3);
    TGIFSubImage& frame = AddPixels(document, 1, 0, {"2103"});  // columns 1 to 4
    for (const TColor color : {kBlue, kRed, kGreen, kRed})
        frame.LocalColorTable().AppendColor(color);
    frame.MergeWithPrevious(&previous);
    // Column 1: green over green, merged. Column 2: red over blue. Column 3:
    // the previous frame is transparent there.
    ASSERT_TRUE(frame.IsTransparent());
    const std::uint8_t t = frame.ControlExtension()->TransparentColorIndex();
    EXPECT_EQ(t, 4);
    EXPECT_EQ(frame.LocalColorTable().EntryCount(), 5);
    EXPECT_EQ(RowsOf(frame), (std::vector<std::string>{"4103"}));
}

// A pixel over one the previous frame leaves transparent shows what lies
// beneath that frame, not its transparent entry's colour: it stays, even
// where that entry has the pixel's colour.
TEST(MergeWithPrevious, APixelOverThePreviousFramesTransparentPixelStays) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    TGIFSubImage& previous = AddPixels(document, 0, 0, {"12"});
    AddControl(previous, 10, fdKeep, 2);
    TGIFSubImage& frame = AddPixels(document, 0, 0, {"12"});
    frame.MergeWithPrevious(&previous);
    // Column 0: green over green, merged on a new entry 3. Column 1: the
    // previous frame is transparent there, whatever entry 2 holds.
    EXPECT_EQ(RowsOf(frame), (std::vector<std::string>{"32"}));
}

// A pixel beyond its table names no colour: it matches nothing beneath, and
// an opaque frame that has one takes no transparent index, as the new entry
// would take that pixel's index and turn it transparent.
TEST(MergeWithPrevious, APixelBeyondItsTableIsNeverMerged) {
    struct Case {
        const char* Name;
        bool SameTable;
        std::optional<std::uint8_t> Transparent;
        std::vector<std::string> Expected;
    };
    // Both frames' pixel 0 is black; the frame's pixel 1 lies beyond its
    // table (black, red; or black, grey, white with white transparent).
    for (const Case& c : {Case{"opaque, one table", true, std::nullopt, {"02"}},
                          Case{"transparent, a table of its own", false, 2, {"23"}}}) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {0, kRed});
        TGIFSubImage& previous = AddPixels(document, 0, 0, {"00"});
        TGIFSubImage& frame = AddPixels(document, 0, 0, {c.SameTable ? "02" : "03"});
        if (!c.SameTable)
            for (const TColor color : {0x000000, 0x808080, 0xFFFFFF})
                frame.LocalColorTable().AppendColor(color);
        if (c.Transparent)
            AddControl(frame, 10, fdKeep, *c.Transparent);
        frame.MergeWithPrevious(&previous);
        EXPECT_EQ(RowsOf(frame), c.Expected);
    }
}

// Nothing merges into a frame whose predecessor restores to background. An
// opaque frame that restores to background itself gains no transparent
// index either: Pillow would then fill its restored area with that index
// (clear) where other viewers fill it with the background. One that has a
// transparent index already is merged as any other.
TEST(MergeWithPrevious, NothingMergesWhereARestoreToBackgroundWouldChangeMeaning) {
    struct Case {
        const char* Name;
        TFrameDisposal PreviousDisposal;
        TFrameDisposal Disposal;
        std::optional<std::uint8_t> Transparent;
        std::vector<std::string> Expected;
    };
    for (const Case& c : {Case{"previous restores to background", fdRestoreBackground, fdKeep, std::nullopt, {"01"}},
                          Case{"opaque, restores to background", fdKeep, fdRestoreBackground, std::nullopt, {"01"}},
                          Case{"transparent, restores to background", fdKeep, fdRestoreBackground, 2, {"22"}}}) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        AddControl(AddPixels(document, 0, 0, {"01"}), 10, c.PreviousDisposal);
        TGIFSubImage& second = AddPixels(document, 0, 0, {"01"});
        AddControl(second, 10, c.Disposal, c.Transparent);
        Optimize(document, Steps({osMergeFrames}));
        EXPECT_EQ(RowsOf(second), c.Expected);
        EXPECT_EQ(second.IsTransparent(), c.Transparent.has_value());
        EXPECT_EQ(document.GlobalColorTable().EntryCount(), 3);
    }
}

TEST(AllocateTransparentIndex, TakesAnotherFramesGlobalIndexOnlyWhereThisFrameDoesNotShowIt) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "index shown by this frame" : "index free");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        AddControl(AddPixels(document, 0, 0, {"01"}), 10, fdKeep, 1);
        TGIFSubImage& frame = AddPixels(document, 0, 0, {shown ? "01" : "02"});
        EXPECT_EQ(frame.AllocateTransparentIndex(), shown ? 3 : 1);
        EXPECT_EQ(document.GlobalColorTable().EntryCount(), shown ? 4 : 3);
    }
}

TEST(HasRoomForTransparent, AsksTheTableTheFrameUses) {
    struct Case {
        std::int32_t Local;
        std::int32_t Global;
        bool Expected;
    };
    for (const Case& c : {Case{255, 0, true}, Case{256, 0, false}, Case{256, 10, false}, Case{0, 10, true},
                          Case{0, 256, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "local " << c.Local << ", global " << c.Global);
        TGIFImage document;
        for (std::int32_t i = 0; i < c.Global; ++i)
            document.GlobalColorTable().AppendColor(i);
        TGIFSubImage& frame = AddPixels(document, 0, 0, {"0"});
        for (std::int32_t i = 0; i < c.Local; ++i)
            frame.LocalColorTable().AppendColor(i);
        EXPECT_EQ(frame.HasRoomForTransparent(), c.Expected);
    }
}

// A restore followed by an opaque frame that paints over all of it changes
// nothing, unless that frame restores to previous and so brings it back.
TEST(OptimizeDocument, DropsARestoreOnlyWhereTheNextOpaqueFrameCoversIt) {
    struct Case {
        const char* Name;
        TFrameDisposal Disposal;
        TRect Next;
        bool NextTransparent;
        TFrameDisposal NextDisposal;
        TFrameDisposal Expected;
    };
    const Case cases[] = {
        {"covered", fdRestoreBackground, {0, 0, 5, 4}, false, fdKeep, fdUnspecified},
        {"covered, restoring to previous", fdRestorePrevious, {0, 0, 4, 4}, false, fdKeep, fdUnspecified},
        {"next inside it", fdRestoreBackground, {1, 1, 3, 3}, false, fdKeep, fdRestoreBackground},
        {"next transparent", fdRestoreBackground, {0, 0, 4, 4}, true, fdKeep, fdRestoreBackground},
        {"next restores to previous", fdRestoreBackground, {0, 0, 4, 4}, false, fdRestorePrevious, fdRestoreBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        TGIFGraphicControlExtension& control =
            AddControl(AddPixels(document, 0, 0, {"0101", "1010", "0101", "1010"}), 10, c.Disposal);
        TGIFSubImage& next = AddFrame(document);
        next.SetFrameBounds(static_cast<std::uint16_t>(c.Next.Left), static_cast<std::uint16_t>(c.Next.Top),
                            static_cast<std::uint16_t>(c.Next.Right - c.Next.Left),
                            static_cast<std::uint16_t>(c.Next.Bottom - c.Next.Top));
        next.PixelData()[0] = 1;
        AddControl(next, 10, c.NextDisposal, c.NextTransparent ? std::optional<std::uint8_t>(0) : std::nullopt);
        Optimize(document, Steps({osRemoveRedundant}));
        EXPECT_EQ(control.DisposalMethod(), c.Expected);
    }
}

TEST(OptimizeDocument, KeepsTheLoopBlockThatDecidesAndControlBlocksThatSaySomething) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    TGIFSubImage& first = AddPixels(document, 0, 0, {"01"});
    first.FrameExtensions().Append(std::make_unique<TGIFAppExtNSLoop>(&first));
    first.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&first));
    AddControl(first, 0, fdKeep);
    // Wider than the frames after it, so that its restore matters.
    TGIFSubImage& second = AddPixels(document, 0, 0, {"100"});
    second.FrameExtensions().Append(std::make_unique<TGIFAppExtNSLoop>(&second));
    second.FrameExtensions().Append(std::make_unique<TGIFTextExtension>(&second));
    second.FrameExtensions().Append(std::make_unique<TGIFUnknownAppExtension>(&second));
    AddControl(second, 0, fdRestoreBackground);
    struct Kept {
        std::uint16_t Delay;
        TFrameDisposal Disposal;
        std::optional<std::uint8_t> Transparent;
        bool UserInput;
        bool Expected;
    };
    // The frames before these carry control blocks: see
    // DropsOnlyAControlBlockThatNoEarlierFrameHas for the one that goes.
    const Kept controls[] = {{5, fdKeep, std::nullopt, false, true},
                             {0, fdUnspecified, std::nullopt, false, true},
                             {0, fdKeep, 0, false, true},
                             {0, fdKeep, std::nullopt, true, true},
                             {0, fdRestorePrevious, std::nullopt, false, true}};
    for (const Kept& k : controls) {
        TGIFSubImage& frame = AddPixels(document, 0, 0, {"00"});
        TGIFGraphicControlExtension& control = AddControl(frame, k.Delay, k.Disposal, k.Transparent);
        if (k.UserInput) {
            // The user input flag has no setter of its own: read it in.
            platform::TMemoryStream stream;
            const std::uint8_t bytes[] = {0x21, 0xF9, 4, static_cast<std::uint8_t>(0x02 | (k.Disposal << 2)),
                                          0,    0,    0, 0};
            stream.WriteBuffer(bytes, sizeof bytes);
            stream.SetPosition(0);
            control.LoadFromStream(stream);
        }
    }
    Optimize(document, Steps({osRemoveRedundant, osStripMetadata}));
    ASSERT_EQ(document.Frames().ItemCount(), 7);
    ASSERT_EQ(first.FrameExtensions().ItemCount(), 1);
    EXPECT_EQ(&first.FrameExtensions().ExtensionAt(0)->ExtensionClass(), &TGIFAppExtNSLoop::ClassInfo);
    ASSERT_EQ(second.FrameExtensions().ItemCount(), 1);
    EXPECT_EQ(second.FrameExtensions().ExtensionAt(0), second.ControlExtension());
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        EXPECT_EQ(document.Frames().FrameAt(static_cast<std::int32_t>(i) + 2)->ControlExtension() != nullptr,
                  controls[i].Expected);
    }
}

// ImageMagick gives a frame without a control block the delay and disposal
// of the last block before it: a block that says nothing goes only where no
// earlier frame has one.
TEST(OptimizeDocument, DropsOnlyAControlBlockThatNoEarlierFrameHas) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier frame has a block" : "no earlier frame has a block");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        TGIFSubImage& first = AddPixels(document, 0, 0, {"01"});
        if (earlier)
            AddControl(first, 200, fdKeep);
        TGIFSubImage& second = AddPixels(document, 0, 0, {"10"});
        AddControl(second, 0, fdKeep);
        AddControl(AddPixels(document, 0, 0, {"11"}), 0, fdUnspecified);
        Optimize(document, Steps({osRemoveRedundant}));
        EXPECT_EQ(first.ControlExtension() != nullptr, earlier);
        ASSERT_EQ(document.Frames().ItemCount(), 3);
        EXPECT_EQ(second.ControlExtension() != nullptr, earlier);
        EXPECT_NE(document.Frames().FrameAt(2)->ControlExtension(), nullptr);
    }
}

TEST(OptimizeDocument, KeepsALoopBlockBeyondTheFirstFrameWhenItIsTheOnlyOne) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    AddPixels(document, 0, 0, {"01"});
    TGIFSubImage& second = AddPixels(document, 0, 0, {"10"});
    second.FrameExtensions().Append(std::make_unique<TGIFAppExtNSLoop>(&second));
    Optimize(document, Steps({osRemoveRedundant}));
    EXPECT_EQ(second.FrameExtensions().ItemCount(), 1);
}

// Later passes start at the frame with the looping block, after the last
// frame: the frame before it is not what lies beneath then.
TEST(OptimizeDocument, MergesNothingIntoTheFrameWhereLaterPassesStart) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    AddPixels(document, 0, 0, {"01"});
    TGIFSubImage& second = AddPixels(document, 0, 0, {"01"});
    second.FrameExtensions().Append(std::make_unique<TGIFAppExtNSLoop>(&second));
    TGIFSubImage& third = AddPixels(document, 0, 0, {"01"});
    Optimize(document, Steps({osMergeFrames}));
    EXPECT_FALSE(second.IsTransparent());
    EXPECT_TRUE(third.IsTransparent());
}

TEST(OptimizeDocument, AOneFrameDocumentNeedsNeitherLoopNorDelay) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    TGIFSubImage& frame = AddPixels(document, 0, 0, {"01"});
    frame.FrameExtensions().Append(std::make_unique<TGIFAppExtNSLoop>(&frame));
    AddControl(frame, 50, fdRestoreBackground);
    Optimize(document, Steps({osRemoveRedundant}));
    EXPECT_EQ(frame.FrameExtensions().ItemCount(), 0);
}

TEST(OptimizeDocument, RemovesEmptyFramesThatCarryNothing) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    AddPixels(document, 0, 0, {"01"});
    AddFrame(document);
    AddControl(AddFrame(document), 20, fdKeep);
    TGIFSubImage& commented = AddFrame(document);
    commented.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&commented));
    Optimize(document, Steps({osRemoveRedundant, osStripMetadata}));
    ASSERT_EQ(document.Frames().ItemCount(), 2);
    EXPECT_TRUE(document.Frames().FrameAt(1)->IsEmpty());
    EXPECT_NE(document.Frames().FrameAt(1)->ControlExtension(), nullptr);
}

// Comments, plain text, application blocks other than the looping one
// (colour profiles, XMP) and blocks of unknown label carry data a viewer or
// editor may use: every step keeps them, and a frame merged away that
// carries one stays as one transparent pixel; osStripMetadata drops them.
TEST(OptimizeDocument, KeepsDataBlocksUnlessAskedToStripThem) {
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "stripped" : "kept");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        TGIFSubImage& first = AddPixels(document, 0, 0, {"01"});
        first.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&first));
        first.FrameExtensions().Append(std::make_unique<TGIFTextExtension>(&first));
        first.FrameExtensions().Append(std::make_unique<TGIFUnknownAppExtension>(&first));
        first.FrameExtensions().Append(std::make_unique<TGIFUnknownExtension>(&first, 0x99));
        AddControl(first, 10, fdKeep);
        // The same picture again: merged into a blank frame.
        TGIFSubImage& second = AddPixels(document, 0, 0, {"01"});
        second.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&second));
        AddControl(second, 10, fdKeep);
        TGIFOptimizeSteps steps = kAllOptimizeSteps;
        if (strip)
            steps.Include(osStripMetadata);
        Optimize(document, steps);
        std::vector<const TGIFExtensionClass*> kinds;
        for (std::int32_t f = 0; f < document.Frames().ItemCount(); ++f) {
            const TGIFExtensionList& extensions = document.Frames().FrameAt(f)->FrameExtensions();
            for (std::int32_t i = 0; i < extensions.ItemCount(); ++i)
                if (extensions.ExtensionAt(i) != document.Frames().FrameAt(f)->ControlExtension())
                    kinds.push_back(&extensions.ExtensionAt(i)->ExtensionClass());
        }
        if (strip) {
            EXPECT_TRUE(kinds.empty());
            EXPECT_EQ(document.Frames().ItemCount(), 1);
        } else {
            EXPECT_EQ(kinds, (std::vector<const TGIFExtensionClass*>{
                                 &TGIFCommentExtension::ClassInfo, &TGIFTextExtension::ClassInfo,
                                 &TGIFUnknownAppExtension::ClassInfo, &TGIFUnknownExtension::ClassInfo,
                                 &TGIFCommentExtension::ClassInfo}));
            ASSERT_EQ(document.Frames().ItemCount(), 2);
            EXPECT_EQ(document.Frames().FrameAt(1)->PixelDataSize(), 1);
        }
    }
}

TEST(OptimizeDocument, SortingKeepsTheBackgroundColourThatNoPixelUses) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue, kRed});
    document.ScreenHeader().SetBackgroundColorIndex(2);
    AddPixels(document, 0, 0, {"0111"});
    const TColor before = document.ScreenBackgroundColor();
    Optimize(document, Steps({osSortColorTables}));
    EXPECT_EQ(document.ScreenBackgroundColor(), before);
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 3);  // green, red, and blue for the background
    EXPECT_EQ(RowsOf(*document.Frames().FrameAt(0)), (std::vector<std::string>{"1000"}));
}

// Pillow paints what the first frame leaves uncovered with entry 0 of the
// first frame's table, whichever table that is.
TEST(OptimizeDocument, SortingKeepsEntryZeroWhereTheFirstFrameLeavesTheScreenUncovered) {
    for (const bool local : {false, true})
        for (const std::uint16_t width : {4, 5}) {
            SCOPED_TRACE(testing::Message() << (local ? "local" : "global") << " table, screen " << width << " wide");
            TGIFImage document;
            AddGlobalColors(document, {kRed, kGreen});
            TGIFSubImage& frame = AddPixels(document, 0, 0, {"0111"});
            if (local)
                for (const TColor color : {kRed, kGreen})
                    frame.LocalColorTable().AppendColor(color);
            document.ScreenHeader().SetLogicalScreenWidth(width);
            Optimize(document, Steps({osSortColorTables}));
            TGIFColorMap& table = frame.EffectiveColorTable();
            EXPECT_EQ(table.EntryColor(0), width == 4 ? kGreen : kRed);
            for (std::int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(table.EntryColor(frame.PixelAt(x, 0)), x == 0 ? kRed : kGreen);
        }
}

// A background index beyond the table names no entry; ImageMagick fills
// with one chosen by the table's size and order.
TEST(OptimizeDocument, SortingLeavesAGlobalTableThatTheBackgroundIndexLiesBeyond) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    document.ScreenHeader().SetBackgroundColorIndex(7);
    TGIFSubImage& frame = AddPixels(document, 0, 0, {"0111"});
    Optimize(document, Steps({osSortColorTables}));
    EXPECT_EQ(document.ScreenHeader().BackgroundColorIndex(), 7);
    EXPECT_EQ(document.GlobalColorTable().EntryCount(), 3);
    EXPECT_EQ(RowsOf(frame), (std::vector<std::string>{"0111"}));
}

TEST(OptimizeDocument, ReportsProgressByFramesVisited) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen, kBlue});
    // Delays, so that the second frame, blank once merged, may go.
    AddControl(AddPixels(document, 0, 0, {"01", "21"}), 10, fdKeep);
    AddControl(AddPixels(document, 0, 0, {"01", "21"}), 10, fdKeep);
    ProgressLog log;
    log.Attach(document);
    Optimize(document, kAllOptimizeSteps);
    // Twelve visits: sorting 2, transparency 2 and the restore rule 1,
    // merging 1 (reported: 6), cropping 2 (the blank second frame reported
    // at 7), and the last pass 2 (10).
    std::vector<std::pair<platform::TProgressStage, int>> seen;
    for (const auto& entry : log.Entries) {
        EXPECT_EQ(entry.Message, errors::SProgressOptimizing);
        EXPECT_EQ(entry.Sender, &document);
        seen.emplace_back(entry.Stage, entry.Percent);
    }
    using platform::psEnding;
    using platform::psRunning;
    using platform::psStarting;
    EXPECT_EQ(seen, (std::vector<std::pair<platform::TProgressStage, int>>{
                        {psStarting, 0}, {psRunning, 50}, {psRunning, 58}, {psRunning, 83}, {psEnding, 100}}));
    EXPECT_EQ(document.Frames().ItemCount(), 1);
}

TEST(OptimizeDocument, RefusesReducingToAPaletteAfterTheOtherSteps) {
    struct Case {
        const char* Name;
        TGIFOptimizeSteps Steps;
        TReductionMethod Method;
        bool Refused;
    };
    const Case cases[] = {
        {"palette without redundant", Steps({osReduceColors, osMergeFrames}), rdPalette, true},
        {"palette with redundant", Steps({osReduceColors, osMergeFrames, osRemoveRedundant}), rdPalette, false},
        {"no palette", Steps({osReduceColors, osMergeFrames}), rdNetscape, false},
        {"no reduction asked", Steps({osMergeFrames}), rdPalette, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen});
        AddPixels(document, 0, 0, {"01"});
        TGIFSubImage& second = AddPixels(document, 0, 0, {"01"});
        ProgressLog log;
        log.Attach(document);
        if (c.Refused)
            EXPECT_EQ(GIFErrorOf([&] { Optimize(document, c.Steps, c.Method); }), errors::SInvalidReductionMethod);
        else
            EXPECT_NO_THROW(Optimize(document, c.Steps, c.Method));
        EXPECT_TRUE(second.IsTransparent());  // merged before the refusal
        ASSERT_FALSE(log.Entries.empty());
        EXPECT_EQ(log.Entries.back().Stage, platform::psEnding);
        EXPECT_EQ(log.Entries.back().Percent, c.Refused ? 0 : 100);
    }
}

TEST(OptimizeDocument, NothingHappensWithoutFrames) {
    TGIFImage document;
    ProgressLog log;
    log.Attach(document);
    Optimize(document, kAllOptimizeSteps, rdPalette);
    EXPECT_TRUE(log.Entries.empty());
}

TEST(OptimizeDocument, HoldsThePainterListAndDropsTheCachedBitmap) {
    TGIFImage document;
    AddGlobalColors(document, {kRed, kGreen});
    AddPixels(document, 0, 0, {"01"});
    AddPixels(document, 0, 0, {"01"});
    ASSERT_NE(document.CachedBitmap(), nullptr);
    // A thread that asks for the list when the work starts gets it only once
    // the work is over: it is still waiting at the last report.
    std::future<std::int32_t> looker;
    bool waitingAtTheEnd = false;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage Stage, std::uint8_t, bool,
                              const platform::TRect&, const std::string&) {
        if (Stage == platform::psStarting)
            looker = std::async(std::launch::async, [&] { return document.ActivePainters().Count(); });
        if (Stage == platform::psEnding)
            waitingAtTheEnd = looker.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
    };
    Optimize(document, kAllOptimizeSteps);
    EXPECT_TRUE(waitingAtTheEnd);
    EXPECT_EQ(looker.get(), 0);
    EXPECT_FALSE(document.HasCachedBitmap());
}

TEST(WriteData, OptimizesFirstOnlyWhenAsked) {
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "OptimizeOnWriteData" : "as it is");
        TGIFImage document;
        AddGlobalColors(document, {kRed, kGreen, kBlue});
        TGIFSubImage& frame = AddPixels(document, 0, 0, {"01"});
        AddControl(frame, 10, fdKeep, 2);
        OptimizeOnWriteData = optimize;
        platform::TMemoryStream stream;
        document.WriteData(stream);
        OptimizeOnWriteData = false;
        EXPECT_EQ(frame.IsTransparent(), !optimize);
        EXPECT_GT(stream.Size(), 0);
    }
}

}  // namespace
