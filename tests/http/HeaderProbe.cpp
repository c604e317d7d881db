// Sends one request with the session's default headers to the address it is given, and exits
// with 0 once the answer is decoded. A process of its own, so that the session makes its headers
// from the environment, bundle and name that a test gives it.
#include <variant>

#include "platform/http/Session.hpp"
#include "tests/http/Requests.hpp"
#include "tests/support/VirtualScheduler.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const test_support::ScopedTasks tasks;
    const auto response =
        http_tests::fetch<http_tests::Greeting>(platform::http::Session::shared().request(argv[1]));
    return std::holds_alternative<http_tests::Greeting>(response.result) ? 0 : 1;
}
