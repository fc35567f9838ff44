// The main window driven as a person would: its buttons clicked, its save
// dialog answered, its panes read back from what reached the screen. The
// files it writes are read by giflib, not by our own reader.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "app/Unit1.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/GIFColorMap.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFSubImage.h"
#include "gifkit/gif/render/GIFPainter.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Streams.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using Bytes = std::vector<std::uint8_t>;
using formstest::ScreenPixel;
using formstest::WaitUntil;

const std::string kSampleFrames = GIF_SAMPLE_FRAMES;

Bytes ReadBytes(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own for each test, removed afterwards.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Name)
        : FPath(fs::temp_directory_path() / ("app_tests-" + std::to_string(::getpid()) + "-" + Name)) {
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TScratchFolder() { fs::remove_all(FPath); }
    const fs::path& Path() const { return FPath; }
    std::string Folder() const { return FPath.string() + PathDelim; }

private:
    fs::path FPath;
};

// Frames 0 to Count - 1 of the rendered animation as numbered bitmap files,
// and the window reading its frames from there.
void UseFrames(const TScratchFolder& Folder, const tools::FrameSettings& Settings,
               std::int32_t Count = TForm1::FrameCount) {
    for (std::int32_t i = 0; i < Count; ++i)
        tools::RenderFrame(Settings, i)->SaveToFile(Folder.Folder() + Format("%.6d", i) + ".bmp");
    Form1->SetFrameFolder(Folder.Folder());
}

tools::FrameSettings SmallFrames(std::int32_t Bits, std::int32_t Colors = 256) {
    tools::FrameSettings settings;
    settings.Width = 48;
    settings.Height = 36;
    settings.Bits = Bits;
    settings.Colors = Colors;
    return settings;
}

// What giflib reads of one frame: its extension blocks in order (function
// code and the bytes of each sub-block), and its graphic control block.
struct TGiflibFrame {
    std::vector<std::pair<int, std::vector<Bytes>>> Extensions;
    GraphicsControlBlock Control{};
    bool HasControl = false;
};

std::vector<TGiflibFrame> GiflibFrames(const fs::path& Path, std::string& Error) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(Path.c_str(), &error);
    if (file == nullptr) {
        Error = "giflib cannot open the file: error " + std::to_string(error);
        return {};
    }
    std::vector<TGiflibFrame> frames;
    if (DGifSlurp(file) != GIF_OK) {
        Error = "giflib cannot read the file: error " + std::to_string(file->Error);
    } else {
        for (int i = 0; i < file->ImageCount; ++i) {
            const SavedImage& image = file->SavedImages[i];
            TGiflibFrame frame;
            int code = 0;
            for (int b = 0; b < image.ExtensionBlockCount; ++b) {
                const ExtensionBlock& block = image.ExtensionBlocks[b];
                const Bytes bytes(block.Bytes, block.Bytes + block.ByteCount);
                if (block.Function != CONTINUE_EXT_FUNC_CODE) {
                    code = block.Function;
                    frame.Extensions.push_back({code, {bytes}});
                } else if (!frame.Extensions.empty()) {
                    frame.Extensions.back().second.push_back(bytes);
                }
            }
            frame.HasControl = DGifSavedExtensionToGCB(file, i, &frame.Control) == GIF_OK;
            frames.push_back(frame);
        }
    }
    DGifCloseFile(file, &error);
    return frames;
}

// The looping block as giflib hands it over: the application identifier,
// then the sub-block with id 1 and a loop count of 0.
const std::vector<Bytes> kLoopForever = {
    {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'},
    {0x01, 0x00, 0x00},
};

// Every frame with its control block (delay 30, transparent Index), frame 0
// with the looping block before it, and nothing else.
void ExpectGenerateExtensions(const std::vector<TGiflibFrame>& Frames, int Index) {
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TGiflibFrame& frame = Frames[i];
        std::vector<int> codes;
        for (const auto& extension : frame.Extensions)
            codes.push_back(extension.first);
        if (i == 0) {
            ASSERT_EQ(codes, (std::vector<int>{APPLICATION_EXT_FUNC_CODE, GRAPHICS_EXT_FUNC_CODE}));
            EXPECT_EQ(frame.Extensions[0].second, kLoopForever);
        } else {
            ASSERT_EQ(codes, std::vector<int>{GRAPHICS_EXT_FUNC_CODE});
        }
        ASSERT_TRUE(frame.HasControl);
        EXPECT_EQ(frame.Control.DelayTime, 30);
        EXPECT_EQ(frame.Control.TransparentColor, Index);
        EXPECT_EQ(frame.Control.DisposalMode, DISPOSAL_UNSPECIFIED);
    }
}

