#pragma once
// Texts of the jobs, the same wherever a job is shown (a window, a terminal).
#include <cstdint>
#include <string>

// Shown from the moment a burn starts until its first progress report.
inline constexpr const char* kPreparingImageText = "Preparing disc image";
// Shown throughout an erase.
inline constexpr const char* kErasingText = "Erasing media";
// The end of a burn when neither a verification nor a failure has a word.
inline constexpr const char* kBurnCompleteText = "Burn complete";
// The verification's two trees hold different numbers of files.
inline constexpr const char* kWrongAmountText = "SOURCE folder and target folder ERROR. Wrong file amount";

// A failure's text as it is shown: a full stop is appended when the text's last
// character sorts after ".".
std::string ExceptionMessageText(const std::string& text);

// Phase text of a write phase (a TWriteAction); the empty text for any other value.
std::string WriteActionText(int action);

// "Elapsed time: 3 s   Estimated time: 10 s   Remaining time: 7 s"
std::string JobTimeText(int32_t elapsed, int32_t estimated, int32_t remaining);
