#include "disc/medium_policy.h"

namespace {

// BD-RE and DVD-RAM need a format before a drive writes them.
bool NeedsFormat(int profile) { return profile == 0x12 || profile == 0x43; }

}  // namespace

TMediumPolicy PolicyFor(const TMediumFacts& facts) {
  TMediumPolicy policy;
  policy.FormatFirst = facts.Unformatted && NeedsFormat(facts.Profile);
  // DAO-only media (DVD-R DL, a quick-blanked sequential DVD-RW) cannot be left open:
  // libburn writes them in one go and the drive closes them. Overwriteable media and
  // image files take further sessions by emulation whatever the write does.
  policy.WriteCloses = !facts.Emulated && !facts.TakesMoreSessions;
  if (facts.Blank)
    policy.Erase = evNothing;
  else if (!facts.Erasable && !facts.Emulated)
    policy.Erase = evRefuse;
  return policy;
}

namespace {

std::string KindOf(const TMediumFacts& facts) {
  return facts.ProfileName.empty() ? "" : " (" + facts.ProfileName + ")";
}

}  // namespace

std::string EraseRefusal(const std::string& address, const TMediumFacts& facts) {
  return "The medium in " + address + KindOf(facts) + " cannot be erased: it is write-once";
}

std::string ClosedRefusal(const std::string& address, const TMediumFacts& facts) {
  return "The medium in " + address + KindOf(facts) +
         " is closed: a write-once disc takes nothing more once it is closed.";
}
