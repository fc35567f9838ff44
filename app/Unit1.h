#pragma once

// The main window: "Generate" turns the numbered frame bitmaps beside the
// executable into an animated GIF document and plays it in the right pane;
// "Save" writes that document to a file the user picks.

#include <cstdint>
#include <string>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/platform/forms/Button.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"
#include "gifkit/platform/forms/SaveDialog.h"

class TForm1 : public platform::TForm {
public:
    PLATFORM_CLASS_NAME(TForm1)
    TForm1();

    // The frame files, in the order Generate reads them.
    static constexpr std::int32_t FrameCount = gif::kGenerateFrameCount;
    static constexpr std::uint16_t FrameDelay = gif::TAnimationFrameSettings{}.DelayTime;  // hundredths of a second
    static constexpr std::uint8_t TransparentIndex = *gif::TAnimationFrameSettings{}.TransparentIndex;

    platform::TImage* Image1 = nullptr;  // the frame bitmap read last
    platform::TImage* Image2 = nullptr;  // each frame as it is added, then the animation
    platform::TButton* Button1 = nullptr;
    platform::TButton* Button2 = nullptr;
    platform::TSaveDialog* SaveDialog1 = nullptr;

    void FormCreate(platform::TObject* Sender);
    void FormDestroy(platform::TObject* Sender);
    // Generate: reads every frame file into Image1, appends it to a new
    // document and shows a copy of the finished document in Image2. A frame
    // that fails to load ends the command with its error; nothing partial is
    // shown.
    void Button1Click(platform::TObject* Sender);
    // Save: asks for a file name and writes Image2's graphic there.
    void Button2Click(platform::TObject* Sender);

    // Shows Source in Image2, appends it to Document as a new frame with the
    // looping block (first frame only) and a graphic control extension, and
    // answers the new frame's index.
    std::int32_t AddAnimationFrame(gif::TGIFImage* Document, platform::TGraphic* Source, bool Transparent);

    // The folder of the frame files, ending in a separator: "vorn" beside the
    // executable. Tests point it elsewhere.
    const std::string& FrameFolder() const { return FFrameFolder; }
    void SetFrameFolder(const std::string& Value) { FFrameFolder = Value; }
    std::string FrameFileName(std::int32_t Index) const;
    // The name of frame Index in Folder (which ends in a separator).
    static std::string FrameFileNameIn(const std::string& Folder, std::int32_t Index);

private:
    // Loads a frame file into Image1; its error names the file.
    void LoadFrame(const std::string& FileName);
    // Save is offered only while Image2 holds something to save.
    void UpdateCommands();

    std::string FFrameFolder;
};

extern TForm1* Form1;