// The document that Generate builds from the files in Folder, made here
// without the window and written to bytes.
Bytes LibraryGenerate(const std::string& Folder) {
    gif::TGIFImage document;
    for (std::int32_t i = 0; i < TForm1::FrameCount; ++i) {
        TBitmap bitmap;
        bitmap.LoadFromFile(Folder + Format("%.6d", i) + ".bmp");
        gif::AppendAnimationFrame(document, &bitmap, {});
    }
    TMemoryStream stream;
    document.SaveToStream(stream);
    const auto* data = static_cast<const std::uint8_t*>(stream.Memory());
    return {data, data + stream.Size()};
}

// Records the application cursor each time Image2 is painted, which
// Generate does once for every frame it adds.
class TCursorAtPaint : public QObject {
public:
    std::vector<TCursor> Cursors;
    std::vector<int> Shapes;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            Cursors.push_back(Screen->Cursor());
            const QCursor* cursor = QGuiApplication::overrideCursor();
            Shapes.push_back(cursor == nullptr ? -1 : cursor->shape());
        }
        return false;
    }
};

// What the screen shows of an image control.
QImage ShownImage(const TImage& Image) {
    const QWidget* widget = WidgetOf(Image);
    const QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height()).toImage();
}

gif::TGIFImage* ShownDocument(TForm1& Form) { return dynamic_cast<gif::TGIFImage*>(Form.Image2->Picture().Graphic()); }

class MainFormTest : public formstest::FormsTest {
protected:
    void SetUp() override {
        FDrawFlags = gif::DefaultDrawFlags;
        FReductionMethod = gif::DefaultReductionMethod;
        FDitherKind = gif::DefaultDitherKind;
        // As at program start.
        gif::DefaultDrawFlags = gif::kInitialDrawFlags;
        gif::DefaultReductionMethod = gif::rdNetscape;
        gif::DefaultDitherKind = gif::dkNearest;
        FObjectsWithoutForm = GdiObjectCount();
        Application->CreateForm(Form1);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form1)));
    }
    void TearDown() override {
        FormsTest::TearDown();
        Form1 = nullptr;
        gif::DefaultDrawFlags = FDrawFlags;
        gif::DefaultReductionMethod = FReductionMethod;
        gif::DefaultDitherKind = FDitherKind;
    }

    static bool HaveSampleFrames() { return fs::is_regular_file(kSampleFrames + "/000199.bmp"); }

    // Clicks Save and answers the dialog with Typed (or cancels it).
    TFileDialogView Save(const std::optional<std::string>& Typed) {
        TFileDialogView seen;
        TSaveDialog::SetAnswerHook([&](const TFileDialogView& View) {
            seen = View;
            return Typed;
        });
        Form1->Button2->Click();
        TSaveDialog::SetAnswerHook({});
        return seen;
    }

    // The objects of the graphics layer before the window was made.
    std::int32_t FObjectsWithoutForm = 0;

private:
    gif::TGIFDrawFlags FDrawFlags;
    gif::TReductionMethod FReductionMethod;
    gif::TDitherKind FDitherKind;
};

