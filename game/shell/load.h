// The `load` scene: shows the title and loading image over the background, then loads every module
// in order, the three shared fonts and every sound, completes the sound gate, creates the loading
// icon and goes to `menu`. Its module also sets up the advertising service and publishes the two
// advertising operations the play scenes call when a run ends.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stage/display.h"

namespace updraft {

class GameContext;

// Asks the advertising service to fetch and keep an interstitial.
void LoadCacheAds();
// LoadCacheAds, then shows the interstitial if one is already cached; otherwise nothing.
void ShowInterstitialAds();

namespace load {
// One sound of the table: key in the context's `audio` and its file below the asset root.
struct SoundEntry {
  std::string key;
  std::string file;
};
// The sounds in load order, with estAudio filled in.
std::vector<SoundEntry> soundTable(const GameContext& context);
// Advertising identifier and signature for this platform (Android pair or the other one).
std::string adsAppId();
std::string adsSignature();
// Module set-up (start-up calls it before the scene): starts the ads service and the listener that
// starts a new ads session on every return from the background.
void setUpModule();
// The synchronous loading step into the context (modules, fonts, sounds, music rule, loading icon);
// answers its duration in wall microseconds, also kept as the context's lastLoadMicros. The scene
// runs it from its 800 ms timer.
double loadEverything(GameContext& context);
}  // namespace load

}  // namespace updraft
