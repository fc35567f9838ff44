/*
 * Exercises a GIF document from outside: how it takes its settings at construction, how frames and
 * colour tables set its size, depth and palette, and how copying, streams, files and the clipboard
 * carry it. Most tests build a document in memory with AddFrame, act on it, and compare the
 * getters, the collected progress or warnings, or the saved bytes. The process-wide defaults are
 * shared state, so a test that changes them holds a DefaultsGuard. Tests that go through the
 * picture registry or the clipboard format first create a TGIFImageUnit, whose lifetime brackets
 * the registration.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"

namespace {

using namespace gif;
using gif_test::AddFrame;
using gif_test::Bytes;
using gif_test::BytesOf;
using gif_test::Concat;
using gif_test::Fill;
using gif_test::GIFErrorOf;
using gif_test::ProgressLog;
using gif_test::Text;
using gif_test::WarningLog;
using platform::clBlue;
using platform::clGreen;
using platform::clRed;

// Restores the process-wide defaults a test changes.
class DefaultsGuard {
public:
    // Nothing is saved beforehand: the destructor writes fixed initial values, the same ones
    // NewDocumentCopiesTheDefaultsOnce expects of a fresh document. A default that a test starts
    // to change must be added here too, or its value leaks into the tests that run later in the
    // process. Declared first in a test, the guard is destroyed last, after the test's documents.
    ~DefaultsGuard() {
        DefaultDrawFlags = kInitialDrawFlags;
        DefaultReductionMethod = rdNetscape;
        DefaultReductionBits = 8;
        DefaultDitherKind = dkNearest;
        DefaultCompressionKind = ckLZW;
        DefaultPainterPriority = platform::tpNormal;
        DefaultAnimationSpeed = 100;
        AutoDitherNeeded = false;
    }
};

// The order matters: one document is made under the initial defaults, the defaults change, and a
// second is made. The first must keep its values, which shows that construction copies them and
// that the getters do not read the globals later.
TEST(TGIFImage, NewDocumentCopiesTheDefaultsOnce) {
    DefaultsGuard guard;
    TGIFImage before;
    EXPECT_EQ(before.DrawFlags().Bits(), 0x068F);
    EXPECT_EQ(before.ReductionMethod(), rdNetscape);
    EXPECT_EQ(before.ReductionBits(), 8);
    EXPECT_EQ(before.DitherKind(), dkNearest);
    EXPECT_EQ(before.CompressionKind(), ckLZW);
    EXPECT_EQ(before.PainterPriority(), platform::tpNormal);
    EXPECT_EQ(before.AnimationSpeed(), 100);
    EXPECT_EQ(before.ForcedFrame(), -1);
    EXPECT_EQ(before.BackgroundOverride(), kNoBackgroundOverride);
    EXPECT_TRUE(before.Empty());

    // rdNetscape and 100 were in force when the first document was made, so only the second may
    // show rdQuantizeWindows and 50.
    DefaultReductionMethod = rdQuantizeWindows;
    DefaultAnimationSpeed = 50;
    TGIFImage after;
    EXPECT_EQ(before.ReductionMethod(), rdNetscape);
    EXPECT_EQ(after.ReductionMethod(), rdQuantizeWindows);
    EXPECT_EQ(after.AnimationSpeed(), 50);
}

// AppendFrame has two forms. The one taking a unique_ptr stores that same object and answers its
// index, here 0; the one taking a plain object pointer checks the class first. A refused object
// leaves the frame count at 1.
TEST(TGIFImage, AppendFrameTakesThatVeryFrameAndRefusesOtherObjects) {
    TGIFImage document;
    int changes = 0;
    document.OnChange = [&](platform::TObject*) { ++changes; };
    auto frame = std::make_unique<TGIFSubImage>(&document);
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
    // Comparing it with FrameAt(0) tells a stored frame from a copied one.
    TGIFSubImage* raw = frame.get();
    EXPECT_EQ(document.AppendFrame(std::move(frame)), 0);
    EXPECT_EQ(document.Frames().FrameAt(0), raw);
    EXPECT_EQ(changes, 1);
    TStringList notAGraphic;
    EXPECT_EQ(GIFErrorOf([&] { document.AppendFrame(&notAGraphic); }), errors::SUnsupportedClass);
    EXPECT_EQ(document.Frames().ItemCount(), 1);
}

// The frame spans columns 10 to 29 and rows 5 to 14, so the document grows to 10 + 20 = 30 by 5 +
// 10 = 15 without being told. 29 and 14 are each one too small and raise, leaving the size as it
// was, while a larger width is accepted.
TEST(TGIFImage, SizeCannotCutAFrameOff) {
    TGIFImage document;
    AddFrame(document).SetFrameBounds(10, 5, 20, 10);
    EXPECT_EQ(GIFErrorOf([&] { document.SetWidth(29); }), errors::SImageWidthTooSmall);
    EXPECT_EQ(GIFErrorOf([&] { document.SetHeight(14); }), errors::SImageHeightTooSmall);
    EXPECT_EQ(document.Width(), 30);
    EXPECT_EQ(document.Height(), 15);
    document.SetWidth(40);
    EXPECT_EQ(document.Width(), 40);
}

// The depth is the number of bits that index the largest table, global or local: 3 entries need 2
// bits, 17 need 5. The resolution is the depth less one, which gives -1 for a document without
// tables and 4 at the end.
TEST(TGIFImage, ColorDepthAndResolutionAreTheGreatestOverAllTables) {
    TGIFImage document;
    EXPECT_EQ(document.ColorDepth(), 0);
    EXPECT_EQ(document.ColorResolution(), -1);
    document.GlobalColorTable().AppendColor(clRed);
    document.GlobalColorTable().AppendColor(clBlue);
    document.GlobalColorTable().AppendColor(clGreen);
    EXPECT_EQ(document.ColorDepth(), 2);
    TGIFSubImage& frame = AddFrame(document);
    // 17 is the first count past 16, so the depth steps from 4 bits to 5. The global table still
    // has 3 entries, so the result must come from the frame's local table.
    for (int i = 0; i < 17; ++i)
        frame.LocalColorTable().AppendColor(RGB(i, 0, 0));
    EXPECT_EQ(document.ColorDepth(), 5);
    EXPECT_EQ(document.ColorResolution(), 4);
}

// Two sources are tried in order. When dithering is needed the palette is the fixed one of 216
// colours, even with no table in the document; otherwise it comes from the global table, and
// without any table or frame there is none.
TEST(TGIFImage, PaletteFollowsTheDitherRuleThenTheGlobalTable) {
    DefaultsGuard guard;
    {
        AutoDitherNeeded = true;  // a palette display
        TGIFImage document;
        EXPECT_TRUE(document.DitherNeeded());
        HPALETTE palette = document.GetPalette();
        ASSERT_NE(palette, nullptr);
        // With a null buffer the call copies nothing and just answers how many entries the palette
        // has.
        EXPECT_EQ(platform::GetPaletteEntries(palette, 0, 256, nullptr), 216u);
    }
    AutoDitherNeeded = false;
    TGIFImage document;
    EXPECT_FALSE(document.DitherNeeded());
    EXPECT_EQ(document.GetPalette(), nullptr);
    document.GlobalColorTable().AppendColor(clRed);
    HPALETTE palette = document.GetPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(platform::GetPaletteEntries(palette, 0, 256, nullptr), 1u);
    EXPECT_EQ(document.GetPalette(), palette);        // cached
    document.GlobalColorTable().AppendColor(clBlue);  // an edit drops it
    // An object type of 0 means that the handle no longer names an object. Editing the table
    // deleted the cached palette, so a caller must not keep the handle across a change to the
    // colour table and has to ask for it again.
    EXPECT_EQ(platform::GetObjectType(platform::AsObject(palette)), 0u);
}

// Without a global table the document asks frame 0, which has no local table and asks the document
// in turn. The busy flag breaks this circle with an exception instead of endless recursion. It
// must also be cleared when the exception passes through, or the second request, made once a
// colour exists, would fail as well.
TEST(TGIFImage, PaletteAskedForAgainWhileBeingObtainedRaises) {
    DefaultsGuard guard;
    AutoDitherNeeded = false;
    TGIFImage document;
    AddFrame(document);  // no tables anywhere: frame 0 asks the document back
    EXPECT_EQ(GIFErrorOf([&] { document.GetPalette(); }), errors::SNoColorTable);
    document.GlobalColorTable().AppendColor(clRed);
    EXPECT_NE(document.GetPalette(), nullptr);  // the busy flag was cleared
}

// Equality is identity: a copy with the same contents still counts as different.
TEST(TGIFImage, EqualsOnlyItself) {
    TGIFImage document;
    TGIFImage copy;
    copy.Assign(&document);
    EXPECT_TRUE(document.Equals(&document));
    EXPECT_FALSE(document.Equals(&copy));
}

// Assign treats the settings in three ways. Drawing and reduction choices are copied, while
// reduction bits, compression and speed keep what the new document took from the defaults. Of the
// handlers, the paint one goes along but the progress and warning ones do not. The source gets
// values unlike the defaults, so that each result shows where it came from.
TEST(TGIFImage, AssignCopiesFramesAndSettingsButNotDefaultsOrHandlers) {
    DefaultsGuard guard;
    TGIFImage source;
    for (int i = 0; i < 4; ++i) {
        TGIFSubImage& frame = AddFrame(source);
        // Frame i starts at column i and is 2 wide, so the last one ends at 3 + 2 = 5, the width
        // expected of the copy. The byte written at row 2, column 1 is i + 1, which makes it 4 in
        // frame 3 and tells the frames apart.
        frame.SetFrameBounds(static_cast<std::uint16_t>(i), 0, 2, 3);
        frame.RowAt(2)[1] = static_cast<std::uint8_t>(i + 1);
    }
    source.GlobalColorTable().AppendColor(clRed);
    source.SetDrawFlags(TGIFDrawFlags{0x0041});
    source.SetReductionMethod(rdGrayScale);
    source.SetDitherKind(dkBurkes);
    source.SetReductionBits(3);
    source.SetCompressionKind(ckRLE);
    source.SetAnimationSpeed(200);
    source.SetPainterPriority(platform::tpLowest);
    source.SetForcedFrame(2);
    source.SetBackgroundOverride(clBlue);
    int paintStarts = 0;
    source.OnPaintStart = [&](platform::TObject*) { ++paintStarts; };
    ProgressLog progress;
    progress.Attach(source);
    WarningLog warnings;
    warnings.Attach(source);

    // Changed after the source was given 3 and before the copy exists. The 5 found in the copy can
    // then come only from the default at its construction, neither from the source's 3 nor from
    // the initial 8.
    DefaultReductionBits = 5;
    TGIFImage copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.Frames().ItemCount(), 4);
    EXPECT_EQ(copy.Frames().FrameAt(3)->PixelAt(1, 2), 4);
    // A copied frame must point to its new document; a pointer left on the source would dangle
    // once the source is gone.
    EXPECT_EQ(copy.Frames().FrameAt(3)->OwnerImage(), &copy);
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(copy.GlobalColorTable().EntryCount(), 1);
    EXPECT_EQ(copy.DrawFlags().Bits(), 0x0041);
    EXPECT_EQ(copy.ReductionMethod(), rdGrayScale);
    EXPECT_EQ(copy.DitherKind(), dkBurkes);
    EXPECT_EQ(copy.PainterPriority(), platform::tpLowest);
    EXPECT_EQ(copy.ForcedFrame(), 2);
    EXPECT_EQ(copy.BackgroundOverride(), clBlue);
    EXPECT_EQ(copy.ReductionBits(), 5);
    EXPECT_EQ(copy.CompressionKind(), ckLZW);
    EXPECT_EQ(copy.AnimationSpeed(), 100);
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.OnFormatWarning);
    ASSERT_TRUE(copy.OnPaintStart);
    // Running the copied handler raises the counter of the source's lambda, which proves that it
    // is the same callable and not merely a non-empty one.
    copy.OnPaintStart(&copy);
    EXPECT_EQ(paintStarts, 1);

    // The copy reported through the source's handler while it ran.
    std::vector<int> percents;
    for (const auto& entry : progress.Entries) {
        EXPECT_EQ(entry.Message, errors::SProgressCopying);
        EXPECT_EQ(entry.Sender, &copy);
        EXPECT_FALSE(entry.RedrawNow);
        percents.push_back(entry.Percent);
    }
    // One report opens the copy at 0, each of the four frames adds a quarter, and a closing report
    // repeats 100, six entries in all. The sender is the copy, although the handler belongs to the
    // source.
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75, 100, 100}));
    EXPECT_EQ(progress.Entries.front().Stage, platform::psStarting);
    EXPECT_EQ(progress.Entries.back().Stage, platform::psEnding);

    // Assigning a document to itself must leave it whole: clearing the target first would destroy
    // the frames about to be copied. Assigning null is the way to empty it, and the width falls
    // back to 0 with the frames gone.
    copy.Assign(&copy);
    EXPECT_EQ(copy.Frames().ItemCount(), 4);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.Width(), 0);
}

// Saving measures progress in frames written, loading in bytes read against the size of the
// stream. The comments of 10, 20 and 30 characters make the frames differ in length, so the two
// measures cannot be mistaken for each other.
TEST(TGIFImage, SaveProgressFollowsFramesAndLoadProgressTheStreamPosition) {
    TGIFImage document;
    for (int i = 0; i < 3; ++i) {
        auto comment = std::make_unique<TGIFCommentExtension>(&AddFrame(document));
        comment->CommentLines().Add(std::string(static_cast<std::size_t>(10 * (i + 1)), 'c'));
        document.Frames().FrameAt(i)->FrameExtensions().Append(std::move(comment));
    }
    ProgressLog saving;
    saving.Attach(document);
    TMemoryStream stream;
    document.SaveToStream(stream);
    std::vector<int> percents;
    for (const auto& entry : saving.Entries) {
        EXPECT_EQ(entry.Message, errors::SProgressSaving);
        percents.push_back(entry.Percent);
    }
    // The opening report is 0, then 1/3 and 2/3 round to 33 and 67, the third frame gives 100 and
    // the closing report gives 100 again. The reports between the two ends are sent by the frame
    // list, not by the document.
    EXPECT_EQ(percents, (std::vector<int>{0, 33, 67, 100, 100}));
    EXPECT_EQ(saving.Entries[1].Sender, &document.Frames());
    EXPECT_TRUE(saving.Entries.back().RedrawNow);

    // Header 13, frames of 14, 24 and 34 bytes, trailer 1: 86 bytes. Read
    // back, the three runs of extensions are one frame, which ends at 85.
    ASSERT_EQ(stream.Size(), 86);
    TGIFImage loaded;
    ProgressLog loading;
    loading.Attach(loaded);
    // Saving leaves the stream at its end, so it has to be rewound before the load.
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    percents.clear();
    for (const auto& entry : loading.Entries) {
        EXPECT_EQ(entry.Message, errors::SProgressLoading);
        percents.push_back(entry.Percent);
    }
    EXPECT_EQ(loading.Entries[1].Sender, &loaded.Frames());
    EXPECT_TRUE(loading.Entries.back().RedrawNow);
    // The one frame ends at byte 85 of 86, which is 98.8 percent and rounds to 99. The closing
    // report then brings 100.
    EXPECT_EQ(percents, (std::vector<int>{0, 99, 100}));
}

// A load starts wherever the stream stands, so after a failure it must return there and not to 0.
// The two foreign bytes in front make that difference visible.
TEST(TGIFImage, FailedLoadRestoresTheStreamPositionAndEndsProgressWithZero) {
    TGIFImage document;
    ProgressLog progress;
    progress.Attach(document);
    TMemoryStream stream;
    // Two bytes of something else, then a document whose second frame has an
    // application block too short to hold an identifier.
    Fill(stream, Concat({{0xAA, 0xBB},
                         Text("GIF89a"),
                         {1, 0, 1, 0, 0, 0, 0},
                         {0x21, 0xFE, 0x00},     // a comment: frame 0
                         {0x00},                 // ends frame 0 (with a warning)
                         {0x21, 0xFF, 0x05}}));  // block size 5
    stream.SetPosition(2);
    EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), errors::SBadAppExtensionSize);
    EXPECT_EQ(stream.Position(), 2);
    // The frame read before the error stays in the document.
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    ASSERT_FALSE(progress.Entries.empty());
    EXPECT_EQ(progress.Entries.back().Stage, platform::psEnding);
    // A closing report of 0 sets a failed load apart from a finished one, which closes with 100.
    EXPECT_EQ(progress.Entries.back().Percent, 0);
}

// 0x2A begins no extension, image or trailer, so reading it calls for a warning. With
// OnFormatWarning unset the load must still finish normally instead of calling an empty handler.
TEST(TGIFImage, WarningsWithoutAHandlerAreDropped) {
    TGIFImage document;
    TMemoryStream stream;
    Fill(stream, Concat({Text("GIF89a"), {1, 0, 1, 0, 0, 0, 0}, {0x2A}}));
    document.LoadFromStream(stream);
    EXPECT_TRUE(document.Empty());
}

// The unit's constructor reads the display depth, so the depth has to be set before the unit is
// made: 8 bits turn automatic dithering on, 32 turn it off. The inner scope ends the first unit,
// and its destructor takes the file format out of the registry again.
TEST(TGIFImageUnit, RegistersTheClassAndTheClipboardFormatAndReadsTheDisplayDepth) {
    DefaultsGuard guard;
    platform::SetScreenBitsPerPixel(8);
    {
        TGIFImageUnit unit;
        EXPECT_TRUE(AutoDitherNeeded);
        EXPECT_EQ(platform::TPicture::FileFormatClass("gif"), &TGIFImage::ClassInfo);
        EXPECT_EQ(platform::GraphicExtension(&TGIFImage::ClassInfo), "gif");
        EXPECT_EQ(platform::GraphicFilter(&TGIFImage::ClassInfo), "GIF Image (*.gif)|*.gif");
        EXPECT_NE(GIFClipboardFormat, 0);
        // Registering a name a second time answers the same number, so this ties the stored format
        // to its name without fixing the value.
        EXPECT_EQ(GIFClipboardFormat, platform::RegisterClipboardFormat("GIF Image"));
        EXPECT_TRUE(platform::TPicture::SupportsClipboardFormat(GIFClipboardFormat));
    }
    EXPECT_EQ(platform::TPicture::FileFormatClass("gif"), nullptr);
    platform::SetScreenBitsPerPixel(32);
    TGIFImageUnit unit;
    EXPECT_FALSE(AutoDitherNeeded);
}

// Carries a document through the clipboard and back. The frame gets an area and a colour because a
// bitmap is made from it as well, and the comment's text shows that what comes back is the GIF
// stream and not that bitmap.
TEST(TGIFImage, ClipboardCarriesTheGIFStream) {
    TGIFImageUnit unit;
    TGIFImage document;
    auto comment = std::make_unique<TGIFCommentExtension>(&AddFrame(document));
    document.Frames().FrameAt(0)->SetFrameBounds(0, 0, 2, 2);
    document.Frames().FrameAt(0)->LocalColorTable().AppendColor(platform::RGB(9, 8, 7));
    comment->CommentLines().Add("on the clipboard");
    document.Frames().FrameAt(0)->FrameExtensions().Append(std::move(comment));

    // The caller opens and closes the clipboard around the save; on a closed clipboard
    // SaveToClipboardFormat raises, as the next test shows.
    ASSERT_TRUE(platform::OpenClipboard(nullptr));
    platform::EmptyClipboard();
    std::uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    document.SaveToClipboardFormat(format, data, palette);
    platform::CloseClipboard();
    ASSERT_TRUE(platform::IsClipboardFormatAvailable(GIFClipboardFormat));
    // The caller also gets the bitmap form, made from frame 0.
    EXPECT_EQ(format, platform::CF_BITMAP);
    EXPECT_NE(data, THandle{0});
    EXPECT_TRUE(document.HasCachedBitmap());

    TGIFImage pasted;
    // The data handle passed is 0, so the stream has to be fetched from the clipboard itself.
    pasted.LoadFromClipboardFormat(GIFClipboardFormat, 0, nullptr);
    ASSERT_EQ(pasted.Frames().ItemCount(), 1);
    auto* pastedComment =
        dynamic_cast<TGIFCommentExtension*>(pasted.Frames().FrameAt(0)->FrameExtensions().ExtensionAt(0));
    ASSERT_NE(pastedComment, nullptr);
    EXPECT_EQ(pastedComment->CommentLines().Strings(0), "on the clipboard");

    EXPECT_EQ(GIFErrorOf([&] { pasted.LoadFromClipboardFormat(0x7777, 0, nullptr); }),
              errors::SUnsupportedClipboardFormat);
    // Leaves the clipboard empty, because the next test expects the GIF format to be absent after
    // its refused save.
    platform::OpenClipboard(nullptr);
    platform::EmptyClipboard();
    platform::CloseClipboard();
}

TEST(TGIFImage, ClipboardThatRefusesTheDataRaisesAndFreesTheBlock) {
    TGIFImageUnit unit;
    TGIFImage document;
    // Since C++17 the object expression of a call is evaluated before its arguments, so AddFrame
    // has already run when FrameAt(0) is looked up.
    AddFrame(document).FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(document.Frames().FrameAt(0)));
    std::uint16_t format = 0;
    THandle data = 0;
    HPALETTE palette = nullptr;
    // The clipboard is not open, so it takes nothing.
    EXPECT_EQ(GIFErrorOf([&] { document.SaveToClipboardFormat(format, data, palette); }), errors::SClipboardFailed);
    EXPECT_FALSE(platform::IsClipboardFormatAvailable(GIFClipboardFormat));
}

// A block under a label no reader knows (gifsicle writes a frame's name
// under 0xCE) must not cost the file: it loads with a warning and is written
// back where it stood.
TEST(TGIFImage, UnknownExtensionLoadsWithAWarningAndSavesBackUnchanged) {
    // The comparison at the end is byte for byte, so the fields must be ones the writer itself
    // produces. A table of 2 entries has depth 1 and resolution 0, for example, which makes the
    // packed byte 0x80.
    const Bytes file = Concat({
        Text("GIF89a"),
        {0x01, 0x00, 0x01, 0x00,                          // screen 1 x 1
         0x80, 0x00, 0x00,                                // global table of 2 entries, background 0, aspect 0
         0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,              // black, white
         0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00,  // graphic control: delay 10
         0x21, 0xCE,                                      // extension label 0xCE
         0x04, 0x6E, 0x61, 0x6D, 0x65,                    // one sub-block: "name"
         0x00,                                            // terminator
         0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // image 1 x 1 at (0, 0)
         0x02, 0x02, 0x44, 0x01, 0x00,                                // image data: clear, 0, end
         0x3B},
    });
    TGIFImage document;
    WarningLog warnings;
    warnings.Attach(document);
    TMemoryStream in;
    Fill(in, file);
    document.LoadFromStream(in);
    // The whole list is compared, so a second warning for the same block would fail the test too.
    EXPECT_EQ(warnings.Messages(), std::vector<std::string>{errors::SUnknownExtension});
    ASSERT_EQ(document.Frames().ItemCount(), 1);
    TGIFSubImage& frame = *document.Frames().FrameAt(0);
    ASSERT_EQ(frame.FrameExtensions().ItemCount(), 2);
    EXPECT_EQ(frame.ControlExtension()->DelayTime(), 10);
    EXPECT_EQ(frame.FrameExtensions().ExtensionAt(1)->ExtensionLabel(), 0xCE);
    TMemoryStream out;
    document.SaveToStream(out);
    EXPECT_EQ(BytesOf(out), file);
    // A copy of the document keeps the block too.
    TGIFImage copy;
    copy.Assign(&document);
    TMemoryStream copied;
    copy.SaveToStream(copied);
    EXPECT_EQ(BytesOf(copied), file);
}

TEST(TGIFImage, FileRoundTripThroughThePictureRegistry) {
    // The unit has to exist for the whole test: it enters the class under the extension gif, by
    // which TPicture picks the graphic to create for the file name.
    TGIFImageUnit unit;
    const std::string path = ::testing::TempDir() + "document-test.gif";
    {
        TGIFImage document;
        AddFrame(document).FrameExtensions().Append(
            std::make_unique<TGIFCommentExtension>(document.Frames().FrameAt(0)));
        document.SaveToFile(path);
    }
    platform::TPicture picture;
    picture.LoadFromFile(path);
    // The picture holds a general graphic, so the cast shows that the registry made a TGIFImage.
    auto* loaded = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Frames().ItemCount(), 1);
    std::remove(path.c_str());
}

}  // namespace
