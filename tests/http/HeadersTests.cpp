/*
 * Checks the header collection and the default Accept-Language and User-Agent values, first by
 * direct calls and then as a server receives them. The direct tests feed in environment variables
 * and small bundles and compare the resulting text. The last test starts a separate probe process,
 * because a session's headers depend on the environment, bundle and process name it runs with. It
 * passes values with control characters to the probe and compares what arrives with the result for
 * the same values without them.
 */
#include <plist/plist.h>
#include <spawn.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/foundation/Posix.hpp"
#include "platform/foundation/PropertyList.hpp"
#include "platform/http/HTTPHeaders.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"

namespace fs = std::filesystem;
using platform::http::HTTPHeaders;
using test_support::ScopedEnvironment;

TEST(HTTPHeaders, NamesCompareWithoutLetterCaseAndUpdatesKeepTheOrder) {
    HTTPHeaders headers{{"Accept", "a"}, {"X-One", "1"}};
    // The update finds "Accept" despite the other spelling and replaces its value in place. The
    // first spelling and position stay, while a new name such as X-Two goes to the end.
    headers.update("accept", "b");
    headers.update("X-Two", "2");
    EXPECT_EQ(headers.value("ACCEPT"), "b");
    EXPECT_EQ(headers.value("x-one"), "1");
    EXPECT_EQ(headers.value("Missing"), std::nullopt);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& field : headers.fields()) fields.emplace_back(field.name, field.value);
    EXPECT_EQ(fields, (decltype(fields){{"Accept", "b"}, {"X-One", "1"}, {"X-Two", "2"}}));
}

// LANGUAGE is a list and comes first, followed by one locale taken from LC_ALL, else LC_MESSAGES,
// else LANG. Each place lowers the quality by 0.1, so in the second row ru-RU comes fourth with
// 0.7. Encodings and modifiers are cut off, empty and repeated entries are dropped, and C or POSIX
// alone gives "en".
TEST(DefaultHeaders, AcceptLanguageListsAtMostSixPreferredLanguages) {
    const struct {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } rows[] = {
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "ru-RU;q=1.0"},
        {"de_DE:fr:en_GB", nullptr, nullptr, "ru_RU.UTF-8",
         "de-DE;q=1.0, fr;q=0.9, en-GB;q=0.8, ru-RU;q=0.7"},
        {"a:b:c:d:e:f:g:h", nullptr, nullptr, nullptr,
         "a;q=1.0, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5"},
        {nullptr, "pt_BR.UTF-8", "es_ES", "ru_RU", "pt-BR;q=1.0"},
        {nullptr, nullptr, "sr_RS@latin", "ru_RU", "sr-RS;q=1.0"},
        {"ru_RU::ru_RU", nullptr, nullptr, "ru_RU.UTF-8", "ru-RU;q=1.0"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "en;q=1.0"},
        {nullptr, "POSIX", nullptr, nullptr, "en;q=1.0"},
    };
    // A std::string cannot be built from a null pointer, and nullopt keeps an absent variable
    // apart from an empty one.
    const auto value = [](const char* text) {
        return text ? std::optional<std::string>(text) : std::nullopt;
    };
    for (const auto& row : rows) {
        const ScopedEnvironment environment{{"LANGUAGE", value(row.language)},
                                            {"LC_ALL", value(row.lcAll)},
                                            {"LC_MESSAGES", value(row.lcMessages)},
                                            {"LANG", value(row.lang)}};
        EXPECT_EQ(platform::http::defaultAcceptLanguage(), row.expected) << row.expected;
    }
}

TEST(DefaultHeaders, UserAgentComesFromTheBundleWithUnknownForWhatIsMissing) {
    test_support::TempDir dir;
    const auto bundleWith = [&](const std::string& name, const std::string& entries) {
        const fs::path path = dir.path() / name;
        fs::create_directories(path / "Contents");
        test_support::writeFile(path / "Contents/Info.plist",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                "version=\"1.0\"><dict>" +
                                    entries + "</dict></plist>\n");
        return platform::Bundle(path);
    };
    const std::string all =
        "<key>CFBundleExecutable</key><string>Tolvera_Duder</string>"
        "<key>CFBundleShortVersionString</key><string>1.2.3</string>"
        "<key>CFBundleIdentifier</key><string>org.tolvera.duder</string>";
    // The end shared by all patterns, including the parenthesis that the rows open. The first row
    // thus accepts "Tolvera_Duder/1.2.3 (org.tolvera.duder; build:42; " followed by a system name,
    // its version and the libcurl version.
    const std::string system = R"(; \S+ \d+\.\d+\.\d+\) libcurl/\d+\.\d+\.\d+$)";

    const struct {
        platform::Bundle bundle;
        std::string pattern;
    } rows[] = {
        {bundleWith("Full.app", all + "<key>CFBundleVersion</key><string>42</string>"),
         R"(^Tolvera_Duder/1\.2\.3 \(org\.tolvera\.duder; build:42)" + system},
        {bundleWith("NoBuild.app", all),
         R"(^Tolvera_Duder/1\.2\.3 \(org\.tolvera\.duder; build:Unknown)" + system},
        // No Info.plist at all: the executable's name comes from the process's first argument.
        {platform::Bundle::containing(dir.path() / "plain" / "tool"),
         R"(^http_tests/Unknown \(Unknown; build:Unknown)" + system},
    };
    for (const auto& row : rows) {
        const std::string agent = platform::http::defaultUserAgent(row.bundle);
        EXPECT_TRUE(std::regex_search(agent, std::regex(row.pattern))) << agent;
    }
}

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A bundle whose Info.plist holds `entries`; binary, so that a value may hold any control
// character.
void writeBundle(const fs::path& path, const Entries& entries) {
    fs::create_directories(path / "Contents" / "MacOS");
    const platform::PlistNode info(plist_new_dict());
    for (const auto& [key, value] : entries) {
        // The dictionary takes ownership of the new string node, so it is not freed here. The
        // value ends at its first zero byte.
        plist_dict_set_item(info.get(), key.c_str(), plist_new_string(value.c_str()));
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(info.get(), &bytes, &length);
    // The binary form contains zero bytes, so the string is built with the length. It copies the
    // buffer, which can then be freed.
    test_support::writeFile(path / "Contents" / "Info.plist", std::string(bytes, length));
    plist_to_bin_free(bytes);
}

// Runs the header probe from the bundle at `bundle`, started under the name `name`, against
// `address`; answers its exit status.
int runProbe(const fs::path& bundle, const std::string& name, const std::string& address) {
    const fs::path executable = bundle / "Contents" / "MacOS" / "header_probe";
    fs::copy_file(HEADER_PROBE, executable, fs::copy_options::overwrite_existing);
    // posix_spawn takes pointers to mutable characters, hence the copies. The first argument need
    // not match the executable's path, which lets a test choose the name the process sees.
    std::string first = name;
    std::string second = address;
    char* arguments[] = {first.data(), second.data(), nullptr};
    pid_t pid = 0;
    // The child inherits the environment as it is at this moment, so a caller that wants another
    // locale must have set it before and keep it until the call returns.
    if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        return -1;
    }
    int status = -1;
    test_support::withinDeadline([&] { (void)platform::waitForExit(pid, status); });
    return status;
}

