/*
 * Holds recorded paths in a mutex-guarded queue ordered by arrival; recording appends and taking
 * removes one match, so a path recorded twice can be taken twice.
 */
#include "base/chosen_paths.h"

#include <algorithm>
#include <utility>

namespace kolvane {

void ChosenPaths::record(std::string path, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (choices_.size() == kMaxKept) choices_.pop_front();
  choices_.push_back({std::move(path), now});
}

bool ChosenPaths::take(const std::string& path, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Expired entries go before the search; the strict comparison still accepts one exactly ten
  // minutes old.
  std::erase_if(choices_, [&](const Choice& c) { return now - c.at > kLifetime; });
  const auto found = std::find_if(choices_.begin(), choices_.end(),
                                  [&](const Choice& c) { return c.path == path; });
  if (found == choices_.end()) return false;
  choices_.erase(found);
  return true;
}

}  // namespace kolvane
