// The update decision and the download step against a loopback update server.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "installer/InstallerService.hpp"
#include "installer/SavedEntry.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/ThrownResourceError.hpp"
#include "tests/support/VirtualScheduler.hpp"
#include "update_client/ResourceError.hpp"

namespace fs = std::filesystem;
using installer::InstallerService;
using update_client::FileModel;
using update_client::ResourceError;

namespace {

// What the update server answers, by path; any other path gets a 404 page.
class Answers {
public:
    // A second call for the same path replaces the body, so a test can turn a refused download
    // into a good one midway. The lock is needed because requests are answered on the server's
    // threads while the test sets bodies on another.
    void set(const std::string& path, const std::string& body) {
        const std::lock_guard lock(mutex_);
        bodies_[path] = body;
    }
    void serve(const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex_);
        // A lookup with find leaves unknown paths out of the map; operator[] would add an empty
        // body, and the next request would get a 200 in place of the 404.
        const auto body = bodies_.find(request.path);
        if (body == bodies_.end()) {
            response.status = 404;
            response.set_content("<html>not here</html>", "text/html");
        } else {
            response.set_content(body->second, "application/octet-stream");
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
};

// The two steps wait for the update server: under the test deadline.
bool checkForUpdate(const InstallerService& installer) {
    // The call runs on a thread of its own, and an error thrown there comes out of the future on
    // the test's thread, so thrownResourceError can catch it as from a direct call.
    return test_support::withinDeadline([&] { return installer.checkForUpdate(); });
}
void downloadLauncher(const InstallerService& installer) {
    test_support::withinDeadline([&] { installer.downloadLauncher(); });
}

std::string manifestOf(const std::vector<FileModel>& files) {
    // Started as an array so that no files give {"files":[]}, a readable manifest without entries;
    // a default json value would be written as null.
    nlohmann::json list = nlohmann::json::array();
    for (const FileModel& file : files) list.push_back(file.toJSON());
    return nlohmann::json{{"files", list}}.dump();
}

// Gives each test its own home, loopback server and installer; the helpers read and write the
// preferences directly, so tests can set up and inspect state without going through the installer.
// Member order matters: home comes first because the store and the archive lie in it, answers
// outlives the server whose handler uses it, and the installer needs the address of a server that
// already exists.
class UpdateStepsTest : public ::testing::Test {
protected:
    test_support::ScopedHome home;
    test_support::ScopedEnvironment environment{{"XDG_CONFIG_HOME", std::nullopt}};
    test_support::ScopedTasks tasks;
    Answers answers;
    test_support::TestServer server{
        [this](const httplib::Request& request, httplib::Response& response) {
            answers.serve(request, response);
        }};
    InstallerService installer{
        std::make_shared<update_client::NetworkService>(server.baseURL()),
        std::make_shared<update_client::FileDownloadService>(server.baseURL()),
        platform::Bundle(home.path())};

    // ScopedHome only names the data folder, and writeFile makes no folders, so a test that places
    // an archive before any installer call needs it made here.
    void SetUp() override { fs::create_directories(home.dataFolder()); }

