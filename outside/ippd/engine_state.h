#pragma once
// What outlives a session and a restart: the active tool, the selected
// coordinate system, the transformations and every tool's Act values, as
// the text of the server's state file (Engine::LoadState reads it back).

#include <string>

namespace ippd {

class Engine;

std::string SaveState(const Engine& engine);

}  // namespace ippd
