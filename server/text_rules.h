#pragma once
// What the server accepts as a custom id and as a display name, and the key that makes display
// names unique: names that differ only in case, in invisible characters or in letters that look
// alike share one key, so nobody can pose as another player on the board.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvs {

// 1 to 128 bytes, none of them a control character.
bool validCustomId(std::string_view id);

// The two keys that make a display name unique. A name is taken when another player's name has
// either of them.
struct NameKeys {
    std::string folded;  // the confusable skeleton of the name case-folded in full: "STRASSE" meets
                         // "straße", "aLICE" meets "\u0430lice" (a Cyrillic a)
    std::string look;    // the skeleton of the name as written, where case shows: "AIice" meets "Alice"
};

struct DisplayNameCheck {
    std::string name;     // the name in Unicode normal form C, as stored and answered
    NameKeys keys;        // its uniqueness keys (displayNameKeys)
    std::string refusal;  // why the name is refused, for the client; empty when accepted
};

// A new display name: valid UTF-8, 3 to 25 characters once normalised, nothing invisible (no
// control, format, private-use, unassigned or ignorable characters), no space of any kind at
// either end, and no combining mark without a letter to carry it.
DisplayNameCheck checkDisplayName(std::string_view text);

// The uniqueness keys of any name, also of a stored one the rules above would now refuse: both are
// made of the name without its invisible characters and end spaces.
NameKeys displayNameKeys(std::string_view name);

// The keys of stored names, given oldest account first. Where names now share a key, the first
// gets its keys and the later ones none: they keep their names but hold no name from others.
std::vector<std::optional<NameKeys>> storedNameKeys(const std::vector<std::string>& namesOldestFirst);

// Names the rules and Unicode data behind displayNameKeys. A store whose keys were made under
// other rules (an older server, another ICU) makes them again when it opens.
std::string displayNameKeyRules();

}  // namespace kvs
