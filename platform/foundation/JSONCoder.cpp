#include "platform/foundation/JSONCoder.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace platform {

namespace {

using Kind = DecodingError::Kind;

[[noreturn]] void fail(Kind kind, CodingPath path, std::string problem) {
    raise(std::make_shared<DecodingError>(kind, std::move(path), std::move(problem)));
}

// files[1].size
std::string render(const CodingPath& path) {
    std::string text;
    for (const auto& step : path) {
        if (const auto* name = std::get_if<std::string>(&step)) {
            if (!text.empty()) text += '.';
            text += *name;
        } else {
            text += '[' + std::to_string(std::get<std::size_t>(step)) + ']';
        }
    }
    return text;
}

std::string subject(const CodingPath& path) {
    if (path.empty()) return "the data";
    if (std::holds_alternative<std::string>(path.back()))
        return "the member \"" + render(path) + "\"";
    return "the value at " + render(path);
}

}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath path, std::string problem)
    : kind_(kind), path_(std::move(path)), problem_(std::move(problem)) {}

DecodingError DecodingError::nested(const CodingPath& parent) const {
    CodingPath path = parent;
    path.insert(path.end(), path_.begin(), path_.end());
    return {kind_, std::move(path), problem_};
}

long DecodingError::code() const {
    // Foundation's numbers: a value that is not there, and a value that is not of the right form.
    return kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound ? 4865 : 4864;
}

std::string DecodingError::localizedDescription() const {
    return "The data couldn’t be read because " + subject(path_) + " " + problem_ + ".";
}

std::string EncodingError::localizedDescription() const {
    return "The data couldn’t be written because " + reason_ + ".";
}

JSONObjectReader::JSONObjectReader(const nlohmann::json& value, CodingPath path)
    : object_(value), path_(std::move(path)) {
    if (!value.is_object()) fail(Kind::typeMismatch, path_, "is not an object");
}

CodingPath JSONObjectReader::pathTo(std::string_view key) const {
    CodingPath path = path_;
    path.emplace_back(std::string(key));
    return path;
}

const nlohmann::json& JSONObjectReader::member(std::string_view key, const char* expected,
                                               bool matches(const nlohmann::json&)) const {
    const auto found = object_.find(std::string(key));
    if (found == object_.end()) fail(Kind::keyNotFound, pathTo(key), "is missing");
    if (found->is_null()) fail(Kind::valueNotFound, pathTo(key), "is null");
    if (!matches(*found)) fail(Kind::typeMismatch, pathTo(key), std::string("is not ") + expected);
    return *found;
}

std::string JSONObjectReader::string(std::string_view key) const {
    return member(key, "a string", [](const nlohmann::json& v) { return v.is_string(); })
        .get<std::string>();
}

std::int64_t JSONObjectReader::int64(std::string_view key) const {
    const nlohmann::json& number =
        member(key, "a number", [](const nlohmann::json& v) { return v.is_number(); });
    // The parser keeps integer notation exact: non-negative values as unsigned, negative ones as
    // signed; only a fraction or an exponent makes a floating-point value.
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
        fail(Kind::dataCorrupted, pathTo(key), "lies outside the signed 64-bit range");
    }
    if (number.is_number_integer()) return number.get<std::int64_t>();
    const double value = number.get<double>();
    if (std::trunc(value) != value) fail(Kind::dataCorrupted, pathTo(key), "is not an integer");
    // A double holds integers exactly only up to 2^53, so one written with an exponent or a
    // fraction of zeros could stand for a neighbour of the value meant.
    if (std::fabs(value) >= 0x1p63) {
        fail(Kind::dataCorrupted, pathTo(key), "lies outside the signed 64-bit range");
    }
    fail(Kind::dataCorrupted, pathTo(key), "is not written as an integer");
}

nlohmann::json parseJSON(std::string_view data) {
    nlohmann::json value = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (value.is_discarded()) fail(Kind::dataCorrupted, {}, "is not JSON");
    return value;
}

std::string writeJSON(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        // The writer's only refusal: a text that is not valid UTF-8.
        raise(std::make_shared<EncodingError>("a text in it is not valid UTF-8"));
    }
}

}  // namespace platform
