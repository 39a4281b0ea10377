#pragma once
// Outside text (a script line, a command-line value) quoted back in an error message.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// At most `maxBytes` of `text`, cut with "..." when longer, with control bytes, bytes outside ASCII
// and backslashes written as \xNN / \\: a message never carries a megabyte-long line or raw
// terminal escapes to the player's terminal or the log.
std::string printable(std::string_view text, std::size_t maxBytes = 40);

}  // namespace kv
