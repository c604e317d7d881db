#include "installer/InstallerService.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "installer/SavedEntry.hpp"
#include "platform/foundation/Process.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "update_client/LoaderModel.hpp"
#include "update_client/ResourceError.hpp"

namespace fs = std::filesystem;
using update_client::ResourceError;

namespace installer {

namespace {

constexpr const char* kUnzipTool = "/usr/bin/unzip";
// unzip's exit statuses 0 and 1 (warnings only) leave a complete tree; 2 and above are errors.
constexpr int kUnzipFirstErrorStatus = 2;

}  // namespace

const platform::FileManager& fileManager() {
    return platform::FileManager::defaultManager();
}

fs::path dataFolderURL() {
    return fileManager().homeDirectoryForCurrentUser() / "Tolvera";
}
fs::path launcherArchiveURL() {
    return dataFolderURL() / "Tolvera.jar";
}
fs::path runtimeFolderURL() {
    return dataFolderURL() / "java";
}
fs::path runtimeArchiveURL() {
    return dataFolderURL() / "java.zip";
}

InstallerService::InstallerService(
    std::shared_ptr<const update_client::NetworkService> networkService,
    std::shared_ptr<const update_client::FileDownloadService> downloadService,
    platform::Bundle bundle)
    : networkService(std::move(networkService)),
      downloadService(std::move(downloadService)),
      bundle_(std::move(bundle)) {}

fs::path InstallerService::javaExecutableURL() const {
    return runtimeFolderURL() / "bin/java";
}

bool InstallerService::isInstalled() const {
    if (!fileManager().fileExists(javaExecutableURL())) return false;
    return fileManager().fileExists(launcherArchiveURL());
}

void InstallerService::createFolder() const {
    if (auto error = fileManager().createDirectory(dataFolderURL(), true)) {
        ResourceError::createFolder(error).raise();
    }
}

void InstallerService::runLauncher() const {
    platform::Process launcher;
    launcher.setExecutable(javaExecutableURL());
    launcher.setArguments({"-jar", launcherArchiveURL().string()});
    launcher.setCurrentDirectory(dataFolderURL());
    if (auto error = launcher.launchDetached()) {
        ResourceError::failedToRunLauncher(error).raise();
    }
}

void InstallerService::installJavaIfNeeded() const {
    if (fileManager().fileExists(javaExecutableURL())) return;
    // A copy left by an earlier run that could not unpack it would block every later copy.
    if (fileManager().fileExists(runtimeArchiveURL())) {
        (void)fileManager().removeItem(runtimeArchiveURL());
    }
    copyResource("java", "zip", runtimeArchiveURL());
    unzipJava(runtimeArchiveURL());
}

void InstallerService::copyResource(const std::string& named, const std::string& withExtension,
                                    const fs::path& to) const {
    const auto resource = bundle_.urlForResource(named, withExtension);
    if (!resource) ResourceError::getJavaZipURL().raise();
    if (auto error = fileManager().copyItem(*resource, to)) {
        ResourceError::copyJava(error).raise();
    }
}

void InstallerService::unzipJava(const fs::path& at) const {
    platform::Process unzip;
    unzip.setExecutable(kUnzipTool);
    unzip.setArguments({"-o", at.string(), "-d", dataFolderURL().string()});
    if (auto error = unzip.launch()) {
        ResourceError::unzipJava(error).raise();
    }
    const int status = unzip.waitUntilExit();
    (void)fileManager().removeItem(at);
    if (status >= kUnzipFirstErrorStatus) {
        // A partly unpacked runtime must not pass for an installed one on the next start.
        (void)fileManager().removeItem(runtimeFolderURL());
        ResourceError::unzipJava(std::make_shared<platform::BasicError>(
                                     "Tolvera_Duder.UnzipError", status,
                                     std::string(kUnzipTool) + " failed with exit status " +
                                         std::to_string(status) + " unpacking " +
                                         platform::quoted(at)))
            .raise();
    }
}

bool InstallerService::checkForUpdate() const {
    // Every start comes here: the place to clear what a killed download left.
    downloadService->removeAbandonedDownloads();
    std::optional<update_client::LoaderModel> manifest;
    platform::ErrorPtr failure;
    try {
        manifest = networkService->request<update_client::LoaderModel>();
    } catch (const platform::ErrorException& e) {
        failure = e.error();
    }
    if (manifest && !manifest->files().empty()) {
        const update_client::FileModel& first = manifest->files().front();
        auto defaults = platform::UserDefaults::standard();
        const auto saved = codable(defaults, kLoaderModelKey);
        if (saved && *saved == first) {
            // An archive that was never checked against this entry (a download that failed or
            // was interrupted left the earlier one) is fetched again.
            return !fileManager().fileExists(launcherArchiveURL()) ||
                   codable(defaults, kInstalledLoaderModelKey) != first;
        }
        // Saved before the download: the download step takes its path from the saved entry.
        setCodable(defaults, first, kLoaderModelKey);
        return true;
    }
    if (manifest) {
        failure =
            std::make_shared<ResourceError>(ResourceError::failedToGetFirstObjectFromLoaderModel());
    }
    // No manifest entry to be had: go on with what is there, the archive first.
    if (fileManager().fileExists(launcherArchiveURL())) return false;
    if (codable(platform::UserDefaults::standard(), kLoaderModelKey)) return true;
    ResourceError::failedDownloadLoaderModel(failure).raise();
}

void InstallerService::downloadLauncher() const {
    auto defaults = platform::UserDefaults::standard();
    const auto entry = codable(defaults, kLoaderModelKey);
    if (!entry) ResourceError::failedGetLoaderModel().raise();
    // Checked while it arrives, and put in place only when it agrees with the entry.
    downloadService->downloadFile(entry->path(), *entry);
    setCodable(defaults, *entry, kInstalledLoaderModelKey);
}

}  // namespace installer
