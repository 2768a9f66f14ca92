// Calling the optional callbacks of an options record (onShow, onHide, onComplete, ...).
#pragma once
#include <functional>

namespace updraft {

// Calls `callback` when it is set. The call runs on a copy, so the callback may replace or clear
// the member it was called from (by opening or closing its panel again) while it runs.
inline void callIfSet(std::function<void()> callback) {
  if (callback) callback();
}

}  // namespace updraft
