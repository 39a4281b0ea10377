#pragma once
// Pictures made at run time (a downloaded advertisement's creative, say) that an Image draws by
// name. The pixels live here; the UI renderer uploads a picture when it first draws it or after it
// changed, so pictures can be set in headless runs and tests without a GL context.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top, 8 bits a channel, straight alpha
    std::uint64_t version = 0;       // changes with every setPicture
};

// Replaces the picture of that name.
void setPicture(const std::string& name, int width, int height, std::vector<std::uint8_t> rgba);
void removePicture(const std::string& name);
// Null when there is no picture of that name.
const Picture* findPicture(const std::string& name);

}  // namespace kv
