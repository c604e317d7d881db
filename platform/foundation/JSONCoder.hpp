#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Error.hpp"

namespace platform {

// The way from the top-level value to a nested one: member names and array positions.
using CodingPath = std::vector<std::variant<std::string, std::size_t>>;

// Why a JSON text could not be read as a record, and where. Its description names the place and
// the problem in one sentence, e.g. `The data couldn’t be read because the member "size" is
// missing.`
class DecodingError final : public Error {
public:
    enum class Kind {
        typeMismatch,   // a value of another JSON type than the one asked for
        valueNotFound,  // a member that is null
        keyNotFound,    // a member that is absent
        dataCorrupted,  // bytes that are not JSON, or a number that does not fit
    };

    // `problem` finishes the sentence after the place, e.g. "is missing".
    DecodingError(Kind kind, CodingPath path, std::string problem);

    // The same failure, seen from a value that holds the failing one at `parent`.
    DecodingError nested(const CodingPath& parent) const;

    std::string domain() const override { return "NSCocoaErrorDomain"; }
    long code() const override;
    std::string localizedDescription() const override;

private:
    Kind kind_;
    CodingPath path_;
    std::string problem_;
};

// A value that the JSON writer refuses (a text that is not UTF-8).
class EncodingError final : public Error {
public:
    explicit EncodingError(std::string reason) : reason_(std::move(reason)) {}

    std::string domain() const override { return "NSCocoaErrorDomain"; }
    long code() const override { return 4866; }
    std::string localizedDescription() const override;

private:
    std::string reason_;
};

// The members of one JSON object, read by name; other members are never looked at. Each read
// throws an ErrorException with a DecodingError on the first problem it meets.
class JSONObjectReader {
public:
    // Fails with a type mismatch when the value is not an object.
    explicit JSONObjectReader(const nlohmann::json& value, CodingPath path = {});

    std::string string(std::string_view key) const;
    // An integer within the signed 64-bit range; fractions and exponents are refused.
    std::int64_t int64(std::string_view key) const;

    // Reads each element with T::fromJSON, in order; the first failing element fails the whole.
    template <class T>
    std::vector<T> array(std::string_view key) const;

private:
    const nlohmann::json& member(std::string_view key, const char* expected,
                                 bool matches(const nlohmann::json&)) const;
    CodingPath pathTo(std::string_view key) const;

    const nlohmann::json& object_;
    CodingPath path_;
};

// Parses the bytes as one JSON text; throws an ErrorException with a DecodingError saying "the
// data is not JSON" when they are not.
nlohmann::json parseJSON(std::string_view data);

// Writes the value compactly; throws an ErrorException with an EncodingError when a text in it is
// not UTF-8.
std::string writeJSON(const nlohmann::json& value);

// Parses the bytes as one JSON text and reads a T from it with T::fromJSON(const nlohmann::json&).
// Throws platform::ErrorException carrying a decoding error (its description says which member and
// which problem, or "the data is not JSON").
template <class T>
T decodeJSON(std::string_view data) {
    return T::fromJSON(parseJSON(data));
}

// Writes value.toJSON() compactly. Throws platform::ErrorException when the writer refuses it.
template <class T>
std::string encodeJSON(const T& value) {
    return writeJSON(value.toJSON());
}

template <class T>
std::vector<T> JSONObjectReader::array(std::string_view key) const {
    const nlohmann::json& elements =
        member(key, "an array", [](const nlohmann::json& v) { return v.is_array(); });
    std::vector<T> result;
    result.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        try {
            result.push_back(T::fromJSON(elements[i]));
        } catch (const ErrorException& e) {
            const auto failure = std::dynamic_pointer_cast<const DecodingError>(e.error());
            if (!failure) throw;
            CodingPath at = pathTo(key);
            at.emplace_back(i);
            raise(std::make_shared<DecodingError>(failure->nested(at)));
        }
    }
    return result;
}

}  // namespace platform