    fs::path jar() const { return home.dataFolder() / "Tolvera.jar"; }
    // Gives nullopt when nothing is stored and also when the stored bytes cannot be decoded; the
    // undecodable row with a failed manifest relies on the latter.
    std::optional<FileModel> saved() const {
        return installer::codable(platform::UserDefaults::standard(), installer::kLoaderModelKey);
    }
    void save(const FileModel& entry) {
        auto& defaults = platform::UserDefaults::standard();
        installer::setCodable(defaults, entry, installer::kLoaderModelKey);
    }
    // The entry that the archive in place was checked against.
    std::optional<FileModel> recorded() const {
        return installer::codable(platform::UserDefaults::standard(),
                                  installer::kInstalledLoaderModelKey);
    }
    void record(const FileModel& entry) {
        auto& defaults = platform::UserDefaults::standard();
        installer::setCodable(defaults, entry, installer::kInstalledLoaderModelKey);
    }
    // Goes around the encoding of FileModel to store bytes it would never write. A failed ASSERT
    // here returns from this helper only, and the calling test goes on.
    void saveRaw(const std::string& bytes) {
        ASSERT_EQ(platform::UserDefaults::standard().setData(installer::kLoaderModelKey, bytes),
                  nullptr);
    }
};

// No test downloads this entry, so its hash and size need not describe real content; they are only
// compared.
const FileModel kEntry{"files/Tolvera.jar", "ab12", 100};

}  // namespace

// With a manifest entry, the answer is false only if the saved entry equals it, the archive exists
// and the record matches; otherwise it is true, and the entry ends up saved. Without one, an
// existing archive gives false, a missing archive with a readable saved entry gives true, and
// neither is an error.
TEST_F(UpdateStepsTest, DecisionTable) {
    enum class Manifest { entry, empty, failed };
    enum class Saved { none, undecodable, otherPath, otherHash, otherSize, equal };
    struct Row {
        Manifest manifest;
        Saved saved;
        bool archive;
        bool recorded;               // the archive was checked against the manifest's entry
        std::optional<bool> answer;  // none: fails with failedDownloadLoaderModel
        bool savedAfterIsEntry;      // the saved entry afterwards is the manifest's entry
    };
    const Row rows[] = {
        {Manifest::entry, Saved::none, false, false, true, true},
        {Manifest::entry, Saved::undecodable, true, true, true, true},
        {Manifest::entry, Saved::otherPath, true, true, true, true},
        {Manifest::entry, Saved::otherHash, false, false, true, true},
        {Manifest::entry, Saved::otherSize, true, true, true, true},
        {Manifest::entry, Saved::equal, true, true, false, true},
        // An archive never checked against the entry: the update was interrupted.
        {Manifest::entry, Saved::equal, true, false, true, true},
        {Manifest::entry, Saved::equal, false, true, true, true},
        {Manifest::empty, Saved::none, true, false, false, false},
        {Manifest::empty, Saved::otherSize, false, false, true, false},
        {Manifest::empty, Saved::none, false, false, std::nullopt, false},
        {Manifest::failed, Saved::none, true, false, false, false},
        {Manifest::failed, Saved::otherHash, false, false, true, false},
        {Manifest::failed, Saved::undecodable, false, false, std::nullopt, false},
        {Manifest::failed, Saved::none, false, false, std::nullopt, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        // Rows count from 0, so "row 6" in a failure message is the interrupted update: equal
        // entry, archive there, no record.
        SCOPED_TRACE("row " + std::to_string(index++));
        // A store of its own for each row, as on a first start.
        const test_support::TempDir config;
        // Overrides the unset variable of the fixture for this row. Declared after config, so the
        // old value is back before the folder is removed.
        const test_support::ScopedEnvironment fresh{{"XDG_CONFIG_HOME", config.path().string()}};
        // The home is shared by all rows, unlike the store, so the archive of the row before has
        // to go. Removing a missing file is no error.
        fs::remove(jar());
        // The failed case is a 200 whose body cannot be parsed, not a missing path; the client is
        // expected to report it as a failed request.
        answers.set("/loaderv3.php", row.manifest == Manifest::entry   ? manifestOf({kEntry})
                                     : row.manifest == Manifest::empty ? manifestOf({})
                                                                       : "not a manifest");
        // Stays empty for both none and undecodable, since neither can be read back as an entry
        // afterwards.
        std::optional<FileModel> before;
        switch (row.saved) {
            case Saved::none:
                break;
            case Saved::undecodable:
                // Valid JSON that lacks the size, so it is the decoding of the entry that fails
                // and not the parsing.
                saveRaw("{\"path\":\"p\",\"hash\":\"h\"}");
                break;
            case Saved::otherPath:
                // This case and the next two change one field each and keep the others, so a
                // comparison that skipped a field would fail its row.
                before = FileModel("files/Other.jar", kEntry.hash(), kEntry.size());
                break;
            case Saved::otherHash:
                before = FileModel(kEntry.path(), "cd34", kEntry.size());
                break;
            case Saved::otherSize:
                before = FileModel(kEntry.path(), kEntry.hash(), 101);
                break;
            case Saved::equal:
                before = kEntry;
                break;
        }
        if (before) save(*before);
        if (row.archive) test_support::writeFile(jar(), "old");
        // The record is the manifest's entry even where the saved one differs. Those rows still
        // expect true, so a matching record alone does not make an archive current.
        if (row.recorded) record(kEntry);

        // Tests whether an answer is expected, not its value: a row that expects false takes this
        // branch too.
        if (row.answer) {
            EXPECT_EQ(checkForUpdate(installer), *row.answer);
        } else {
            const auto error =
                test_support::thrownResourceError([&] { checkForUpdate(installer); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
            // The cast tells the installer's own inner error, raised for a manifest without
            // entries, from an error of the client, for which it gives null.
            const auto inner = std::dynamic_pointer_cast<const ResourceError>(error->underlying());
            if (row.manifest == Manifest::empty) {
                ASSERT_NE(inner, nullptr);
                EXPECT_EQ(inner->kind(),
                          ResourceError::Case::failedToGetFirstObjectFromLoaderModel);
            } else {
                // The client's own error, as the request gave it up.
                EXPECT_EQ(inner, nullptr);
                // Searching backwards from position 0 can match only at the start, so 0 means that
                // the text begins with this prefix.
                EXPECT_EQ(error->underlying()->localizedDescription().rfind(
                              "Request retry failed with retry error: ", 0),
                          0u);
            }
        }
        if (row.savedAfterIsEntry) {
            EXPECT_EQ(saved(), kEntry);
        } else if (before) {
            // Without a manifest entry the saved one must survive untouched, since a later start
            // may still have to download from it.
            EXPECT_EQ(saved(), before);
        } else {
            EXPECT_EQ(saved(), std::nullopt);
        }
        // The check only decides: it neither fetches nor deletes the archive, even when it answers
        // true.
        EXPECT_EQ(fs::exists(jar()), row.archive);
        // Only a download that put a checked archive in place writes the record.
        EXPECT_EQ(recorded(), row.recorded ? std::optional(kEntry) : std::nullopt);
    }
}

TEST_F(UpdateStepsTest, OnlyTheManifestsFirstEntryIsComparedAndSaved) {
    // The second entry is well formed, so code that took the last one would save it and fail the
    // comparison below.
    answers.set("/loaderv3.php", "{\"files\":[" + kEntry.toJSON().dump() +
                                     ",{\"path\":\"second\",\"hash\":\"x\",\"size\":1}]}");
    EXPECT_TRUE(checkForUpdate(installer));
    EXPECT_EQ(saved(), kEntry);
    // These 7 bytes match neither the size of 100 nor the hash of the entry, yet the next check
    // answers false: it trusts the record and does not measure the archive again.
    test_support::writeFile(jar(), "present");
    record(kEntry);
    EXPECT_FALSE(checkForUpdate(installer));
}

TEST_F(UpdateStepsTest,
       AnInterruptedUpdateIsFinishedByTheNextStartAndTheEarlierArchiveServesMeanwhile) {
    const FileModel earlier("files/earlier.jar", std::string(64, '0'), 15);
    const std::string newJar = "abc";
    // The digest is the SHA-256 of "abc", and 3 is its length.
    const FileModel next("files/next.jar",
                         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3);
    test_support::writeFile(jar(), "earlier archive");
    save(earlier);
    record(earlier);
    answers.set("/loaderv3.php", manifestOf({next}));
    // Same length as "abc", so only the digest can give the download away.
    answers.set("/files/next.jar", "abd");  // not the archive that the entry describes

    // A run adopts the new entry; its download is refused and the earlier archive stays.
    ASSERT_TRUE(checkForUpdate(installer));
    const auto error = test_support::thrownResourceError([&] { downloadLauncher(installer); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
    EXPECT_EQ(test_support::readFile(jar()), "earlier archive");
    // The saved entry is now the new one while the record still names the earlier one. That
    // difference is what later shows the update as unfinished.
    EXPECT_EQ(recorded(), earlier);

    // Offline, the earlier archive starts.
    InstallerService offline{std::make_shared<update_client::NetworkService>(
                                 "http://127.0.0.1:" + std::to_string(test_support::closedPort())),
                             installer.downloadService, platform::Bundle(home.path())};
    EXPECT_FALSE(checkForUpdate(offline));

    // Online with the same manifest, the download is tried again until it succeeds.
    EXPECT_TRUE(checkForUpdate(installer));
    answers.set("/files/next.jar", newJar);
    downloadLauncher(installer);
    EXPECT_EQ(test_support::readFile(jar()), newJar);
    EXPECT_EQ(recorded(), next);
    EXPECT_FALSE(checkForUpdate(installer));
}

// Recording after the rename costs at most one repeated download. In the other order, a kill in
// between would leave the old archive marked as checked, and the next check would answer false.
TEST_F(UpdateStepsTest, ARunKilledBetweenTheRenameAndTheRecordDownloadsOnceMore) {
    const FileModel entry("files/a.jar",
                          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3);
    // What such a run leaves: the new entry saved, the checked archive in place, no record.
    save(entry);
    test_support::writeFile(jar(), "abc");
    answers.set("/loaderv3.php", manifestOf({entry}));
    answers.set("/files/a.jar", "abc");
    ASSERT_TRUE(checkForUpdate(installer));
    downloadLauncher(installer);
    EXPECT_EQ(recorded(), entry);
    EXPECT_FALSE(checkForUpdate(installer));
}

// The clean-up belongs to the check, not to the download: an empty manifest with an archive in
// place gives false, so no download follows, and the leftover must still go while the archive
// beside it stays.
TEST_F(UpdateStepsTest, EveryStartRemovesWhatAKilledDownloadLeft) {
    const fs::path abandoned = home.dataFolder() / ".download-Ab12Cd";
    test_support::writeFile(abandoned, "half a body");
    answers.set("/loaderv3.php", manifestOf({}));
    test_support::writeFile(jar(), "archive");
    EXPECT_FALSE(checkForUpdate(installer));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(jar()));
}

TEST_F(UpdateStepsTest, DownloadWithoutAUsableSavedEntrySendsNothing) {
    for (const bool undecodable : {false, true}) {
        // The first pass needs an empty store, so the unreadable bytes may only come in the
        // second; nothing resets the store between them.
        if (undecodable) saveRaw("not json");
        const auto error = test_support::thrownResourceError([&] { downloadLauncher(installer); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ResourceError::Case::failedGetLoaderModel);
    }
    // Covers both passes: the entry is read before any request is made.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateStepsTest, AGoodArchiveIsKept) {
    const std::string body = "abc";
    // The digest is in capitals while the other tests use small letters, so the comparison has to
    // ignore case.
    save(FileModel("files/a.jar",
                   "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", 3));
    answers.set("/files/a.jar", body);
    downloadLauncher(installer);
    EXPECT_EQ(test_support::readFile(jar()), body);
    // The record must equal the saved entry, or the next check would take the archive for
    // unchecked.
    EXPECT_EQ(recorded(), saved());
}

TEST_F(UpdateStepsTest, AnArchiveThatDisagreesWithTheEntryIsNeverPutInPlace) {
    const std::string sha256OfAbc =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const struct {
        std::string body;  // none answered: a 404 page arrives
        int64_t size;
        std::string expect;
    } rows[] = {
        {"", 3, "bytes"},           // the 404 page arrives, and its length differs
        {"abd", 3, "digest"},       // right length, wrong digest
        {"abc", 3, "hexadecimal"},  // a digest form that cannot match
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expect);
        // The expected word also selects the entry: "hexadecimal" swaps the digest for one that is
        // not hexadecimal, so renaming it changes what the row tests.
        save(FileModel("files/a.jar", row.expect == "hexadecimal" ? "md5:x" : sha256OfAbc,
                       row.size));
        // Bodies stay set from row to row and cannot be taken back, so the row without one has to
        // run first. It gets the 404 page of 21 bytes where the entry promises 3.
        if (!row.body.empty()) answers.set("/files/a.jar", row.body);
        const auto error = test_support::thrownResourceError([&] { downloadLauncher(installer); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
        EXPECT_NE(error->message().find(row.expect), std::string::npos) << error->message();
        EXPECT_FALSE(fs::exists(jar()));
        EXPECT_EQ(recorded(), std::nullopt);
    }
}

TEST_F(UpdateStepsTest, ADownloadFailureIsPassedOnUnwrapped) {
    // Nothing listens on the port: every attempt is refused.
    save(FileModel("", "x", 1));
    InstallerService offline{installer.networkService,
                             std::make_shared<update_client::FileDownloadService>(
                                 "http://127.0.0.1:" + std::to_string(test_support::closedPort())),
                             platform::Bundle(home.path())};
    const auto error = test_support::thrownResourceError([&] { downloadLauncher(offline); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ResourceError::Case::failedDownloadLoaderModel);
    // The text is that of the direct cause; one more ResourceError around the client's error would
    // put its own description here.
    EXPECT_EQ(error->underlying()->localizedDescription().rfind("Request retry failed", 0), 0u);
    // A failed download leaves the saved entry in place for the next attempt.
    EXPECT_EQ(saved(), FileModel("", "x", 1));
}

TEST_F(UpdateStepsTest, AnEmptyPathIsPassedOnUnchanged) {
    // This digest has 32 digits where the others have 64, so the test also needs the shorter form
    // to be accepted.
    save(FileModel("", "900150983cd24fb0d6963f7d28e17f72", 3));
    // The empty path adds nothing to the server's address, so the request arrives at the root.
    answers.set("/", "abc");
    downloadLauncher(installer);
    EXPECT_EQ(test_support::readFile(jar()), "abc");
}
