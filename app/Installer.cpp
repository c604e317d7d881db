/*
 * Locks ".lock" in the data folder, which startInstallation() creates first.
 */
#include "app/Installer.hpp"

namespace app {

platform::FileLock ServiceInstaller::lockDataFolder() const {
    return platform::FileLock(installer::dataFolderPath() / ".lock");
}

}  // namespace app
