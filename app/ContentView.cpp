#include "app/ContentView.hpp"

namespace app {

std::string supportForumAddress() {
    return std::string(TOLVERA_SUPPORT_SITE_URL) + "/forum_support";
}

}  // namespace app
