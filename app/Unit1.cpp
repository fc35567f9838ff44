#include "app/Unit1.h"

#include <filesystem>
#include <memory>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/platform/Picture.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/forms/Screen.h"

using namespace platform;

// Where the installed program's sample frames are, from its own folder.
#ifndef GIFKIT_WINDOW_FRAMES_FROM_PROGRAM
#define GIFKIT_WINDOW_FRAMES_FROM_PROGRAM "../../share/gifkit-window/vorn"
#endif

TForm1* Form1 = nullptr;

namespace {

// The sample frames lie in vorn/ beside the program in the build tree; an
// installed program keeps them with the architecture-independent data.
std::string SampleFrameFolder() {
    const std::filesystem::path program = ExcludeTrailingPathDelimiter(ExtractFilePath(ApplicationExeName()));
    std::filesystem::path folder = program / "vorn";
    if (!std::filesystem::is_directory(folder))
        folder = (program / GIFKIT_WINDOW_FRAMES_FROM_PROGRAM).lexically_normal();
    return ExcludeTrailingPathDelimiter(folder.string()) + PathDelim;
}

}  // namespace

TForm1::TForm1() {
    SetCaption("Form1");
    SetBounds(118, 143, 944, 557);
    SetColor(clBtnFace);
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-11);
    Font().SetCharset(DEFAULT_CHARSET);

    Image1 = CreateComponent<TImage>();
    Image1->SetName("Image1");
    Image1->SetBounds(16, 56, 450, 450);
    Image1->SetAutoSize(true);

    Image2 = CreateComponent<TImage>();
    Image2->SetName("Image2");
    Image2->SetBounds(480, 56, 450, 450);
    Image2->SetAutoSize(true);

    Button1 = CreateComponent<TButton>();
    Button1->SetName("Button1");
    Button1->SetBounds(16, 16, 81, 33);
    Button1->SetCaption("Generate");
    Button1->SetTabOrder(0);
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };

    Button2 = CreateComponent<TButton>();
    Button2->SetName("Button2");
    Button2->SetBounds(104, 16, 81, 33);
    Button2->SetCaption("Save");
    Button2->SetTabOrder(1);
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };

    SaveDialog1 = CreateComponent<TSaveDialog>();
    SaveDialog1->SetName("SaveDialog1");

    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };

    FFrameFolder = SampleFrameFolder();
    UpdateCommands();
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    // Every document made from now on paints straight onto its canvas.
    gif::DefaultDrawFlags.Include(gif::dfDirect);
}

void TForm1::FormDestroy(TObject* /*Sender*/) {
    // Frees the animated copy, which stops its painters, while the image it
    // paints on still exists.
    Image2->Picture().SetGraphic(nullptr);
}

std::string TForm1::FrameFileName(std::int32_t Index) const { return FrameFileNameIn(FFrameFolder, Index); }

std::string TForm1::FrameFileNameIn(const std::string& Folder, std::int32_t Index) {
    return Folder + Format("%.6d", Index) + ".bmp";
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    Screen->SetCursor(crHourGlass);
    gif::TScopeExit restoreCursor([this] {
        UpdateCommands();
        Screen->SetCursor(crDefault);
    });
    // Takes the reduction defaults as they stand now: those set below apply
    // to documents made later, not to this one.
    const auto document = std::make_unique<gif::TGIFImage>();
    for (std::int32_t i = 0; i < FrameCount; ++i) {
        LoadFrame(FrameFileName(i));
        gif::DefaultDitherKind = gif::dkNearest;
        gif::DefaultReductionMethod = gif::rdQuantizeWindows;
        AddAnimationFrame(document.get(), Image1->Picture().Graphic(), true);
        Image1->Repaint();
    }
    Image2->Picture().Assign(document.get());
}

void TForm1::LoadFrame(const std::string& FileName) {
    try {
        Image1->Picture().LoadFromFile(FileName);
    } catch (Exception& error) {
        // A reader's message says what is wrong but not in which of the
        // frames; the error keeps its class for the application's handler.
        if (error.Message().find(FileName) == std::string::npos)
            error.SetMessage(FileName + ": " + error.Message());
        throw;
    }
}

std::int32_t TForm1::AddAnimationFrame(gif::TGIFImage* Document, TGraphic* Source, bool Transparent) {
    Image2->Picture().Assign(Source);
    Image2->Update();
    // Generate's settings: loop forever, FrameDelay, TransparentIndex.
    gif::TAnimationFrameSettings settings;
    if (!Transparent)
        settings.TransparentIndex.reset();
    return gif::AppendAnimationFrame(*Document, Source, settings);
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    TGraphic* graphic = Image2->Picture().Graphic();
    if (graphic == nullptr)
        return;
    const TGraphicClass& graphicClass = graphic->GraphicClass();
    SaveDialog1->SetDefaultExt(GraphicExtension(&graphicClass));
    SaveDialog1->SetFilter(GraphicFilter(&graphicClass));
    if (SaveDialog1->Execute())
        Image2->Picture().SaveToFile(SaveDialog1->FileName());
}

void TForm1::UpdateCommands() { Button2->SetEnabled(Image2->Picture().Graphic() != nullptr); }
