#pragma once
// What Pellwyn does with a medium, decided in one place from what the drive says of
// it: its profile, its state, whether it is formatted, whether it takes a further
// session. The write and the erase follow the verdict; elsewhere the profile only
// names the medium in messages and picks the write speed's medium family
// (MediumKindOfProfile).
#include <string>

struct TMediumFacts {
  int Profile = 0;               // MMC profile number; 0: no medium, or an image file
  std::string ProfileName;       // "DVD-RW sequential recording", as libburn names it
  bool Blank = false;
  bool Unformatted = false;      // the drive reports an unformatted medium
  bool TakesMoreSessions = true; // a session written now may be followed by another
  bool Erasable = false;
  bool Emulated = false;         // sessions by libisoburn's emulation: overwriteable media, image files
};

enum TEraseVerdict {
  evErase,    // blank it
  evNothing,  // blank already: the erase ends at once
  evRefuse,   // write-once media cannot be erased
};

struct TMediumPolicy {
  bool FormatFirst = false;      // BD-RE and DVD-RAM are formatted before their first write
  bool WriteCloses = false;      // the write closes the disc: the medium takes no further session
  TEraseVerdict Erase = evErase;
};

TMediumPolicy PolicyFor(const TMediumFacts& facts);

// "The medium in /dev/sr0 (DVD-R sequential recording) cannot be erased: it is
// write-once".
std::string EraseRefusal(const std::string& address, const TMediumFacts& facts);

// "The medium in /dev/sr0 (DVD-R sequential recording) is closed: a write-once disc
// takes nothing more once it is closed." Said of a closed medium the erase refuses.
std::string ClosedRefusal(const std::string& address, const TMediumFacts& facts);
