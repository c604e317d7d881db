#pragma once

#include <memory>

#include "installer/InstallerService.hpp"
#include "platform/foundation/FileLock.hpp"

namespace app {

// The installer as the window uses it: the status test and the steps of the install sequence.
// Each step throws when it fails.
class Installer {
public:
    virtual ~Installer() = default;

    virtual bool isInstalled() const = 0;
    virtual void createFolder() const = 0;
    // Keeps every other start of the application out of the data folder while the answer lives;
    // waits while another start holds it. Where no lock can be had, the start goes on without.
    virtual platform::FileLock lockDataFolder() const = 0;
    virtual void installJavaIfNeeded() const = 0;
    virtual bool checkForUpdate() const = 0;
    virtual void downloadLauncher() const = 0;
    virtual void runLauncher() const = 0;
};

// The installer service, and a lock file in the data folder.
class ServiceInstaller final : public Installer {
public:
    explicit ServiceInstaller(std::shared_ptr<const installer::InstallerService> service)
        : service(std::move(service)) {}

    bool isInstalled() const override { return service->isInstalled(); }
    void createFolder() const override { service->createFolder(); }
    platform::FileLock lockDataFolder() const override;
    void installJavaIfNeeded() const override { service->installJavaIfNeeded(); }
    bool checkForUpdate() const override { return service->checkForUpdate(); }
    void downloadLauncher() const override { service->downloadLauncher(); }
    void runLauncher() const override { service->runLauncher(); }

    const std::shared_ptr<const installer::InstallerService> service;
};

}  // namespace app
