// Which libraries the launcher program loads: the window's (SDL2, SDL2_ttf,
// SDL2_image, fontconfig and the many they bring) only when it shows a
// window, so that a start without a display does not pay for them; libdbus-1
// (with libsystemd and libgcrypt) only for a window's tray icon; no OpenGL
// driver at all; libcurl only in the image that transfers, not in the first
// one, which only copies the program and starts the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/LauncherProgramFixture.h"
#include "tests/gui/XvfbServer.h"
#include "tests/support/TempDir.h"

namespace {

using e2e::LauncherProgramTest;

constexpr auto kQuestionTimeout = std::chrono::seconds(60);

std::string MappedFiles(pid_t pid) { return testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps"); }

// No server answers: the self-update fails and the program waits for the
// player to answer its question, in the window or on the terminal. Its window,
// when it has one, was made before the first download.
TEST_F(LauncherProgramTest, TheWindowLibrariesAreLoadedOnlyWhenAWindowIsShown) {
  WriteConfig("http://127.0.0.1:1/KVMETRA");
  for (const bool withDisplay : {false, true}) {
    SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
    // The earlier run's log already holds the failure: without this the wait
    // below could end before the new run's first image has set its log aside.
    std::filesystem::remove(launcherDir() / "Launch.log");
    std::optional<guitest::XvfbServer> xvfb;
    std::vector<std::string> environment = Environment();
    if (withDisplay) {
      xvfb.emplace();
      ASSERT_TRUE(xvfb->running());
      std::replace(environment.begin(), environment.end(), std::string("DISPLAY="), "DISPLAY=" + xvfb->display());
    }
    e2e::ProgramRun run({(launcherDir() / "TovaLauncher.exe").string()}, launcherDir(), "", environment,
                        withDisplay ? 0 : 50);
    const auto deadline = std::chrono::steady_clock::now() + kQuestionTimeout;
    bool asked = false;
    while (!asked && std::chrono::steady_clock::now() < deadline && !run.Wait(std::chrono::milliseconds(50))) {
      run.Output();  // keeps the terminal from filling up
      asked = testsupport::ReadFile(launcherDir() / "Launch.log").find("LE_UpdateSelfFail") != std::string::npos;
    }
    ASSERT_TRUE(asked) << run.Output();
    const std::string mapped = MappedFiles(run.pid());
    EXPECT_EQ(mapped.find("libSDL2-2.0.so") != std::string::npos, withDisplay);
    if (!withDisplay) {
      EXPECT_EQ(mapped.find("libdbus-1.so"), std::string::npos);
    }
    // The window is drawn by the processor: no OpenGL driver is started.
    for (const char* library : {"libGL", "libLLVM", "_dri.so"}) {
      EXPECT_EQ(mapped.find(library), std::string::npos) << library << " in\n" << mapped;
    }
    EXPECT_NE(mapped.find("libcurl.so"), std::string::npos);
  }
}

// An old copy that cannot be removed (a folder with a file in it) keeps the
// first image retrying for two seconds before it gives up: long enough to
// look at what it loaded.
TEST_F(LauncherProgramTest, TheFirstImageCopiesTheProgramWithoutLibcurlOrTheWindowsLibraries) {
  WriteConfig("http://127.0.0.1:1/KVMETRA");
  testsupport::WriteFile(launcherDir() / "TovaLaunch.bin" / "held", "");
  e2e::ProgramRun run({(launcherDir() / "TovaLauncher.exe").string()}, launcherDir(), "", Environment());
  const auto deadline = std::chrono::steady_clock::now() + kQuestionTimeout;
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline && !run.Wait(std::chrono::milliseconds(20))) {
    // The first image keeps its log as the backup once it has started.
    started = testsupport::ReadFile(launcherDir() / "Launch.log.bak").find("QoLauncher start!") != std::string::npos;
  }
  ASSERT_TRUE(started) << run.Output();
  const std::string mapped = MappedFiles(run.pid());
  EXPECT_NE(mapped.find("/TovaLauncher.exe"), std::string::npos) << mapped;
  for (const char* library : {"libcurl.so", "libdbus-1.so", "libSDL2-2.0.so"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " in\n" << mapped;
  }
  EXPECT_EQ(run.Wait(kQuestionTimeout), 1);
  EXPECT_NE(run.Output().find("cannot write TovaLaunch.bin"), std::string::npos) << run.Output();
}

}  // namespace
