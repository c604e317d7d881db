#pragma once

#include "app/AppDelegate.hpp"
#include "app/ContentView.hpp"
#include "platform/ui/App.hpp"
#include "platform/ui/WindowGroup.hpp"

namespace app {

// The application entry: its delegate and its one window, whose content is a ContentView.
struct Tolvera_DuderApp {
    platform::ui::ApplicationDelegateAdaptor<AppDelegate> appDelegate;

    platform::ui::WindowGroup body() const;

    // The window's content builder: a new installer on the run's one pair of services, and a new
    // view holding it.
    static ContentView content();
};

}  // namespace app
