/*
 * Runs one HTTP attempt through a libcurl easy handle and reports its end once. The constructor
 * fixes the handle's options; after that libcurl calls receiveHeader and receiveBody, which stamp
 * the attempt's clock, collect the answer's fields and pass body bytes to the sink. A callback
 * that has to stop the transfer stores the reason and returns 0, and finish combines that with
 * libcurl's result for the completion. The limits in TransferLimits are not set on the handle:
 * they take effect through expired and finishExpired.
 */
#include "platform/http/Transfer.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform::http {

namespace {

constexpr long kMaximumRedirects = 16;
// Large pieces keep a download's system calls few; the body never sits in memory as a whole.
constexpr long kReceiveBufferSize = 512 * 1024;

ErrorPtr curlError(CURLcode code, const char* detail) {
    // The error buffer starts zeroed, so an empty detail means libcurl wrote nothing more specific
    // than the code's general text.
    const std::string text =
        detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code);
    return std::make_shared<BasicError>("libcurl", static_cast<long>(code), text);
}

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, before npos enters the length arithmetic below.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts keep bytes above 127 from reaching tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "Name: value" for libcurl's list; "Name;" sends a field whose value is empty.
std::string headerLine(const HTTPHeader& header) {
    // "Name:" with nothing after it would make libcurl leave the field out, hence the semicolon
    // form.
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

std::string secondsText(tasks::Scheduler::Duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
           " seconds";
}

}  // namespace

AttemptClock::AttemptClock(TransferLimits limits, Duration start)
    : limits_(limits), start_(start), last_(start) {}

// Header and body bytes both count. An empty piece still restarts the idle limit but adds nothing
// to the rate.
void AttemptClock::received(Duration now, size_t bytes) {
    last_ = now;
    if (!limits_.rate || bytes == 0) return;
    recent_.emplace_back(now, bytes);
    recentBytes_ += bytes;
    // Drops the oldest piece while the rest still hold enough bytes. With a limit of 100 and
    // pieces of 60, 50 and 70, the 60 goes because 120 remain; the 50 stays because only 70 would.
    while (recentBytes_ - recent_.front().second >= limits_.rate->bytes) {
        recentBytes_ -= recent_.front().second;
        recent_.pop_front();
    }
}

// When several limits have run out together, the first one tested here names the reason: whole,
// then rate, then idle.
std::optional<std::string> AttemptClock::expired(Duration now) const {
    if (limits_.whole && now - start_ >= *limits_.whole) {
        return "The request took longer than " + secondsText(*limits_.whole) + ".";
    }
    if (limits_.rate) {
        // The time at which the oldest of the last `bytes` bytes arrived, or the start while
        // fewer have arrived in all.
        const Duration since = recentBytes_ >= limits_.rate->bytes ? recent_.front().first : start_;
        if (now - since >= limits_.rate->window) {
            return "The transfer received less than " + std::to_string(limits_.rate->bytes) +
                   " bytes in " + secondsText(limits_.rate->window) + ".";
        }
    }
    // Before anything arrives, last_ is the start, so this also bounds connecting.
    if (now - last_ >= limits_.idle) return "The request timed out.";
    return std::nullopt;
}

