#pragma once
// PELLWYN_WRITE_SPEED: the speed a drive is asked to write at.
#include <optional>
#include <string>

enum TMediumKind { mkUnknown, mkCd, mkDvd, mkBd };

// The family of medium an MMC profile names: 08h-0Ah CD, 10h-2Bh DVD, 40h-43h BD.
TMediumKind MediumKindOfProfile(int profile);

// A speed text as kB/s (1000 bytes a second, as libburn counts), 0 meaning the drive's
// maximum: "max"; a multiple of the medium's 1x speed such as "4x" or "2.4x" (CD 176.4,
// DVD 1385, BD 4496 kB/s, fractions rounded up; the maximum on a medium of unknown
// kind); or a whole number of kB/s such as "2770". Case and surrounding blanks do not
// matter. Nothing for any other text, zero included.
std::optional<int> ParseWriteSpeed(const std::string& text, TMediumKind kind);

// What PELLWYN_WRITE_SPEED asks for on this medium: unset or empty, the maximum. A
// value that cannot be read gives the maximum too, and is named on stderr once.
int RequestedWriteSpeed(TMediumKind kind);
