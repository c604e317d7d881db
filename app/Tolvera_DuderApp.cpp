/*
 * Wires the application together: the window group's builder calls content(), which puts an
 * installer over the two shared services and joins it with a new desktop in a view. The services
 * take the server address when first asked for, so setUpdateServerAddress() has to run before the
 * first content().
 */
#include "app/Tolvera_DuderApp.hpp"

#include <memory>
#include <utility>

#include "update_client/FileDownloadService.hpp"
#include "update_client/NetworkService.hpp"

namespace app {

namespace {

// Being local to the function, the string is constructed on first use, whatever the order of
// static initialization elsewhere.
std::string& updateServerAddress() {
    static std::string address;
    return address;
}

// One of each for the whole run, made on first use; they hold no state, so sharing them is safe.
const std::shared_ptr<const update_client::NetworkService>& networkService() {
    static const auto service =
        std::make_shared<const update_client::NetworkService>(updateServerAddress());
    return service;
}

const std::shared_ptr<const update_client::FileDownloadService>& downloadService() {
    static const auto service =
        std::make_shared<const update_client::FileDownloadService>(updateServerAddress());
    return service;
}

}  // namespace

void setUpdateServerAddress(std::string address) {
    updateServerAddress() = std::move(address);
}

platform::ui::WindowGroup Tolvera_DuderApp::body() const {
    return platform::ui::WindowGroup([] { return content().body(); });
}

ContentView Tolvera_DuderApp::content() {
    return ContentView(
        std::make_shared<ServiceInstaller>(
            std::make_shared<installer::InstallerService>(networkService(), downloadService())),
        std::make_shared<SystemDesktop>());
}

}  // namespace app
