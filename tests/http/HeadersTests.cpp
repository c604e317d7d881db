#include <gtest/gtest.h>

#include <regex>

#include "platform/http/HTTPHeaders.hpp"
#include "tests/support/Fixtures.hpp"
#include "tests/support/ScopedEnvironment.hpp"

namespace fs = std::filesystem;
using platform::http::HTTPHeaders;
using test_support::ScopedEnvironment;

TEST(HTTPHeaders, NamesCompareWithoutLetterCaseAndUpdatesKeepTheOrder) {
    HTTPHeaders headers{{"Accept", "a"}, {"X-One", "1"}};
    headers.update("accept", "b");
    headers.update("X-Two", "2");
    EXPECT_EQ(headers.value("ACCEPT"), "b");
    EXPECT_EQ(headers.value("x-one"), "1");
    EXPECT_EQ(headers.value("Missing"), std::nullopt);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& field : headers.fields()) fields.emplace_back(field.name, field.value);
    EXPECT_EQ(fields, (decltype(fields){{"Accept", "b"}, {"X-One", "1"}, {"X-Two", "2"}}));
}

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