// A field that a row leaves out is nullopt, so rows name just the variables they set.
struct Locale {
    std::optional<std::string> language{}, lcAll{}, lcMessages{}, lang{};
};

template <class Call>
auto inLocale(const Locale& locale, Call call) {
    // Lives until the call has returned, so the call and a process it starts both see these
    // variables.
    const ScopedEnvironment environment{{"LANGUAGE", locale.language},
                                        {"LC_ALL", locale.lcAll},
                                        {"LC_MESSAGES", locale.lcMessages},
                                        {"LANG", locale.lang}};
    return call();
}

}  // namespace

TEST(DefaultHeaders, WhatTheyTakeFromOutsideGoesOnTheWireWithoutControlCharacters) {
    test_support::TestServer server(
        [](const auto&, auto& res) { res.set_content(R"({"text":"hi"})", "application/json"); });
    test_support::TempDir dir;
    const Entries rest = {{"CFBundleShortVersionString", "1.2.3"},
                          {"CFBundleIdentifier", "org.tolvera.duder"},
                          {"CFBundleVersion", "42"}};
    const auto with = [&](Entries entries) {
        entries.insert(entries.end(), rest.begin(), rest.end());
        return entries;
    };
    // Only the control characters go, and the text around them stays: "Tolvera\r\nX-Injected: 1"
    // becomes "TolveraX-Injected: 1", one harmless value on one line. In the second row the name
    // also loses its directory, so "/bin/probe" gives "probe".
    const struct {
        Entries info;
        std::string name;  // the process's first argument
        Locale locale;
        // The same without the control characters.
        Entries cleanInfo;
        Locale cleanLocale;
    } rows[] = {
        {{{"CFBundleExecutable", "Tolvera\r\nX-Injected: 1"},
          {"CFBundleShortVersionString", "1.2\n.3"},
          {"CFBundleIdentifier", "org.tolvera\x7f.duder"},
          {"CFBundleVersion", "4\t2\x01"}},
         "header_probe",
         {.language = "de_DE\r\nX-Injected: 2:fr\x1b", .lang = "ru_RU\nX-Injected: 3"},
         with({{"CFBundleExecutable", "TolveraX-Injected: 1"}}),
         {.language = "de_DEX-Injected: 2:fr", .lang = "ru_RUX-Injected: 3"}},
        // Without an executable in the bundle, the process's name stands in.
        {rest,
         "/bin/probe\r\nX-Injected: 4",
         {.lcAll = "pt_BR\nX-Injected: 5"},
         with({{"CFBundleExecutable", "probeX-Injected: 4"}}),
         {.lcAll = "pt_BRX-Injected: 5"}},
    };
    // httplib adds the last four names itself to describe the connection. A line break that got
    // through would make the server read a field X-Injected, which is not in this set.
    const std::set<std::string> sent = {"Accept",      "Accept-Encoding", "Accept-Language",
                                        "Host",        "User-Agent",      "REMOTE_ADDR",
                                        "REMOTE_PORT", "LOCAL_ADDR",      "LOCAL_PORT"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cleanInfo.front().second);
        writeBundle(dir.path() / "Clean.app", row.cleanInfo);
        // The expected values come from the same functions, run in this process on the clean
        // input. The comparison below therefore holds on any system and libcurl version.
        const std::string agent =
            platform::http::defaultUserAgent(platform::Bundle(dir.path() / "Clean.app"));
        const std::string languages =
            inLocale(row.cleanLocale, [] { return platform::http::defaultAcceptLanguage(); });

        const fs::path probe = dir.path() / "Probe.app";
        fs::remove_all(probe);
        writeBundle(probe, row.info);
        // The rows share one server, so each looks for exactly one request more than before.
        const size_t before = server.requests().size();
        ASSERT_EQ(inLocale(row.locale, [&] { return runProbe(probe, row.name, server.baseURL()); }),
                  0);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        for (const auto& [name, value] : request.headers) {
            EXPECT_TRUE(sent.count(name)) << name << ": " << value;
        }
        EXPECT_EQ(request.header("User-Agent"), agent);
        EXPECT_EQ(request.header("Accept-Language"), languages);
    }
}
