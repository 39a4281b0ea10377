#pragma once
// A setting declared once, next to the component that owns it: its key, its type and its default.
//   inline const IntSetting gemSetting{"gem", 0};   gemSetting.get(); gemSetting.set(5);
#include <string>
#include <string_view>

#include "platform/store/settings_store.h"

namespace kv {

struct IntSetting {
    std::string_view key;
    int defaultValue = 0;
    int get() const { return settings().getInt(key, defaultValue); }
    void set(int v) const { settings().setInt(key, v); }
};

struct FloatSetting {
    std::string_view key;
    float defaultValue = 0;
    float get() const { return settings().getFloat(key, defaultValue); }
    void set(float v) const { settings().setFloat(key, v); }
};

struct StringSetting {
    std::string_view key;
    std::string_view defaultValue;
    std::string get() const { return settings().getString(key, defaultValue); }
    void set(std::string_view v) const { settings().setString(key, v); }
};

}  // namespace kv
