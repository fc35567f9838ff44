// Every BMP the shared suites call valid becomes a frame that giflib reads
// back as the bitmap showed it: a paletted bitmap keeps its own colours and
// indices, a true-colour one lands on the 6x6x6 colour cube the default
// reduction uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusSupport.h"
#include "gifkit/gif/GIFImage.h"
#include "gif/color/ColorTestSupport.h"
#include "support/ByteStreams.h"

namespace {

namespace fs = std::filesystem;
using corpus::TColors;
using gif::TGIFColorTriple;
using platform::TBitmap;

const std::string kBmpFolder = std::string(GIF_SHARED_TESTDATA) + "/bmp/";

struct TBmpFile {
    std::string Name;   // below kBmpFolder
    std::string Class;  // as the folder's README.md gives it; empty when it is not listed
    bool Good() const { return Class == "valid"; }
};

// Every *.bmp below kBmpFolder, sorted, with the class the table of its
// folder's README.md gives it: rows of the form | `name.bmp` | class | ...
std::vector<TBmpFile> ClassifiedFiles() {
    std::map<std::string, std::string> classes;
    const std::regex row(R"(^\| `([^`]+\.bmp)` \| ([^|]+?) \|)");
    for (const auto& folder : fs::directory_iterator(kBmpFolder)) {
        std::ifstream readme(folder.path() / "README.md");
        const std::string prefix = folder.path().filename().string() + "/";
        for (std::string line; std::getline(readme, line);)
            if (std::smatch m; std::regex_search(line, m, row))
                classes[prefix + m[1].str()] = m[2].str();
    }
    std::vector<TBmpFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(kBmpFolder))
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            const std::string name = entry.path().lexically_relative(kBmpFolder).generic_string();
            files.push_back({name, classes.count(name) != 0 ? classes[name] : std::string{}});
        }
    std::sort(files.begin(), files.end(), [](const TBmpFile& a, const TBmpFile& b) { return a.Name < b.Name; });
    return files;
}

#define REQUIRE_BMP_DATA()                                                            \
    do {                                                                              \
        if (!fs::is_directory(kBmpFolder))                                            \
            GTEST_SKIP() << "the shared BMP suites are not in " << kBmpFolder         \
                         << " (they live in ../shared/testdata beside the checkout)"; \
    } while (false)

// The bitmap's indices, top row first, unpacking 1 and 4 bits per pixel
// from the high bits of each byte down.
gif_test::Bytes Indices(TBitmap& Bitmap, int BitsPerPixel) {
    gif_test::Bytes indices;
    const int perByte = 8 / BitsPerPixel;
    const int mask = (1 << BitsPerPixel) - 1;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        for (std::int32_t x = 0; x < Bitmap.Width(); ++x) {
            const int shift = 8 - BitsPerPixel * (x % perByte + 1);
            indices.push_back(static_cast<std::uint8_t>((row[x / perByte] >> shift) & mask));
        }
    }
    return indices;
}

std::string Describe(const TGIFColorTriple& C) {
    return std::to_string(C.Red) + "," + std::to_string(C.Green) + "," + std::to_string(C.Blue);
}

// The first pixel (row-major in a Width-wide picture) whose colour differs,
// or "" when all agree.
std::string FirstDifferentPixel(const TColors& Got, const TColors& Want, std::int32_t Width) {
    if (Got.size() != Want.size())
        return std::to_string(Got.size()) + " pixels against " + std::to_string(Want.size());
    const auto [got, want] = std::mismatch(Got.begin(), Got.end(), Want.begin());
    if (got == Got.end())
        return {};
    const auto at = static_cast<std::int32_t>(got - Got.begin());
    return "pixel (" + std::to_string(at % Width) + "," + std::to_string(at / Width) + ") is " + Describe(*got) +
           ", expected " + Describe(*want);
}

// The cube colour the Netscape reduction without dithering gives a colour:
// each channel v goes to level (v + 3) / 51 of 0, 51, ..., 255.
TGIFColorTriple NetscapeColor(const colortest::Rgb& Source) {
    const auto level = [](std::uint8_t v) { return static_cast<std::uint8_t>(51 * ((v + 3) / 51)); };
    return {level(Source.R), level(Source.G), level(Source.B)};
}

// The file as a bitmap, or null with the platform's message in Error; any
// other exception fails the test.
std::unique_ptr<TBitmap> LoadBitmap(const TBmpFile& File, std::string& Error) {
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->LoadFromFile(kBmpFolder + File.Name);
        return bitmap;
    } catch (const platform::Exception& e) {
        Error = e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "failed with an exception that is not the platform's: " << e.what();
    }
    return nullptr;
}

