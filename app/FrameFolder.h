#pragma once

// What a folder given to gifkit-window holds, told before the window opens:
// Generate reads its numbered bitmaps only once the window is up, and would
// stop at the first one missing after showing the frames before it.

#include <string>

namespace app {

struct TFrameFolderReport {
    // Whether every bitmap Generate reads is there.
    bool Complete = false;
    // What the folder holds, in one line that starts with its name as given.
    std::string Line;
};

TFrameFolderReport LookAtFrameFolder(const std::string& Folder);

}  // namespace app
