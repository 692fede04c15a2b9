/*
 * Holds the process-wide avatar pause and motion mode in one lazily created state and keeps the
 * mode in a preference store. Loading and setting share the loaded flag, so whichever comes first
 * rules out a later read. Store exceptions derived from std::exception are swallowed, and the
 * in-memory mode carries on.
 */
#include "app/ui_logic/avatar_animation_gate.h"

#include <array>
#include <exception>

#include "app/platform/preference_store.h"

namespace quatrima::ui {
namespace {

// Indexed by the enum's value in both directions, so the order must match AvatarMotionMode.
constexpr std::array<std::string_view, 3> kModeNames{"always", "hover", "never"};

struct GateState {
  qtk::ValueNotifier<bool> paused{false};
  qtk::ValueNotifier<AvatarMotionMode> mode{AvatarMotionMode::always};
  bool loaded = false;
  std::shared_ptr<platform::PreferenceStore> store;
};

GateState& gate() {
  // Never deleted, so the notifiers stay valid for code that runs during static destruction.
  static GateState* state = new GateState();
  return *state;
}

platform::PreferenceStore& store() {
  GateState& state = gate();
  // Fetched on first use; setting a null store therefore leads back to the process store.
  if (!state.store) state.store = platform::processPreferenceStore();
  return *state.store;
}

}  // namespace

std::string_view motionModeName(AvatarMotionMode mode) { return kModeNames[static_cast<size_t>(mode)]; }

std::optional<AvatarMotionMode> motionModeFromName(std::string_view text) {
  for (size_t i = 0; i < kModeNames.size(); ++i) {
    if (kModeNames[i] == text) return static_cast<AvatarMotionMode>(i);
  }
  return std::nullopt;
}

qtk::ValueNotifier<bool>& AvatarAnimationGate::paused() { return gate().paused; }
qtk::ValueNotifier<AvatarMotionMode>& AvatarAnimationGate::mode() { return gate().mode; }

bool AvatarAnimationGate::isGif(std::span<const std::uint8_t> bytes) {
  // The size test comes first and guards the indexing.
  return bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8';
}

void AvatarAnimationGate::loadMode() {
  GateState& state = gate();
  if (state.loaded) return;
  // Set before reading: a read that fails is not tried again in this process.
  state.loaded = true;
  try {
    const std::optional<std::string> stored = store().getString(kPreferenceKey);
    state.mode.setValue(motionModeFromName(stored.value_or("")).value_or(AvatarMotionMode::always));
  } catch (const std::exception&) {
    // An unreadable store leaves the mode as it was.
  }
}

void AvatarAnimationGate::setMode(AvatarMotionMode mode) {
  GateState& state = gate();
  // Set even if storing fails below, so a later loadMode cannot replace the user's choice with the
  // old stored one.
  state.loaded = true;
  state.mode.setValue(mode);
  try {
    store().set(kPreferenceKey, std::string(motionModeName(mode)));
  } catch (const std::exception&) {
    // The mode stays set in memory for this process.
  }
}

void AvatarAnimationGate::setPreferenceStore(std::shared_ptr<platform::PreferenceStore> preferenceStore) {
  gate().store = std::move(preferenceStore);
}

void AvatarAnimationGate::resetForTesting() {
  GateState& state = gate();
  state.loaded = false;
  state.store.reset();
  // The notifiers are given their initial values rather than being replaced, so references to them
  // stay valid.
  state.paused.setValue(false);
  state.mode.setValue(AvatarMotionMode::always);
}

}  // namespace quatrima::ui
