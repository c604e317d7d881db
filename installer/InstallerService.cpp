#include "installer/InstallerService.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "installer/SavedEntry.hpp"
#include "platform/foundation/Posix.hpp"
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

// Beside the runtime folder, so that the tree moves into place by a rename on one file system.
fs::path unpackFolderPath() {
    return dataFolderPath() / ".java-unpack";
}

// Puts a complete unpacked runtime in place of the runtime folder: flushed first, so that after
// a power cut the runtime folder is either whole or missing. An archive without the top folder
// "java" leaves the runtime missing, as it is.
platform::ErrorPtr commitRuntime(const fs::path& tree) {
    if (!fileManager().fileExists(tree)) return nullptr;
    if (const std::error_code ec = platform::syncTree(tree)) {
        return platform::systemError(ec, "Could not flush " + platform::quoted(tree) + " to disk");
    }
    // Whatever stands here holds no runtime executable: a runtime folder unpacked in place by an
    // earlier version and cut short, or a link, dangling or not, which goes itself.
    const fs::path runtime = runtimeFolderPath();
    if (fileManager().itemExists(runtime)) {
        if (auto error = fileManager().removeItem(runtime)) return error;
    }
    std::error_code ec;
    fs::rename(tree, runtime, ec);
    if (ec) {
        return platform::systemError(
            ec, "Could not move " + platform::quoted(tree) + " to " + platform::quoted(runtime));
    }
    (void)platform::syncFolder(runtime.parent_path());
    return nullptr;
}

}  // namespace

const platform::FileManager& fileManager() {
    return platform::FileManager::defaultManager();
}

fs::path dataFolderPath() {
    return fileManager().homeDirectoryForCurrentUser() / "Tolvera";
}
fs::path launcherArchivePath() {
    return dataFolderPath() / "Tolvera.jar";
}
fs::path runtimeFolderPath() {
    return dataFolderPath() / "java";
}
fs::path runtimeArchivePath() {
    return dataFolderPath() / "java.zip";
}

InstallerService::InstallerService(
    std::shared_ptr<const update_client::NetworkService> networkService,
    std::shared_ptr<const update_client::FileDownloadService> downloadService,
    platform::Bundle bundle)
    : networkService(std::move(networkService)),
      downloadService(std::move(downloadService)),
      bundle_(std::move(bundle)) {}

fs::path InstallerService::javaExecutableURL() const {
    return runtimeFolderPath() / "bin/java";
}

bool InstallerService::isInstalled() const {
    if (!fileManager().fileExists(javaExecutableURL())) return false;
    return fileManager().fileExists(launcherArchivePath());
}

void InstallerService::createFolder() const {
    if (auto error = fileManager().createDirectory(dataFolderPath(), true)) {
        ResourceError::createFolder(error).raise();
    }
}

void InstallerService::runLauncher() const {
    platform::Process launcher;
    launcher.setExecutable(javaExecutableURL());
    launcher.setArguments({"-jar", launcherArchivePath().string()});
    launcher.setCurrentDirectory(dataFolderPath());
    if (auto error = launcher.launchDetached()) {
        ResourceError::failedToRunLauncher(error).raise();
    }
}

void InstallerService::installJavaIfNeeded() const {
    if (fileManager().fileExists(javaExecutableURL())) return;
    // What a run cut short left behind: a copy would block every later copy, an unpacked tree
    // would mix with the next one. A link there is judged by itself and goes, never what it
    // points at, so that nothing is written outside the data folder through it.
    for (const fs::path& leftover : {runtimeArchivePath(), unpackFolderPath()}) {
        if (fileManager().itemExists(leftover)) (void)fileManager().removeItem(leftover);
    }
    copyResource("java", "zip", runtimeArchivePath());
    unzipJava(runtimeArchivePath());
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
    // The tool unpacks into a folder of its own; the runtime folder appears only complete, with
    // one rename, so that no run cut short leaves a runtime executable beside a half tree.
    const fs::path unpacked = unpackFolderPath();
    if (auto error = fileManager().createDirectory(unpacked, true)) {
        ResourceError::unzipJava(error).raise();
    }
    platform::Process unzip;
    unzip.setExecutable(kUnzipTool);
    unzip.setArguments({"-o", at.string(), "-d", unpacked.string()});
    // The tool takes options from these: they could let an entry out of the folder, or have it
    // list the archive instead of unpacking it.
    unzip.removeEnvironmentVariables({"UNZIP", "UNZIPOPT"});
    // Asked for a password, it would wait on the terminal for ever, with the data folder locked.
    unzip.keepFromTerminal();
    if (auto error = unzip.launch()) {
        (void)fileManager().removeItem(unpacked);
        ResourceError::unzipJava(error).raise();
    }
    int status = 0;
    platform::ErrorPtr failure = unzip.waitUntilExit(status);
    (void)fileManager().removeItem(at);
    if (!failure && status >= kUnzipFirstErrorStatus) {
        failure = std::make_shared<platform::BasicError>(
            "Tolvera_Duder.UnzipError", status,
            std::string(kUnzipTool) + " failed with exit status " + std::to_string(status) +
                " unpacking " + platform::quoted(at));
    }
    if (!failure) failure = commitRuntime(unpacked / "java");
    (void)fileManager().removeItem(unpacked);
    if (failure) ResourceError::unzipJava(failure).raise();
}

bool InstallerService::checkForUpdate() const {
    // Every start comes here: the place to clear what a killed download left.
    downloadService->removeAbandonedDownloads();
    // A start that waited for the data folder decides on what the one before it saved.
    platform::UserDefaults::standard().synchronize();
    std::optional<update_client::LoaderModel> manifest;
    platform::ErrorPtr failure;
    try {
        manifest = networkService->request<update_client::LoaderModel>();
    } catch (const platform::ErrorException& e) {
        failure = e.error();
    }
    if (manifest && !manifest->files().empty()) {
        const update_client::FileModel& first = manifest->files().front();
        auto& defaults = platform::UserDefaults::standard();
        const auto saved = codable(defaults, kLoaderModelKey);
        if (saved && *saved == first) {
            // An archive that was never checked against this entry (a download that failed or
            // was interrupted left the earlier one) is fetched again.
            return !fileManager().fileExists(launcherArchivePath()) ||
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
    if (fileManager().fileExists(launcherArchivePath())) return false;
    if (codable(platform::UserDefaults::standard(), kLoaderModelKey)) return true;
    ResourceError::failedDownloadLoaderModel(failure).raise();
}

void InstallerService::downloadLauncher() const {
    auto& defaults = platform::UserDefaults::standard();
    const auto entry = codable(defaults, kLoaderModelKey);
    if (!entry) ResourceError::failedGetLoaderModel().raise();
    // Checked while it arrives, and put in place only when it agrees with the entry.
    downloadService->downloadFile(entry->path(), *entry);
    setCodable(defaults, *entry, kInstalledLoaderModelKey);
}

}  // namespace installer
