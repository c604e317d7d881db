// The built application run as a user runs it: a bundle of its own with a fake runtime archive, a
// fresh home folder and a loopback update server publishing a launcher archive.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "installer/SavedEntry.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "tests/e2e/ChildProcess.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::readFile;
using test_support::readLines;

namespace {

// Long enough for a slow sanitizer build; a run that has not ended by then hangs on its alert.
constexpr auto kRunDeadline = 30s;

std::string someArchiveBytes() {
    std::mt19937 random(7);
    std::string bytes = "PK\x03\x04";
    while (bytes.size() < 200 * 1024) bytes += static_cast<char>(random());
    return bytes;
}

long countLines(const fs::path& log, const std::string& line) {
    const std::vector<std::string> lines = readLines(log);
    return std::count(lines.begin(), lines.end(), line);
}

class UpdateServer {
public:
    UpdateServer(const fs::path& jar, const fs::path& log)
        : process_({TOLVERA_UPDATE_SERVER, "--jar", jar.string(), "--log", log.string(), "--port",
                    std::to_string(TOLVERA_E2E_PORT)},
                   e2e::ChildProcess::Output::capture) {}

    // The port once it listens; none when it could not (a port in use, see its error output).
    std::optional<std::string> port() { return process_.readLine(10s); }

    std::optional<int> stop() {
        process_.sendSignal(SIGTERM);
        return process_.waitForExit(10s);
    }

private:
    e2e::ChildProcess process_;
};

// A bundle of its own with a fake runtime archive, a loopback update server publishing a launcher
// archive, and a fresh home folder.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(TOLVERA_E2E_BUNDLE, bundle, fs::copy_options::recursive);
        test_support::makeFakeRuntimeZip(bundle / "Contents" / "Resources" / "java.zip");
        test_support::writeFile(published, archive);
        server.emplace(published, log);
        ASSERT_EQ(server->port(), std::to_string(TOLVERA_E2E_PORT))
            << "the update server cannot listen on port " << TOLVERA_E2E_PORT
            << "; configure another with -DTOLVERA_E2E_PORT";
    }

    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->stop(), 0);
        }
    }

    long requests(const std::string& line) const { return countLines(log, line); }

    const test_support::TempDir work;
    const fs::path bundle = work.path() / "Tolvera_Duder.app";
    const fs::path executable =
        bundle / "Contents" / "MacOS" / fs::path(TOLVERA_E2E_EXECUTABLE).filename();
    const fs::path published = work.path() / "Tolvera.jar";
    const std::string archive = someArchiveBytes();
    const fs::path log = work.path() / "requests.log";
    std::optional<UpdateServer> server;

    const test_support::ScopedHome home{"user home"};
    const test_support::ScopedEnvironment environment{{"XDG_CONFIG_HOME", std::nullopt},
                                                      {"QT_QPA_PLATFORM", "offscreen"}};
    const fs::path data = home.dataFolder();
    const std::string manifestRequest = "GET /loaderv3.php?os=macos 200";
    const std::string archiveRequest = "GET /Tolvera.jar 200";
};

timespec changeTime(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) ADD_FAILURE() << "cannot stat " << file;
    return status.st_ctim;
}

bool notAfter(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

}  // namespace

TEST_F(EndToEnd, FirstRunInstallsAndDownloadsSecondRunStartsWithoutDownload) {
    const fs::path call = data / "launcher-call.txt";
    const std::vector<std::string> expectedCall = {data.string(), "-jar",
                                                   (data / "Tolvera.jar").string()};

    // First run: nothing installed.
    {
        e2e::ChildProcess app({executable.string()});
        ASSERT_EQ(app.waitForExit(kRunDeadline), 0) << "the application did not quit by itself";
    }
    ASSERT_TRUE(test_support::waitForFile(call)) << "the launcher was not started";
    EXPECT_EQ(readLines(call), expectedCall);
    EXPECT_TRUE(fs::exists(data / "java" / "bin" / "java"));
    EXPECT_FALSE(fs::exists(data / "java.zip"));
    EXPECT_EQ(readFile(data / "Tolvera.jar"), archive);
    EXPECT_EQ(requests(manifestRequest), 1);
    EXPECT_EQ(requests(archiveRequest), 1);

    const std::optional<std::string> identifier =
        platform::Bundle(bundle).infoValue("CFBundleIdentifier");
    ASSERT_TRUE(identifier);
    const platform::UserDefaults defaults(home.path() / ".config" / (*identifier + ".plist"));
    const std::optional<update_client::FileModel> saved =
        installer::codable(defaults, installer::kLoaderModelKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path(), "Tolvera.jar");
    EXPECT_EQ(saved->size(), static_cast<std::int64_t>(archive.size()));
    // The archive in place is recorded as checked against that entry.
    EXPECT_EQ(installer::codable(defaults, installer::kInstalledLoaderModelKey), saved);

    // Second run, same manifest: the launcher starts from the archive in place.
    fs::remove(call);
    {
        e2e::ChildProcess app({executable.string()});
        ASSERT_EQ(app.waitForExit(kRunDeadline), 0) << "the application did not quit by itself";
    }
    ASSERT_TRUE(test_support::waitForFile(call)) << "the launcher was not started";
    EXPECT_EQ(readLines(call), expectedCall);
    EXPECT_EQ(requests(manifestRequest), 2);
    EXPECT_EQ(requests(archiveRequest), 1);
    EXPECT_EQ(installer::codable(defaults, installer::kLoaderModelKey), saved);
}

// A double click: the second start waits for the first to leave the data folder, then finds the
// runtime and the launcher in place. An alert would keep a run from quitting.
TEST_F(EndToEnd, TwoStartsAtOnceInstallAndDownloadOnce) {
    {
        e2e::ChildProcess first({executable.string()});
        e2e::ChildProcess second({executable.string()});
        EXPECT_EQ(first.waitForExit(kRunDeadline), 0) << "the first start did not quit by itself";
        EXPECT_EQ(second.waitForExit(kRunDeadline), 0) << "the second start did not quit by itself";
    }
    EXPECT_EQ(requests(manifestRequest), 2);
    EXPECT_EQ(requests(archiveRequest), 1);
    EXPECT_EQ(readFile(data / "Tolvera.jar"), archive);
    EXPECT_FALSE(fs::exists(data / "java.zip"));
    // The first start unpacked the runtime before it downloaded the launcher; an unpack by the
    // second would have come after that download.
    EXPECT_TRUE(
        notAfter(changeTime(data / "java" / "bin" / "java"), changeTime(data / "Tolvera.jar")));
}
