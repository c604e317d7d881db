/*
 * Hands over the built-in server address, then runs the application.
 */
#include "app/Tolvera_DuderApp.hpp"

int main(int argc, char** argv) {
    app::setUpdateServerAddress(TOLVERA_UPDATE_BASE_URL);
    // argc may be 0, hence the fallback name.
    platform::ui::runApp<app::Tolvera_DuderApp>(argc > 0 ? argv[0] : "Tolvera_Duder");
    return 0;
}
