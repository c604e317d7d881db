#include "platform/http/Transfer.hpp"

#include <cstdlib>
#include <string>
#include <utility>

namespace platform::http {

namespace {

constexpr long kMaximumRedirects = 16;
// Large pieces keep a download's system calls few; the body never sits in memory as a whole.
constexpr long kReceiveBufferSize = 512 * 1024;

ErrorPtr curlError(CURLcode code, const char* detail) {
    const std::string text =
        detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
    return std::make_shared<BasicError>("libcurl", static_cast<long>(code), text);
}

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// "Name: value" for libcurl's list; "Name;" sends a field whose value is empty.
std::string headerLine(const HTTPHeader& header) {
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

}  // namespace

Transfer::Transfer(const URLRequest& request, const HTTPHeaders& defaults, BodySink sink,
                   std::shared_ptr<tasks::Scheduler> clock, Completion completion)
    : easy_(curl_easy_init()),
      url_(curl_url()),
      sink_(std::move(sink)),
      clock_(std::move(clock)),
      timeout_(tasks::seconds(request.timeoutInterval)),
      lastActivity_(clock_->now()),
      completion_(std::move(completion)) {
    curl_url_set(url_, CURLUPART_URL, request.url.c_str(),
                 CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    curl_easy_setopt(easy_, CURLOPT_CURLU, url_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaximumRedirects);
    // A redirect never leads from HTTPS down to plain HTTP.
    char* scheme = nullptr;
    curl_url_get(url_, CURLUPART_SCHEME, &scheme, 0);
    const bool secure = scheme != nullptr && std::string_view(scheme) == "https";
    curl_free(scheme);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // The system's trust store; a certificate file or folder named the usual OpenSSL way replaces
    // it, as it would for any program on this system.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, file);
    }
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0') {
        curl_easy_setopt(easy_, CURLOPT_CAPATH, folder);
    }
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

    if (request.method == HTTPMethod::get) {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else if (request.method == HTTPMethod::head) {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.rawValue.c_str());
    }

    HTTPHeaders fields = request.headers;
    for (const HTTPHeader& header : defaults.fields()) {
        if (fields.value(header.name)) continue;
        // Given this way, libcurl also decodes the answers in these encodings.
        if (header.name == "Accept-Encoding") {
            curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, header.value.c_str());
        } else {
            fields.update(header.name, header.value);
        }
    }
    for (const HTTPHeader& header : fields.fields()) {
        headerList_ = curl_slist_append(headerList_, headerLine(header).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

Transfer::~Transfer() {
    curl_easy_cleanup(easy_);
    curl_url_cleanup(url_);
    curl_slist_free_all(headerList_);
}

bool Transfer::timedOut() const {
    return clock_->now() - lastActivity_ >= timeout_;
}

void Transfer::finish(CURLcode result) {
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        response_.statusCode = status;
        complete(nullptr);
    } else if (result == CURLE_WRITE_ERROR && sinkError_) {
        complete(sinkError_);
    } else {
        complete(curlError(result, errorBuffer_));
    }
}

void Transfer::finishTimedOut() {
    complete(std::make_shared<BasicError>("libcurl", static_cast<long>(CURLE_OPERATION_TIMEDOUT),
                                          "The request timed out."));
}

void Transfer::complete(ErrorPtr error) {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(std::move(error), response_);
}

size_t Transfer::receiveBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.lastActivity_ = transfer.clock_->now();
    const size_t length = size * count;
    if (auto error = transfer.sink_(std::string_view(data, length))) {
        transfer.sinkError_ = std::move(error);
        return 0;
    }
    return length;
}

size_t Transfer::receiveHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.lastActivity_ = transfer.clock_->now();
    const std::string_view line(data, size * count);
    // Each status line (a redirect, an interim answer) starts the fields of another answer.
    if (line.starts_with("HTTP/")) {
        transfer.response_.headers = HTTPHeaders();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        transfer.response_.headers.update(trimmed(line.substr(0, colon)),
                                          trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

}  // namespace platform::http
