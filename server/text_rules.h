#pragma once
// What the server accepts as a custom id and as a display name, and the key that makes display
// names unique: names that differ only in case, in invisible characters or in letters that look
// alike share one key, so nobody can pose as another player on the board.
#include <string>
#include <string_view>

namespace kvs {

// 1 to 128 bytes, none of them a control character.
bool validCustomId(std::string_view id);

struct DisplayNameCheck {
    std::string name;     // the name in Unicode normal form C, as stored and answered
    std::string key;      // its uniqueness key (displayNameKey)
    std::string refusal;  // why the name is refused, for the client; empty when accepted
};

// A new display name: valid UTF-8, 3 to 25 characters once normalised, nothing invisible (no
// control, format, private-use, unassigned or ignorable characters), no space of any kind at
// either end, and no combining mark without a letter to carry it.
DisplayNameCheck checkDisplayName(std::string_view text);

// The uniqueness key of any name, also of a stored one the rules above would now refuse: the
// name without its invisible characters and end spaces, mapped to its confusable skeleton,
// case-folded in full (so "STRASSE" and "straße" meet) and mapped to its skeleton again.
std::string displayNameKey(std::string_view name);

// Names the rules and Unicode data behind displayNameKey. A store whose keys were made under
// other rules (an older server, another ICU) makes them again when it opens.
std::string displayNameKeyRules();

}  // namespace kvs