TEST_F(MainFormTest, LaysOutTheWindowAndItsControls) {
    TForm1& form = *Form1;
    EXPECT_EQ(form.Caption(), "Form1");
    EXPECT_EQ(form.Left(), 118);
    EXPECT_EQ(form.Top(), 143);
    EXPECT_EQ(form.Width(), 944);
    EXPECT_EQ(form.Height(), 557);
    EXPECT_EQ(form.Color(), clBtnFace);
    EXPECT_EQ(form.Font().Name(), "MS Sans Serif");
    EXPECT_EQ(form.Font().Height(), -11);
    EXPECT_EQ(form.Font().Charset(), DEFAULT_CHARSET);

    struct TPlace {
        TControl* Control;
        const char* Name;
        std::int32_t Left, Top, Width, Height;
    };
    for (const TPlace& p :
         {TPlace{form.Image1, "Image1", 16, 56, 450, 450}, TPlace{form.Image2, "Image2", 480, 56, 450, 450},
          TPlace{form.Button1, "Button1", 16, 16, 81, 33}, TPlace{form.Button2, "Button2", 104, 16, 81, 33}}) {
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(p.Control->Name(), p.Name);
        EXPECT_EQ(p.Control->Left(), p.Left);
        EXPECT_EQ(p.Control->Top(), p.Top);
        EXPECT_EQ(p.Control->Width(), p.Width);
        EXPECT_EQ(p.Control->Height(), p.Height);
    }
    EXPECT_TRUE(form.Image1->AutoSize());
    EXPECT_TRUE(form.Image2->AutoSize());
    EXPECT_EQ(form.Image1->Picture().Graphic(), nullptr);
    EXPECT_EQ(form.Image2->Picture().Graphic(), nullptr);
    EXPECT_EQ(form.Button1->Caption(), "Generate");
    EXPECT_EQ(form.Button2->Caption(), "Save");
    EXPECT_EQ(form.Button1->TabOrder(), 0);
    EXPECT_EQ(form.Button2->TabOrder(), 1);
    EXPECT_EQ(form.SaveDialog1->Name(), "SaveDialog1");
    EXPECT_EQ(form.SaveDialog1->Filter(), "");
    EXPECT_EQ(form.SaveDialog1->DefaultExt(), "");

    // The frames are read from vorn/ beside the executable.
    const std::string beside = ExtractFilePath(ApplicationExeName()) + "vorn/";
    EXPECT_EQ(form.FrameFileName(0), beside + "000000.bmp");
    EXPECT_EQ(form.FrameFileName(199), beside + "000199.bmp");
}

TEST_F(MainFormTest, CreatingTheFormMakesLaterDocumentsPaintDirectly) {
    EXPECT_TRUE(gif::DefaultDrawFlags.Contains(gif::dfDirect));
    EXPECT_EQ(gif::DefaultDrawFlags.Bits(), gif::kInitialDrawFlags.Bits() | (1u << gif::dfDirect));
    EXPECT_TRUE(gif::TGIFImage().DrawFlags().Contains(gif::dfDirect));
}

// Save before any Generate: there is nothing to save, so the button is
// disabled, and a click that reaches it anyway opens no dialog.
TEST_F(MainFormTest, SaveIsOfferedOnlyOnceThereIsSomethingToSave) {
    EXPECT_FALSE(Form1->Button2->Enabled());
    bool asked = false;
    TSaveDialog::SetAnswerHook([&](const TFileDialogView&) {
        asked = true;
        return std::nullopt;
    });
    Form1->Button2Click(Form1->Button2);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Form1->SaveDialog1->DefaultExt(), "");
}

TEST_F(MainFormTest, GenerateShowsTheLastFrameAndAnimatesTheDocument) {
    if (!HaveSampleFrames())
        GTEST_SKIP() << "the sample frames are not in " << kSampleFrames;
    TCursorAtPaint cursors;
    WidgetOf(*Form1->Image2)->installEventFilter(&cursors);
    Form1->Button1->Click();
    WidgetOf(*Form1->Image2)->removeEventFilter(&cursors);

    // Busy while each frame was added, the default cursor after.
    ASSERT_GE(cursors.Cursors.size(), std::size_t{TForm1::FrameCount});
    EXPECT_EQ(cursors.Cursors, std::vector<TCursor>(cursors.Cursors.size(), crHourGlass));
    EXPECT_EQ(cursors.Shapes, std::vector<int>(cursors.Shapes.size(), Qt::WaitCursor));
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The left pane shows the last file read, pixel for pixel.
    TBitmap last;
    last.LoadFromFile(kSampleFrames + "/000199.bmp");
    ASSERT_EQ(Form1->Image1->Width(), last.Width());
    ASSERT_EQ(Form1->Image1->Height(), last.Height());
    for (std::int32_t y = 0; y < last.Height(); y += 23)
        for (std::int32_t x = 0; x < last.Width(); x += 31)
            ASSERT_EQ(ScreenPixel(WidgetOf(*Form1->Image1), x, y), formstest::Rgb(last.Canvas().Pixels(x, y)))
                << "at " << x << ", " << y;

    // The right pane holds a copy of the whole document, which animates.
    gif::TGIFImage* shown = ShownDocument(*Form1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Frames().ItemCount(), TForm1::FrameCount);
    EXPECT_TRUE(shown->DrawFlags().Contains(gif::dfDirect));
    EXPECT_TRUE(Form1->Button2->Enabled());
    ASSERT_TRUE(WaitUntil([&] { return shown->DrawPainter() != nullptr; }));
    const QImage first = ShownImage(*Form1->Image2);
    EXPECT_TRUE(WaitUntil([&] { return ShownImage(*Form1->Image2) != first; }))
        << "the right pane did not change in " << formstest::kWaitMs << " ms";
}

