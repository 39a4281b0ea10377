#pragma once
// What the server accepts as a custom id and as a display name, and the key that makes display
// names unique regardless of case.
#include <string>
#include <string_view>

namespace kvs {

// 1 to 128 bytes, none of them a control character.
bool validCustomId(std::string_view id);
// 3 to 25 characters of valid UTF-8, no control characters, no space at either end.
bool validDisplayName(std::string_view name);
// The name in lower case (full Unicode simple case mapping), for the uniqueness check.
std::string caseFoldKey(std::string_view name);

}  // namespace kvs