// Imports Bitmap into a new document, saves it, and checks giflib's reading
// of the one frame against the bitmap.
void ExpectImportReadByGiflib(TBitmap& Bitmap) {
    const platform::TPixelFormat format = Bitmap.PixelFormat();
    const std::int32_t width = Bitmap.Width();
    gif::TGIFImage document;
    ASSERT_EQ(document.ReductionMethod(), gif::rdNetscape);
    ASSERT_EQ(document.DitherKind(), gif::dkNearest);
    document.AppendFrame(&Bitmap);
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    const corpus::TGiflibDocument read = corpus::GiflibRead(gif_test::BytesOf(stream));
    ASSERT_TRUE(read.Ok) << "giflib error " << read.Error;
    ASSERT_EQ(read.Frames.size(), 1u);
    const corpus::TGiflibFrame& frame = read.Frames[0];
    ASSERT_EQ(frame.Width, width);
    ASSERT_EQ(frame.Height, Bitmap.Height());
    ASSERT_EQ(frame.Pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(frame.Height));

    if (format == platform::pf1bit || format == platform::pf4bit || format == platform::pf8bit) {
        const int bits = format == platform::pf1bit ? 1 : format == platform::pf4bit ? 4 : 8;
        TColors palette;
        for (const platform::TPaletteEntry& e : colortest::PaletteEntries(Bitmap.GetPalette()))
            palette.push_back({e.peRed, e.peGreen, e.peBlue});
        ASSERT_GE(frame.Colors.size(), palette.size());
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), frame.Colors.begin()))
            << "the first " << palette.size() << " entries of the colour map are not the palette";
        const gif_test::Bytes indices = Indices(Bitmap, bits);
        EXPECT_EQ(corpus::FirstDifferentByte(frame.Pixels.data(), indices.data(), indices.size()), "");
        return;
    }

    // The 216 colours of the cube, each once, and no pixel off them.
    ASSERT_GE(frame.Colors.size(), 216u);
    const std::set<std::uint32_t> cube = [&] {
        std::set<std::uint32_t> found;
        for (std::size_t i = 0; i < 216; ++i) {
            const TGIFColorTriple& c = frame.Colors[i];
            if (c.Red % 51 == 0 && c.Green % 51 == 0 && c.Blue % 51 == 0)
                found.insert((c.Red << 16) | (c.Green << 8) | c.Blue);
        }
        return found;
    }();
    EXPECT_EQ(cube.size(), 216u) << "the first 216 entries of the colour map are not the 6x6x6 cube";

    TBitmap copy;
    copy.Assign(&Bitmap);
    copy.SetPixelFormat(platform::pf24bit);
    TColors expected;
    for (const colortest::Rgb& p : colortest::Pixels24(copy))
        expected.push_back(NetscapeColor(p));
    ASSERT_LT(*std::max_element(frame.Pixels.begin(), frame.Pixels.end()), frame.Colors.size());
    TColors decoded;
    for (const std::uint8_t index : frame.Pixels)
        decoded.push_back(frame.Colors[index]);
    EXPECT_EQ(FirstDifferentPixel(decoded, expected, width), "");
}

TEST(BmpImport, OnlyFilesNotClassedValidAreRefused) {
    REQUIRE_BMP_DATA();
    const std::vector<TBmpFile> files = ClassifiedFiles();
    std::vector<const TBmpFile*> refused;
    std::ostringstream list;
    for (const TBmpFile& file : files) {
        SCOPED_TRACE(file.Name);
        EXPECT_FALSE(file.Class.empty()) << "no README.md classifies it";
        std::string error;
        if (!LoadBitmap(file, error) && !error.empty()) {
            refused.push_back(&file);
            list << "\n  " << file.Name << " (" << file.Class << "): " << error;
        }
    }
    SCOPED_TRACE("refused by the platform:" + list.str());
    for (const TBmpFile* file : refused)
        EXPECT_FALSE(file->Good()) << file->Name << " is classed valid";
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const TBmpFile& f) { return f.Good(); }), 39)
        << "valid files: 27 in bmpsuite/g, 3 in pillow, 9 in wuffs";
}

TEST(BmpImport, ValidFilesBecomeFramesThatGiflibReadsAsTheBitmapShows) {
    REQUIRE_BMP_DATA();
    for (const TBmpFile& file : ClassifiedFiles()) {
        if (!file.Good())
            continue;
        SCOPED_TRACE(file.Name);
        std::string error;
        const std::unique_ptr<TBitmap> bitmap = LoadBitmap(file, error);
        if (bitmap)
            ExpectImportReadByGiflib(*bitmap);
        else
            ADD_FAILURE() << "refused: " << error;
    }
}

}  // namespace
