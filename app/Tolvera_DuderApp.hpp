#pragma once

#include <string>

#include "app/AppDelegate.hpp"
#include "app/ContentView.hpp"
#include "platform/ui/App.hpp"
#include "platform/ui/WindowGroup.hpp"

namespace app {

// The update server's address, scheme and host, which each application executable has built in and
// hands over before the application runs; the services of the run are made with it.
void setUpdateServerAddress(std::string address);

// The application entry: its delegate and its one window, whose content is a ContentView.
struct Tolvera_DuderApp {
    platform::ui::ApplicationDelegateAdaptor<AppDelegate> appDelegate;

    platform::ui::WindowGroup body() const;

    // The window's content builder: a new installer on the run's one pair of services, and a new
    // view holding it.
    static ContentView content();
};

}  // namespace app
