#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileManager.hpp"
#include "update_client/FileDownloadService.hpp"
#include "update_client/NetworkService.hpp"

namespace installer {

// The install, update and launch steps. Every path is rebuilt from the home directory at each use.
// Each throwing step throws a platform::ErrorException carrying an update_client::ResourceError.
class InstallerService {
public:
    // The bundle whose resources hold the runtime archive: the application's own, unless a test
    // hands another.
    InstallerService(std::shared_ptr<const update_client::NetworkService> networkService,
                     std::shared_ptr<const update_client::FileDownloadService> downloadService,
                     platform::Bundle bundle = platform::Bundle::main());

    // Both the runtime executable and the launcher archive exist.
    bool isInstalled() const;
    void createFolder() const;
    std::filesystem::path javaExecutableURL() const;
    // Starts the launcher with the installed runtime; it is not waited for and outlives us.
    void runLauncher() const;

    // Copies the runtime archive out of the bundle and unpacks it when the runtime is missing.
    void installJavaIfNeeded() const;
    void copyResource(const std::string& named, const std::string& withExtension,
                      const std::filesystem::path& to) const;
    void unzipJava(const std::filesystem::path& at) const;

    // Whether the launcher archive must be downloaded: asks the update server for the manifest and
    // adopts its first entry as the saved one when it is new; with an unchanged entry, when the
    // archive is missing or was not checked against that entry. Without a manifest entry it falls
    // back on a present archive or a saved entry. First clears what a killed download left. Blocks
    // its caller while the manifest is fetched: call it from a background thread.
    bool checkForUpdate() const;
    // Downloads the archive that the saved entry names, puts it in place only when its length and
    // digest agree with the entry, and then records that entry as the one the archive was checked
    // against. Blocks like checkForUpdate().
    void downloadLauncher() const;

    const std::shared_ptr<const update_client::NetworkService> networkService;
    const std::shared_ptr<const update_client::FileDownloadService> downloadService;

private:
    platform::Bundle bundle_;
};

// The process-wide file manager through which the installer and the download go.
const platform::FileManager& fileManager();

// The data folder ~/Tolvera and its items, built anew from the home directory at every call.
std::filesystem::path dataFolderPath();
std::filesystem::path launcherArchivePath();
std::filesystem::path runtimeFolderPath();
std::filesystem::path runtimeArchivePath();

}  // namespace installer
