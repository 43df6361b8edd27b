// How the process ends: the audio library's log lines, errors from the program's thread and
// from the device's thread, and an audio device that does not close. Each case runs in a
// child process, with standard output sent to a file the parent reads afterwards.

#include "audio/alsa_messages.h"
#include "log_lines.h"
#include "program_exit.h"
#include "standard_streams.h"

#include "raylib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string outputPath;
std::thread *deviceThread = nullptr;

std::string ReadOutput() {
    std::ifstream in(outputPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stands for the window's exit action, registered before the audio device's.
void CloseWindow() {
    std::fputs("window closed\n", stdout);
}

// Child set-up: output to the file, the library's log through LogLine, and a watchdog so a
// deadlock fails the case instead of hanging it.
void StartChild(void (*closeDevice)()) {
    if (std::freopen(outputPath.c_str(), "w", stdout) == nullptr) std::_Exit(90);
    alarm(10);
    std::atexit(CloseWindow);
    SetTraceLogLevel(LOG_ALL);
    SetTraceLogCallback(LogLine);
    RegisterCloseAudioAtExit(closeDevice);
}

// Closing the real device waits for its thread to end, as this does.
void JoinDeviceThread() {
    if (deviceThread != nullptr) deviceThread->join();
    std::fputs("device closed\n", stdout);
}

void NeverClose() {
    for (;;)
        pause();
}

class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The same path in the parent and in the re-executed child.
        outputPath = ::testing::TempDir() + "foldtone_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(outputPath.c_str());
    }
    void TearDown() override { std::remove(outputPath.c_str()); }
};

TEST_F(Lifecycle, LogLinesKeepTheirLevelAndOrderWithoutEndingTheProcess) {
    EXPECT_EXIT(
        {
            StartChild(JoinDeviceThread);
            TraceLog(LOG_TRACE, "t %d", 1);
            TraceLog(LOG_DEBUG, "d");
            TraceLog(LOG_INFO, "AUDIO: %s", "ready");
            TraceLog(LOG_WARNING, "w %.1f", 2.5);
            WriteLine("Starting!");
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadOutput(), "TRACE: t 1\nDEBUG: d\nINFO: AUDIO: ready\nWARNING: w 2.5\n"
                            "Starting!\r\ndevice closed\nwindow closed\n");
}

TEST_F(Lifecycle, ErrorOnTheProgramThreadEndsWithOneAfterClosingTheDevice) {
    for (int level : {LOG_ERROR, LOG_FATAL}) {
        EXPECT_EXIT(
            {
                StartChild(JoinDeviceThread);
                TraceLog(level, "STREAM: no buffer");
                std::fputs("carried on\n", stdout);
                EndProgram(0);
            },
            ::testing::ExitedWithCode(1), "");
        const std::string prefix = level == LOG_ERROR ? "ERROR: " : "FATAL: ";
        EXPECT_EQ(ReadOutput(), prefix + "STREAM: no buffer\ndevice closed\nwindow closed\n");
    }
}

TEST_F(Lifecycle, ErrorOnTheDeviceThreadEndsWithOneWithoutWaitingForThatThread) {
    EXPECT_EXIT(
        {
            StartChild(JoinDeviceThread);
            std::thread device([] { TraceLog(LOG_ERROR, "AUDIO: device lost (%d)", -1); });
            deviceThread = &device;
            // The program's thread goes on with its loop meanwhile.
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(1), "");
    // The device is left alone, and the exit actions before it still run.
    EXPECT_EQ(ReadOutput(), "ERROR: AUDIO: device lost (-1)\nwindow closed\n");
}

TEST_F(Lifecycle, ADeviceThatDoesNotCloseDoesNotHoldTheExit) {
    for (int status : {0, 1}) {
        EXPECT_EXIT(
            {
                StartChild(NeverClose);
                std::fputs("buffered, not flushed", stdout);
                EndProgram(status);
            },
            ::testing::ExitedWithCode(status), "");
        EXPECT_EQ(ReadOutput(), "buffered, not flushed");
    }
}

// What the ALSA library says about a device it cannot open goes to the log stream as a
// warning line; standard error stays empty.
TEST_F(Lifecycle, AlsaDiagnosticsBecomeWarningLinesNotStandardError) {
    void *alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (alsa == nullptr) GTEST_SKIP() << "no ALSA library on this machine";
    using PcmOpen = int (*)(void **, const char *, int, int);
    auto pcmOpen = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
    ASSERT_NE(pcmOpen, nullptr);
    EXPECT_EXIT(
        {
            StartChild(JoinDeviceThread);
            RouteAlsaMessages();
            void *pcm = nullptr;
            const int opened = pcmOpen(&pcm, "foldtone_no_such_device", 0, 0); // playback
            std::printf("open: %s\n", opened < 0 ? "failed" : "succeeded");
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "^$");
    const std::string out = ReadOutput();
    EXPECT_NE(out.find("WARNING: ALSA: "), std::string::npos) << out;
    EXPECT_NE(out.find("foldtone_no_such_device"), std::string::npos) << out;
    EXPECT_NE(out.find("open: failed\n"), std::string::npos) << out;
}

// Lines logged while held are written in their place when kept and vanish when dropped,
// whichever thread logged them; an error while held keeps them before the error line.
TEST_F(Lifecycle, HeldLogLinesAreKeptOrDroppedTogether) {
    EXPECT_EXIT(
        {
            StartChild(JoinDeviceThread);
            TraceLog(LOG_INFO, "before");
            HoldLogLines();
            TraceLog(LOG_WARNING, "dropped %d", 1);
            std::thread([] { TraceLog(LOG_WARNING, "dropped from a thread"); }).join();
            ReleaseLogLines(false);
            HoldLogLines();
            TraceLog(LOG_INFO, "kept %d", 1);
            std::thread([] { TraceLog(LOG_INFO, "kept from a thread"); }).join();
            ReleaseLogLines(true);
            TraceLog(LOG_INFO, "after");
            HoldLogLines();
            TraceLog(LOG_INFO, "held before an error");
            TraceLog(LOG_ERROR, "AUDIO: broken");
            EndProgram(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadOutput(), "INFO: before\nINFO: kept 1\nINFO: kept from a thread\nINFO: after\n"
                            "INFO: held before an error\nERROR: AUDIO: broken\ndevice closed\n"
                            "window closed\n");
}

// Closed standard descriptors are taken by /dev/null before anything else can get their
// numbers; one left open is left as it is. A write to a pipe without a reader then fails
// instead of ending the process.
TEST_F(Lifecycle, ClosedStandardDescriptorsGoToDevNullAndBrokenPipesDoNotEndTheProcess) {
    for (int closed : {0, 1, 2}) {
        EXPECT_EXIT(
            {
                const int report = dup(STDERR_FILENO);
                close(closed);
                GuardStandardStreams();
                struct stat null = {};
                struct stat got = {};
                stat("/dev/null", &null);
                const bool onNull =
                    fstat(closed, &got) == 0 && got.st_rdev == null.st_rdev && S_ISCHR(got.st_mode);
                const int next = open("/dev/null", O_RDONLY);
                int pipeFds[2];
                if (pipe(pipeFds) != 0) std::_Exit(3);
                close(pipeFds[0]);
                const bool failed = write(pipeFds[1], "x", 1) < 0 && errno == EPIPE;
                dprintf(report, "%d %d %d", onNull ? 1 : 0, next > 2 ? 1 : 0, failed ? 1 : 0);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "^1 1 1$")
            << "descriptor " << closed;
    }
}

} // namespace
