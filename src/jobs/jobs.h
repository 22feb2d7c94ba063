#pragma once
// Texts of the burn and erase jobs.
#include <cstdint>
#include <string>

// Phase text of a write phase (a TWriteAction); the empty text for any other value.
std::string WriteActionText(int action);

// "Elapsed time: 3 s   Estimated time: 10 s   Remaining time: 7 s"
std::string JobTimeText(int32_t elapsed, int32_t estimated, int32_t remaining);
