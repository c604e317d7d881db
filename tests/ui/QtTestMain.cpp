// The main of the Qt tests: an application object on the offscreen platform, bound as the main
// queue, before any test runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/tasks/Executor.hpp"
#include "platform/ui/MainQueue.hpp"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The user defaults then follow HOME, which the tests point at temporary folders.
    unsetenv("XDG_CONFIG_HOME");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    platform::tasks::setMainQueue(std::make_shared<platform::ui::MainQueue>());
    return RUN_ALL_TESTS();
}
