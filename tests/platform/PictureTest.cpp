/*
 * Checks how a picture holder picks, creates, replaces and keeps the graphic inside it. A small
 * graphic class defined here is registered under a file extension and a clipboard format, so the
 * tests can follow one value from a file, a clipboard handle or another object into the holder.
 * The registry and the class's static members are shared by the process, so the fixture registers
 * the class and resets its failure switch before each test and unregisters it afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Picture.h"
#include "support/ErrorOf.h"

namespace {

using namespace platform;
using test_support::ErrorOf;

// A graphic class of the test's own, counting how often its virtual
// constructor runs.
class TTestGraphic : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TTestGraphic)
    static inline int Constructed = 0;
    // When set, copying from another object of this class throws, which lets a test break an
    // assignment halfway.
    static inline bool FailAssign = false;
    TTestGraphic() { ++Constructed; }

    int Value = 0;
    void Assign(TPersistent* Source) override {
        if (auto* other = dynamic_cast<TTestGraphic*>(Source)) {
            if (FailAssign)
                throw EInvalidGraphic("refused");
            Value = other->Value;
            return;
        }
        // Sources of other classes are left to the base class.
        TGraphic::Assign(Source);
    }
    void Draw(TCanvas&, const TRect&) override {}
    bool GetEmpty() const override { return false; }
    std::int32_t GetHeight() const override { return 1; }
    std::int32_t GetWidth() const override { return 1; }
    void SetHeight(std::int32_t) override {}
    void SetWidth(std::int32_t) override {}
    // The whole file format is one byte, which becomes the value; a file holding the byte 42 loads
    // as 42.
    void LoadFromStream(TStream& Stream) override {
        std::uint8_t byte = 0;
        Stream.ReadBuffer(&byte, 1);
        Value = byte;
    }
    void SaveToStream(TStream& Stream) override {
        const auto byte = static_cast<std::uint8_t>(Value);
        Stream.WriteBuffer(&byte, 1);
    }
    // The handle's number is itself the value, so a test can pass 9 without allocating any
    // clipboard memory.
    void LoadFromClipboardFormat(std::uint16_t, THandle AData, HPALETTE) override { Value = static_cast<int>(AData); }
    void SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) override {}
};

PLATFORM_DEFINE_GRAPHIC_CLASS(TTestGraphic, nullptr);

class Pictures : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("pictures-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The extension is registered in capitals but is reported and looked up as "tst", so case
        // must not matter.
        TPicture::RegisterFileFormat("TST", "Test Files", &TTestGraphic::ClassInfo);
        TPicture::RegisterClipboardFormat(0xC0DE, &TTestGraphic::ClassInfo);
        // The switch is static and one test leaves it on, so without this reset that test would
        // affect the ones after it.
        TTestGraphic::FailAssign = false;
    }
    void TearDown() override {
        // A test may have unregistered the class already, so this call must also cope with a class
        // that is no longer known.
        TPicture::UnregisterGraphicClass(&TTestGraphic::ClassInfo);
        std::filesystem::remove_all(folder);
    }
    // Creates a one-byte file in the fixture's folder and returns its path, ready to hand to
    // LoadFromFile. The folder is removed after the test, files included.
    std::string Write(const std::string& name, std::uint8_t byte) {
        const auto path = folder / name;
        TMemoryStream stream;
        stream.Write(&byte, 1);
        stream.SaveToFile(path.string());
        return path.string();
    }
    std::filesystem::path folder;
};

TEST_F(Pictures, LoadFromFileChoosesClassByExtension) {
    TPicture picture;
    // The mixed case in the name checks that the extension is matched without regard to case.
    picture.LoadFromFile(Write("a.TsT", 42));
    auto* graphic = dynamic_cast<TTestGraphic*>(picture.Graphic());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->Value, 42);

    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    bitmap.SaveToFile((folder / "b.bmp").string());
    picture.LoadFromFile((folder / "b.bmp").string());
    EXPECT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 2);

    // The extension is unknown, so no class can be chosen, and the bitmap loaded before has to
    // stay in place.
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { picture.LoadFromFile(Write("c.xyz", 1)); }),
              "Unknown picture file extension (.xyz)");
    EXPECT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr) << "a failed load keeps the graphic";
}

TEST_F(Pictures, RegistryAnswersExtensionAndFilterAndForgetsUnregisteredClasses) {
    EXPECT_EQ(GraphicExtension(&TTestGraphic::ClassInfo), "tst");
    EXPECT_EQ(GraphicFilter(&TTestGraphic::ClassInfo), "Test Files (*.tst)|*.tst");
    EXPECT_EQ(GraphicExtension(&TBitmap::ClassInfo), "bmp");
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(0xC0DE));

    // Unregistering has to clear the extension, the class lookup and the clipboard format
    // together; a leftover in one of them would still lead to the class.
    TPicture::UnregisterGraphicClass(&TTestGraphic::ClassInfo);
    EXPECT_EQ(GraphicExtension(&TTestGraphic::ClassInfo), "");
    EXPECT_EQ(TPicture::FileFormatClass("tst"), nullptr);
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(0xC0DE));
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(Write("d.tst", 1)), EInvalidGraphic);
}

TEST_F(Pictures, AssignBuildsANewGraphicOfTheSourcesClass) {
    TTestGraphic source;
    source.Value = 7;
    // The counter covers the whole process, so only the difference counts. One more construction
    // shows that the holder built exactly one new object for the copy.
    const int before = TTestGraphic::Constructed;
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.Assign(&source);
    EXPECT_EQ(TTestGraphic::Constructed, before + 1);
    auto* copy = dynamic_cast<TTestGraphic*>(picture.Graphic());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &source);
    EXPECT_EQ(copy->Value, 7);
    EXPECT_EQ(changes, 1);

    TPicture other;
    // Given another picture as its source, the holder copies the graphic inside it.
    other.Assign(&picture);
    EXPECT_EQ(dynamic_cast<TTestGraphic*>(other.Graphic())->Value, 7);

    // The old graphic is kept when the copy fails.
    TTestGraphic::FailAssign = true;
    // The copy throws after a new graphic has been constructed. The same pointer must still be
    // held afterwards, so the new object may replace the old one only once the copy has succeeded.
    EXPECT_THROW(picture.Assign(&source), EInvalidGraphic);
    EXPECT_EQ(picture.Graphic(), copy);

    // Assigning null empties the holder, and its size then reads as zero instead of failing.
    picture.Assign(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 0);
}

TEST_F(Pictures, ClipboardFormatsChooseTheClass) {
    TPicture picture;
    picture.LoadFromClipboardFormat(0xC0DE, 9, nullptr);
    ASSERT_NE(dynamic_cast<TTestGraphic*>(picture.Graphic()), nullptr);
    EXPECT_EQ(dynamic_cast<TTestGraphic*>(picture.Graphic())->Value, 9);
    // No class is registered for 0xC0DF, one above the fixture's format, so there is nothing to
    // create.
    EXPECT_THROW(picture.LoadFromClipboardFormat(0xC0DF, 9, nullptr), EInvalidGraphic);
}

TEST_F(Pictures, BitmapReplacesAnotherGraphic) {
    TPicture picture;
    TTestGraphic source;
    picture.Assign(&source);
    // Asking for a bitmap while another class is held discards that graphic and puts an empty
    // bitmap in its place. The reference is to the holder's own object, not to a copy.
    TBitmap& bitmap = picture.Bitmap();
    EXPECT_EQ(picture.Graphic(), &bitmap);
    EXPECT_TRUE(bitmap.Empty());
}

}  // namespace
