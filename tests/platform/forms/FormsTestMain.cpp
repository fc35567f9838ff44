#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"

namespace {

// The application lives for the whole run, as in a program; it is made only
// when tests run, not when they are listed.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The widget tests draw off screen, whatever display the developer has.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::InitPlatformThreads();
        FApplication = std::make_unique<platform::TApplication>(FArgc, FArgv);
        FApplication->Initialize();
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[32] = "platform_forms_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<platform::TApplication> FApplication;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    return RUN_ALL_TESTS();
}
