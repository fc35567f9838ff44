// Shows a form with a picture in an image on a real X server, takes a
// screenshot of the whole screen with ImageMagick's import, and checks that
// the screenshot's pixels show the picture where the image is; then clicks
// the form's button with xdotool and checks the picture its OnClick shows.
// Usage:
// forms_xvfb_screenshot <output folder>; exit 0 when the pixels match.

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"
#include "gifkit/platform/forms/Button.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"
#include "gifkit/platform/forms/Widgets.h"

namespace {

using namespace platform;

struct Screenshot {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Rgb;

    std::uint32_t At(int x, int y) const {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) * 3;
        return (std::uint32_t{Rgb[i]} << 16) | (std::uint32_t{Rgb[i + 1]} << 8) | Rgb[i + 2];
    }
};

// Reads a binary PPM (P6, 8-bit), as import writes it.
bool ReadPpm(const std::string& path, Screenshot& shot) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> shot.Width >> shot.Height >> maxValue) || magic != "P6" || maxValue != 255)
        return false;
    in.get();
    shot.Rgb.resize(static_cast<std::size_t>(shot.Width) * static_cast<std::size_t>(shot.Height) * 3);
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(shot.Rgb.data()), static_cast<std::streamsize>(shot.Rgb.size())));
}

bool TakeScreenshot(const std::string& path) {
    const std::string command = "import -window root -depth 8 '" + path + "'";
    return std::system(command.c_str()) == 0;
}

struct Expectation {
    const char* What;
    QPoint At;  // in the image, or relative to the form for negative ids
    std::uint32_t Rgb;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: forms_xvfb_screenshot <output folder>\n";
        return 2;
    }
    const std::string out = argv[1];
    InitPlatformThreads();
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    application.Initialize();

    auto form = TForm::Create<TForm>();
    form->SetCaption("Form1");
    form->SetBounds(40, 30, 420, 260);
    TButton* button = form->CreateComponent<TButton>();
    button->SetBounds(16, 16, 81, 33);
    button->SetCaption("Generate");
    TImage* image = form->CreateComponent<TImage>();
    image->SetBounds(16, 56, 450, 450);
    image->SetAutoSize(true);

    // Four quarters of pure colours: exact at 24 bits per pixel.
    TBitmap picture;
    picture.SetSize(160, 120);
    const TColor colors[4] = {clRed, clLime, clBlue, clYellow};
    for (int q = 0; q < 4; ++q) {
        picture.Canvas().Brush().SetColor(colors[q]);
        picture.Canvas().FillRect(Bounds(q % 2 * 80, q / 2 * 60, 80, 60));
    }
    image->Picture().SetGraphic(&picture);
    form->Show();
    if (!QTest::qWaitForWindowExposed(WidgetOf(*form))) {
        std::cerr << "the window was never exposed\n";
        return 1;
    }
    image->Update();

    const QPoint origin = WidgetOf(*image)->mapToGlobal(QPoint(0, 0));
    const QPoint formOrigin = WidgetOf(*form)->mapToGlobal(QPoint(0, 0));
    const std::vector<Expectation> expected = {
        {"red quarter", {10, 10}, 0xFF0000},       {"green quarter", {150, 10}, 0x00FF00},
        {"blue quarter", {10, 110}, 0x0000FF},     {"yellow quarter", {150, 110}, 0xFFFF00},
        {"top-left pixel", {0, 0}, 0xFF0000},      {"bottom-right pixel", {159, 119}, 0xFFFF00},
        {"form right of it", {200, 60}, 0xF0F0F0},
    };

    // The server draws on its own time: try again, for a bounded time, until
    // the screen shows the window as expected.
    const std::string ppm = out + "/screen.ppm";
    Screenshot shot;
    auto check = [&](const std::vector<Expectation>& wanted) {
        std::vector<std::string> problems;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            QTest::qWait(50);
            problems.clear();
            if (!TakeScreenshot(ppm) || !ReadPpm(ppm, shot)) {
                problems.push_back("no screenshot could be taken or read: " + ppm);
                continue;
            }
            for (const Expectation& e : wanted) {
                const QPoint p = origin + e.At;
                if (p.x() < 0 || p.y() < 0 || p.x() >= shot.Width || p.y() >= shot.Height) {
                    problems.push_back(std::string(e.What) + ": outside the screen");
                    continue;
                }
                const std::uint32_t seen = shot.At(p.x(), p.y());
                if (seen != e.Rgb) {
                    char line[160];
                    std::snprintf(line, sizeof line, "%s at screen (%d, %d): 0x%06X, expected 0x%06X", e.What, p.x(),
                                  p.y(), seen, e.Rgb);
                    problems.push_back(line);
                }
            }
            // Outside the window the screen is not the form's colour: the
            // checks above really look at the window.
            if (formOrigin.x() > 0 && shot.At(formOrigin.x() - 1, formOrigin.y() + 100) == 0xF0F0F0)
                problems.push_back("the screen left of the window has the form's colour too");
        } while (!problems.empty() && std::chrono::steady_clock::now() < deadline);
        return problems;
    };
    std::vector<std::string> problems = check(expected);
    std::system(("convert '" + ppm + "' '" + out + "/screen-before-click.png'").c_str());

    // A real click on the button, through the X server: its OnClick turns
    // the picture's first quarter white.
    bool clicked = false;
    button->OnClick = [&](TObject*) {
        clicked = true;
        TBitmap changed;
        changed.Assign(&picture);
        changed.Canvas().Brush().SetColor(clWhite);
        changed.Canvas().FillRect(Bounds(0, 0, 80, 60));
        image->Picture().SetGraphic(&changed);
    };
    if (problems.empty()) {
        const QPoint center = WidgetOf(*button)->mapToGlobal(QPoint(40, 16));
        const std::string click =
            "xdotool mousemove " + std::to_string(center.x()) + " " + std::to_string(center.y()) + " click 1";
        if (std::system(click.c_str()) != 0)
            problems.push_back("xdotool failed: " + click);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (problems.empty() && !clicked && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(20);
        if (problems.empty() && !clicked)
            problems.push_back("the click never reached OnClick");
        if (problems.empty())
            problems = check({{"quarter turned white", {10, 10}, 0xFFFFFF}, {"green quarter", {150, 10}, 0x00FF00}});
    }

    const std::string png = out + "/screen.png";
    std::system(("convert '" + ppm + "' '" + png + "'").c_str());
    std::cout << "screenshot: " << png << " (" << shot.Width << " x " << shot.Height << "), image at " << origin.x()
              << ", " << origin.y() << "\n";
    for (const std::string& problem : problems)
        std::cerr << problem << "\n";
    return problems.empty() ? 0 : 1;
}
