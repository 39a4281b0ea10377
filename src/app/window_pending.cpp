// Until the renderers land, the window loop is not part of the build.
#include <iostream>

#include "app/window_loop.h"

namespace kv {
int runWindow(Session&) {
    std::cerr << "korvela: this build has no window yet; run it with --headless\n";
    return 1;
}
}  // namespace kv
