#pragma once
// Screenshot files: PNG encoding (through libpng, so every viewer and decoder reads them) and
// numbered names in a folder that never overwrite an earlier shot.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace kv {

// Writes RGBA rows (top row first) as an 8-bit RGBA PNG file.
bool writePng(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
              std::string& error);

// Creates `dir`/`stem`-N.png, empty, for the first N above every number already taken there, and
// returns its path. The file is created exclusively, so a second game process sharing the folder
// never gets the same name. Nothing and a reason in `error` when no file can be created.
std::optional<std::filesystem::path> claimNumberedPng(const std::filesystem::path& dir,
                                                      const std::string& stem, std::string& error);

}  // namespace kv
