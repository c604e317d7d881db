/*
 * Runs the shared session against test servers that hold a certificate made for the test, and
 * checks when HTTPS is accepted and where a redirect may lead. The session's trust is state shared
 * by the whole process, so it is switched on for a scope and withdrawn when the scope ends. Each
 * request goes through the blocking fetch, and a refusal counts only if it comes back as a failed
 * transfer, not as a decoding or status error.
 */
#include <gtest/gtest.h>

#include "platform/http/Session.hpp"
#include "tests/http/Requests.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TestServer.hpp"
#include "tests/support/VirtualScheduler.hpp"

using http_tests::description;
using http_tests::fetch;
using http_tests::Greeting;
using platform::http::ClientError;
using platform::http::Session;
using test_support::ScopedEnvironment;
using test_support::TestServer;

namespace {

class HTTPSTest : public ::testing::Test {
protected:
    test_support::ScopedTasks tasks;
    test_support::TestCertificate certificate;
};

// The session trusts the test's certificate for the scope.
class ScopedTrust {
public:
    // The shared session outlives the test, so a trust left in place would reach the tests that
    // run later.
    explicit ScopedTrust(const std::filesystem::path& file) {
        Session::shared().setTrustedCertificates(file);
    }
    ~ScopedTrust() { Session::shared().setTrustedCertificates(std::nullopt); }
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;
};

// Null for a value, for an error of another class and for another kind of ClientError. The pointer
// is borrowed from the response, which must outlive it.
const ClientError* transferError(const platform::http::DataResponse<Greeting>& response) {
    const auto* error = std::get_if<platform::ErrorPtr>(&response.result);
    const auto* client = error ? dynamic_cast<const ClientError*>(error->get()) : nullptr;
    return client && client->kind() == ClientError::Kind::sessionTaskFailed ? client : nullptr;
}

}  // namespace

TEST_F(HTTPSTest, ACertificateIsAcceptedOnlyWhenTheSessionTrustsIt) {
    TestServer server(
        [](const auto&, auto& res) { res.set_content(R"({"text":"secure"})", "application/json"); },
        certificate);
    {
        // The inner block ends the trust before the second request goes to the same server.
        const ScopedTrust trusted(certificate.certificateFile());
        const auto response = fetch<Greeting>(Session::shared().request(server.baseURL() + "/m"));
        ASSERT_TRUE(std::holds_alternative<Greeting>(response.result)) << description(response);
        EXPECT_EQ(std::get<Greeting>(response.result).text, "secure");
    }
    // The system's store, which the environment does not change.
    const ScopedEnvironment untrusted{
        {"SSL_CERT_FILE", certificate.certificateFile().string()},
        {"SSL_CERT_DIR", certificate.certificateFile().parent_path().string()}};
    const auto response = fetch<Greeting>(Session::shared().request(server.baseURL() + "/m"));
    ASSERT_TRUE(transferError(response)) << description(response);
    // A refused connection would be a failed transfer too, so the text must name the certificate.
    EXPECT_NE(description(response).find("certificate"), std::string::npos)
        << description(response);
}

TEST_F(HTTPSTest, ARedirectNeverLeadsFromHTTPSDownToPlainHTTP) {
    TestServer target(
        [](const auto&, auto& res) { res.set_content(R"({"text":"plain"})", "application/json"); });
    TestServer secure([&](const auto&, auto& res) { res.set_redirect(target.baseURL() + "/m"); },
                      certificate);
    // Up to HTTPS is fine, but not back down from there.
    TestServer upgrading(
        [&](const auto&, auto& res) { res.set_redirect(secure.baseURL() + "/m"); });
    const ScopedTrust trusted(certificate.certificateFile());
    // Starting at secure gives one hop, down to HTTP. Starting at upgrading gives two, up to
    // secure and then down.
    for (const TestServer* start : {&secure, &upgrading}) {
        const auto response = fetch<Greeting>(Session::shared().request(start->baseURL() + "/m"));
        ASSERT_TRUE(transferError(response)) << description(response);
        EXPECT_EQ(description(response),
                  "URLSessionTask failed with error: A redirect from HTTPS to plain HTTP was "
                  "refused: " +
                      target.baseURL() + "/m");
    }
    // One request from each start; the target behind it is never contacted.
    EXPECT_EQ(secure.requests().size(), 2u);
    EXPECT_TRUE(target.requests().empty());
}