TEST_F(MainFormTest, SaveWritesTheAnimationThatGenerateBuilt) {
    if (!HaveSampleFrames())
        GTEST_SKIP() << "the sample frames are not in " << kSampleFrames;
    Form1->Button1->Click();
    ASSERT_NE(ShownDocument(*Form1), nullptr);

    TScratchFolder out("save");
    // A name typed without an extension gets the document's own.
    const TFileDialogView view = Save(out.Folder() + "animation");
    EXPECT_EQ(view.DefaultSuffix, "gif");
    EXPECT_EQ(view.NameFilters, std::vector<std::string>{"GIF Image (*.gif)"});
    EXPECT_EQ(Form1->SaveDialog1->Filter(), "GIF Image (*.gif)|*.gif");
    const fs::path saved = out.Path() / "animation.gif";
    ASSERT_TRUE(fs::is_regular_file(saved));

    std::string error;
    const std::vector<TGiflibFrame> frames = GiflibFrames(saved, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(frames.size(), std::size_t{TForm1::FrameCount});
    ExpectGenerateExtensions(frames, 255);
    // The copy the window shows writes what the document it copied writes.
    EXPECT_TRUE(ReadBytes(saved) == LibraryGenerate(kSampleFrames + "/"));
}

TEST_F(MainFormTest, CancellingTheSaveDialogWritesNothing) {
    TScratchFolder frames("cancel-frames");
    UseFrames(frames, SmallFrames(8));
    Form1->Button1->Click();
    ASSERT_NE(ShownDocument(*Form1), nullptr);

    TScratchFolder out("cancel");
    Form1->SaveDialog1->SetInitialDir(out.Path().string());
    const TFileDialogView view = Save(std::nullopt);
    EXPECT_EQ(view.DefaultSuffix, "gif");
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

// The picture saves its graphic: a GIF stream under whatever name was typed.
TEST_F(MainFormTest, SaveWritesAGifWhateverTheExtensionTyped) {
    TScratchFolder frames("extension-frames");
    UseFrames(frames, SmallFrames(8));
    Form1->Button1->Click();
    ASSERT_NE(ShownDocument(*Form1), nullptr);

    TScratchFolder out("extension");
    Save(out.Folder() + "picture.png");
    const Bytes written = ReadBytes(out.Path() / "picture.png");
    ASSERT_GE(written.size(), 6u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF89a");
    EXPECT_TRUE(written == LibraryGenerate(frames.Folder()));
}

// A save that cannot be written (here: the file size limit stops it after
// 4 KiB) shows the platform's message and leaves the file that was there.
TEST_F(MainFormTest, AFailedSaveKeepsThePreviousFileAndShowsTheMessage) {
    TScratchFolder frames("failed-save-frames");
    UseFrames(frames, SmallFrames(8));
    Form1->Button1->Click();
    ASSERT_NE(ShownDocument(*Form1), nullptr);

    TScratchFolder out("failed-save");
    const fs::path target = out.Path() / "animation.gif";
    const Bytes previous = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B};
    std::ofstream(target, std::ios::binary)
        .write(reinterpret_cast<const char*>(previous.data()), static_cast<std::streamsize>(previous.size()));
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{4096, limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Save(target.string());
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text, "");
    EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(ReadBytes(target) == previous);
    // Nothing but the previous file: no temporary was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 1);
    // The document is unchanged, and saving it again works.
    Save(target.string());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_GT(fs::file_size(target), 4096u);
}

// Index 255 lies beyond a palette of 16 colours: each frame's transparent
// colour becomes entry 0, and the warning about it stays silent.
TEST_F(MainFormTest, ShortPalettesMakeEntryZeroTransparentSilently) {
    TScratchFolder frames("short");
    UseFrames(frames, SmallFrames(8, 16));
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    Form1->Button1->Click();
    EXPECT_TRUE(boxes.empty());

    TScratchFolder out("short-out");
    Save(out.Folder() + "short.gif");
    std::string error;
    const std::vector<TGiflibFrame> saved = GiflibFrames(out.Path() / "short.gif", error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(saved.size(), std::size_t{TForm1::FrameCount});
    ExpectGenerateExtensions(saved, 0);
}

// A file that fails to load ends Generate with the platform's message. The
// left pane keeps the last bitmap that loaded, the right pane the last frame
// it was shown, never a partial document.
TEST_F(MainFormTest, AMissingFrameStopsGenerateAndShowsNoPartialDocument) {
    TScratchFolder frames("missing");
    UseFrames(frames, SmallFrames(8), 3);
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    Form1->Button1->Click();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find(frames.Folder() + "000003.bmp"), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    TBitmap third;
    third.LoadFromFile(frames.Folder() + "000002.bmp");
    for (TImage* image : {Form1->Image1, Form1->Image2}) {
        SCOPED_TRACE(image->Name());
        ASSERT_NE(dynamic_cast<TBitmap*>(image->Picture().Graphic()), nullptr);
        for (std::int32_t y = 0; y < third.Height(); y += 7)
            for (std::int32_t x = 0; x < third.Width(); x += 5)
                ASSERT_EQ(dynamic_cast<TBitmap*>(image->Picture().Graphic())->Canvas().Pixels(x, y),
                          third.Canvas().Pixels(x, y));
    }
    // A second failure ends in the same state: nothing of the document of
    // three frames was kept.
    const std::int32_t objects = GdiObjectCount();
    Form1->Button1->Click();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(GdiObjectCount(), objects);
}

// A reader's message alone would not say which of the 200 files is bad.
TEST_F(MainFormTest, ABadFrameNamesItsFile) {
    TScratchFolder frames("bad-frame");
    UseFrames(frames, SmallFrames(8));
    const std::string bad = frames.Folder() + "000004.bmp";
    std::filesystem::resize_file(bad, std::filesystem::file_size(bad) / 2);
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    Form1->Button1->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.rfind(bad + ": ", 0), 0u) << boxes[0].Text;
    EXPECT_GT(boxes[0].Text.size(), bad.size() + 2) << "the reader's own message follows the name";
}

// When the very first file fails, the right pane keeps the document of the
// Generate before.
TEST_F(MainFormTest, AFailedGenerateKeepsTheEarlierDocument) {
    TScratchFolder frames("earlier");
    UseFrames(frames, SmallFrames(8));
    Form1->Button1->Click();
    gif::TGIFImage* earlier = ShownDocument(*Form1);
    ASSERT_NE(earlier, nullptr);

    TScratchFolder empty("empty");
    Form1->SetFrameFolder(empty.Folder());
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    Form1->Button1->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("000000.bmp"), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(ShownDocument(*Form1), earlier);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

// The first document reduces true-colour frames to the fixed web palette;
// Generate then sets the defaults every later document starts with, so the
// second quantises each frame with the system colours kept.
TEST_F(MainFormTest, TheSecondGenerateQuantizesTrueColourFrames) {
    TScratchFolder frames("truecolour");
    UseFrames(frames, SmallFrames(24));

    std::vector<std::vector<TColor>> tables;
    for (gif::TReductionMethod expected : {gif::rdNetscape, gif::rdQuantizeWindows}) {
        SCOPED_TRACE(static_cast<int>(expected));
        Form1->Button1->Click();
        gif::TGIFImage* shown = ShownDocument(*Form1);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->ReductionMethod(), expected);
        EXPECT_EQ(shown->DitherKind(), gif::dkNearest);
        const gif::TGIFColorMap& table = shown->Frames().FrameAt(0)->LocalColorTable();
        std::vector<TColor> colors;
        for (std::int32_t i = 0; i < table.EntryCount(); ++i)
            colors.push_back(gif::TGIFColorMap::JoinColor(table.Entry(i)));
        tables.push_back(colors);
    }
    EXPECT_EQ(gif::DefaultReductionMethod, gif::rdQuantizeWindows);
    EXPECT_NE(tables[0], tables[1]);
}

// Closing the window while the document animates: the painters stop with
// the document, nothing is reported and nothing is left behind.
TEST_F(MainFormTest, ClosingTheWindowWhileItAnimatesEndsCleanly) {
    TScratchFolder frames("close");
    UseFrames(frames, SmallFrames(8));
    std::vector<formstest::TBoxCall>& boxes = RecordBoxes();
    Form1->Button1->Click();
    gif::TGIFImage* shown = ShownDocument(*Form1);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return shown->DrawPainter() != nullptr; }));
    const QImage first = ShownImage(*Form1->Image2);
    ASSERT_TRUE(WaitUntil([&] { return ShownImage(*Form1->Image2) != first; }));

    Form1->Close();
    EXPECT_TRUE(Application->Terminated());
    Application->DestroyForms();
    Form1 = nullptr;
    // Nothing the painters queued runs after the window has gone.
    for (int i = 0; i < 20; ++i)
        CheckSynchronize(5);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(GdiObjectCount(), FObjectsWithoutForm);
}

}  // namespace
