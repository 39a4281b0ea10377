#pragma once
// The general message popup of a menu.
#include <string>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class InfoPopup : public ComponentOf<InfoPopup> {
public:
    Ref<TextLabel> infoMessage;

    // The `message` property, write-only for game code; the state dump reads the label.
    void setMessage(std::string msg) {
        if (infoMessage) infoMessage->text = std::move(msg);
    }
};

}  // namespace kv
