#pragma once
// What outlives a session and a restart: the active tool, the selected
// coordinate system, the transformations and every tool's Act values, as
// the text of the server's state file (Engine::LoadState reads it back).

#include <filesystem>
#include <string>
#include <string_view>

namespace ippd {

class Engine;

std::string SaveState(const Engine& engine);

enum class StateFileRead {
    kMissing,     // no file: the defaults, without a word
    kRead,        // text holds the file's contents
    kUnreadable,  // why says what is in the way (a folder, say)
};
StateFileRead ReadStateFile(const std::filesystem::path& file, std::string& text, std::string& why);

// Writes text to file.new, syncs it, renames it into place and syncs the
// folder. False with why when any step fails (a folder in the file's place,
// a full disk); the old file is then left as it was.
bool WriteStateFile(const std::filesystem::path& file, std::string_view text, std::string& why);

}  // namespace ippd