// clock_ is declared before attemptClock_ in the class, and members are initialised in that order;
// the start time is read through the member because the parameter has been moved from.
Transfer::Transfer(const URLRequest& request, const HTTPHeaders& defaults,
                   const std::optional<std::filesystem::path>& trustedCertificates, BodySink sink,
                   std::shared_ptr<tasks::Scheduler> clock, TransferLimits limits,
                   Completion completion)
    : easy_(curl_easy_init()),
      url_(curl_url()),
      sink_(std::move(sink)),
      clock_(std::move(clock)),
      attemptClock_(limits, clock_->now()),
      completion_(std::move(completion)) {
    curl_url_set(url_, CURLUPART_URL, request.url.c_str(),
                 CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    // libcurl keeps using this handle without owning it, so url_ has to outlive the transfer.
    curl_easy_setopt(easy_, CURLOPT_CURLU, url_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (trustedCertificates) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, trustedCertificates->c_str());
        // Without this, libcurl's built-in certificate folder could still be consulted beside the
        // given file.
        curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
    }
    // Keeps libcurl from using signals, which are process-wide and unsuited to a program with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

    if (request.method == HTTPMethod::get) {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        // This replaces only the method word; the transfer otherwise runs like a GET, and no
        // request body is set.
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.rawValue.c_str());
    }

    HTTPHeaders fields = request.headers;
    for (const HTTPHeader& header : defaults.fields()) {
        // The caller's field wins over the default. A caller's own Accept-Encoding therefore goes
        // out as a plain field, and libcurl does not decode the answer for it.
        if (fields.value(header.name)) continue;
        // Given this way, libcurl also decodes the answers in these encodings.
        if (header.name == "Accept-Encoding") {
            curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, header.value.c_str());
        } else {
            fields.update(header.name, header.value);
        }
    }
    for (const HTTPHeader& header : fields.fields()) {
        // The list copies the text, so the temporary line may go at once.
        headerList_ = curl_slist_append(headerList_, headerLine(header).c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

Transfer::~Transfer() {
    // The easy handle goes first, since it refers to the URL handle and the header list.
    curl_easy_cleanup(easy_);
    curl_url_cleanup(url_);
    curl_slist_free_all(headerList_);
}

std::optional<std::string> Transfer::expired() const {
    return attemptClock_.expired(clock_->now());
}

void Transfer::finish(CURLcode result) {
    // Any HTTP status ends here, a 404 included, because the handle is not told to fail on error
    // statuses.
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        response_.statusCode = status;
        complete(nullptr);
    } else if (result == CURLE_WRITE_ERROR && sinkError_) {
        // The stored error says more than libcurl's generic write error. After an exception
        // sinkError_ is empty, so the last branch runs and fault_ carries the cause.
        complete(sinkError_);
    } else {
        complete(curlError(result, errorBuffer_));
    }
}

void Transfer::finishExpired(const std::string& reason) {
    complete(std::make_shared<BasicError>("libcurl", static_cast<long>(CURLE_OPERATION_TIMEDOUT),
                                          reason));
}

void Transfer::complete(ErrorPtr error) {
    // Emptied before the call, so a second finish, even from inside the completion, does nothing.
    // A moved-from std::function has an unspecified state, hence the explicit null.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(std::move(error), response_, fault_);
}

// Runs while the head is still arriving, before libcurl follows the redirect. The protocol options
// cannot do this, as they also allow HTTP.
ErrorPtr Transfer::refuseDowngrade(const std::string& name, const std::string& value) const {
    const long status = response_.statusCode;
    if (status < 300 || status > 399 || !sameName(name, "Location")) return nullptr;
    char* scheme = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme);
    const bool secure = scheme != nullptr && sameName(scheme, "https");
    if (!secure || !sameName(value.substr(0, 5), "http:")) return nullptr;
    return std::make_shared<BasicError>(
        "libcurl", static_cast<long>(CURLE_UNSUPPORTED_PROTOCOL),
        "A redirect from HTTPS to plain HTTP was refused: " + excerpt(value));
}

// No exception may cross libcurl's C frames: whatever is thrown is kept for the completion, and
// the transfer stops.
size_t Transfer::receiveBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const size_t length = size * count;
    try {
        transfer.attemptClock_.received(transfer.clock_->now(), length);
        if (ErrorPtr error = transfer.sink_(std::string_view(data, length))) {
            transfer.sinkError_ = std::move(error);
            // A count other than the one offered makes libcurl stop with CURLE_WRITE_ERROR, which
            // finish looks for.
            return 0;
        }
    } catch (...) {
        transfer.fault_ = std::current_exception();
        return 0;
    }
    return length;
}

size_t Transfer::receiveHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    try {
        transfer.attemptClock_.received(transfer.clock_->now(), line.size());
        if (ErrorPtr refusal = transfer.takeHeader(line)) {
            // Shares the sink's slot, so finish reports a refusal the same way.
            transfer.sinkError_ = std::move(refusal);
            return 0;
        }
    } catch (...) {
        transfer.fault_ = std::current_exception();
        return 0;
    }
    return line.size();
}

ErrorPtr Transfer::takeHeader(std::string_view line) {
    // Each status line (a redirect, an interim answer) starts the fields of another answer.
    if (line.starts_with("HTTP/")) {
        response_.headers = HTTPHeaders();
        response_.statusCode = 0;
        if (const size_t space = line.find(' '); space != std::string_view::npos) {
            // "HTTP/1.1 302 Found" gives 302: parsing starts after the first space and stops at
            // the next. Unreadable digits leave 0. refuseDowngrade needs this status before the
            // fields arrive.
            std::from_chars(line.data() + space + 1, line.data() + line.size(),
                            response_.statusCode);
        }
        return nullptr;
    }
    const size_t colon = line.find(':');
    // The blank line that ends a head leaves here.
    if (colon == std::string_view::npos) return nullptr;
    const std::string name = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    if (auto refusal = refuseDowngrade(name, value)) return refusal;
    response_.headers.update(name, value);
    return nullptr;
}

}  // namespace platform::http
