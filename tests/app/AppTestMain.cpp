#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"

namespace {

// The program's start, as the executable makes it, for the whole run: the
// platform's threads, the GIF unit, the application. Made only when tests
// run, not when they are listed.
class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The window tests draw off screen, whatever display the developer has.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::InitPlatformThreads();
        gif::InitializeGIFImageUnit();
        FApplication = std::make_unique<platform::TApplication>(FArgc, FArgv);
        FApplication->Initialize();
    }
    void TearDown() override {
        FApplication.reset();
        gif::FinalizeGIFImageUnit();
    }

private:
    int FArgc = 1;
    char FName[16] = "app_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<platform::TApplication> FApplication;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);
    return RUN_ALL_TESTS();
}
