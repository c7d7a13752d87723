// The scenarios run inside the application's own start-up: the framework's
// entry point starts the toolkit and calls InitInstance, which runs the tests.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/BiosPatch.h"

namespace {

int g_result = 1;

class ScenarioApp final : public CBiosPatchApp {
public:
    BOOL InitInstance() override {
        g_result = RUN_ALL_TESTS();
        return FALSE;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this binary outside ctest's environment; on a
    // backend without platforms the variable means nothing.
#ifndef _WIN32
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ScenarioApp app;
    if (AfxWinMain(argc, argv) != 0) return 1;
    return g_result;
}
