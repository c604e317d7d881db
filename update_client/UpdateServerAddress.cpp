// Compiled into each application executable with the address that it is built for.
#include "update_client/NetworkService.hpp"

namespace update_client {

std::string updateServerBaseURL() {
    return TOLVERA_UPDATE_BASE_URL;
}

}  // namespace update_client
