#pragma once
// One change to the settings, as the journal records it and the store's thread commits it.
// Private to the store.
#include <cstdint>
#include <string>

namespace kv::store {

enum class ChangeKind : std::uint8_t { SetInt = 1, SetFloat = 2, SetString = 3, Delete = 4, DeleteAll = 5 };

struct Change {
    ChangeKind kind = ChangeKind::SetInt;
    std::string key;  // empty for DeleteAll
    int intValue = 0;
    float floatValue = 0;
    std::string text;
};

}  // namespace kv::store
