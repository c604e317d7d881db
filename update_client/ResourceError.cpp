/*
 * Builds the errors shown to the user and turns them into exceptions. A factory fixes the case and
 * takes over the underlying error, or stores null for the cases that have none. From then on the
 * case alone decides the wording, while message() adds the underlying description at the moment it
 * is asked for. raise() wraps a copy for throwing, so the original may go out of scope.
 */
#include "update_client/ResourceError.hpp"

#include <memory>
#include <utility>

namespace update_client {

namespace {

// Texts ending in a blank line expect a description after them; the last three are complete
// sentences.
const char* fixedText(ResourceError::Case kind) {
    using Case = ResourceError::Case;
    switch (kind) {
        case Case::createFolder:
            return "Ошибка при создании папки:\n\n";
        case Case::copyJava:
            return "Не удалось скопировать JDK в папку назначения:\n\n";
        case Case::unzipJava:
            return "Не удалось разархивировать JDK в папке назначения:\n\n";
        case Case::failedDownloadLoaderModel:
            return "Не удалось проверить наличие новой версии лаунчера:\n\n";
        case Case::failedToRunLauncher:
            return "Не удалось запустить лаунчер при помощи JDK:\n\n";
        case Case::timeoutRequest:
            return "Ошибка при запросе в сеть:\n\n";
        case Case::getJavaZipURL:
            return "Не удалось найти JDK";
        case Case::failedToGetFirstObjectFromLoaderModel:
            return "Не обнаружен объект в массиве для поиска пути к скачке лаунчера";
        case Case::failedGetLoaderModel:
            return "Не удалось найти путь к скачке лаунчера";
    }
    // Reached only with a value outside the enum, as every case returns above.
    return "";
}

constexpr const char* kTimeoutClosingText = "\n\nПопробуйте проверить подключение к интернету";

}  // namespace

ResourceError::ResourceError(Case kind, platform::ErrorPtr underlying)
    : case_(kind), underlying_(std::move(underlying)) {}

ResourceError ResourceError::createFolder(platform::ErrorPtr e) {
    return {Case::createFolder, std::move(e)};
}
ResourceError ResourceError::copyJava(platform::ErrorPtr e) {
    return {Case::copyJava, std::move(e)};
}
ResourceError ResourceError::unzipJava(platform::ErrorPtr e) {
    return {Case::unzipJava, std::move(e)};
}
ResourceError ResourceError::failedDownloadLoaderModel(platform::ErrorPtr e) {
    return {Case::failedDownloadLoaderModel, std::move(e)};
}
ResourceError ResourceError::failedToRunLauncher(platform::ErrorPtr e) {
    return {Case::failedToRunLauncher, std::move(e)};
}
ResourceError ResourceError::timeoutRequest(platform::ErrorPtr e) {
    return {Case::timeoutRequest, std::move(e)};
}
ResourceError ResourceError::getJavaZipURL() {
    return {Case::getJavaZipURL, nullptr};
}
ResourceError ResourceError::failedToGetFirstObjectFromLoaderModel() {
    return {Case::failedToGetFirstObjectFromLoaderModel, nullptr};
}
ResourceError ResourceError::failedGetLoaderModel() {
    return {Case::failedGetLoaderModel, nullptr};
}

std::string ResourceError::message() const {
    std::string text = fixedText(case_);
    // Relies on the enum's order: codes 0 to 5 carry an underlying error, 6 to 8 do not. A new
    // case placed after timeoutRequest would lose its description here, and renumbering also
    // changes code().
    if (case_ <= Case::timeoutRequest) {
        // With a null error the text simply ends after the fixed part.
        if (underlying_) text += underlying_->localizedDescription();
        // For a timeout described as "X" the result is the fixed text, X, then the connection
        // hint, separated by blank lines. The hint is added even without an underlying error.
        if (case_ == Case::timeoutRequest) text += kTimeoutClosingText;
    }
    return text;
}

std::string ResourceError::domain() const {
    return "Tolvera_Duder.ResourceError";
}

void ResourceError::raise() const {
    platform::raise(std::make_shared<ResourceError>(*this));
}

}  // namespace update_client
