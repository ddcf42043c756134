#pragma once
// Two-key chords that add a machining operation from the keyboard: Ctrl+E
// opens the end-mill chord and Ctrl+L the laser chord, a hint line shows the
// letters, and the next letter key creates the operation of that kind. A
// chord left alone for two seconds clears itself.
//
// Concurrency: the key steps run on the GUI thread, the time-out task on the
// scheduler's thread. Both change the state only under its mutex and call
// the hint callback after releasing it. Every start and every clear raises
// the generation, so a time-out left from an earlier chord finds a newer
// generation and does nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "lib_ui_kit/ui_timer.hpp"

namespace velloran_ui_app::keys::chord {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::keys::chord";
inline constexpr std::chrono::seconds kChordTimeout{2};

inline constexpr std::string_view kEndmillHint =
    "Endmill: C=Contour M=Chamfer P=Pocket F=Face O=Clear Outside N=Engrave V=V-Carve D=Drill "
    "B=Bore";
inline constexpr std::string_view kLaserHint = "Laser: C=Contour E=Engrave F=Fill";

enum class ChordKind : uint8_t { None = 0, Endmill = 1, Laser = 2 };

// One per window.
struct ChordState {
    std::mutex mutex;
    uint64_t generation = 0;
    ChordKind pending = ChordKind::None;
};

// Takes an operation kind name ("Pocket") and creates an operation of it.
using CreateOperation = std::function<void(std::string_view kind)>;
// Shows the hint line's text; the empty text removes it.
using ShowHint = std::function<void(std::string_view text)>;
// Whether a chord may start now.
using ChordCheck = std::function<bool()>;

// Built with the window. Every member must be set.
struct ChordContext {
    std::shared_ptr<ChordState> state;
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler;
    CreateOperation create_operation;
    std::shared_ptr<const ShowHint> show_hint;
    ChordCheck endmill_allowed;
    ChordCheck laser_allowed;
};

// The operation kind a letter (either case) creates in that chord; none for
// a letter outside its table.
std::optional<std::string_view> chord_operation(ChordKind kind, char letter);
std::string_view chord_hint(ChordKind kind);
ChordKind pending_chord(const ChordContext& context);

// Ctrl (or Meta) alone with `letter`: "e" starts the end-mill chord and "l"
// the laser chord when its check allows it, replacing a pending chord,
// scheduling the time-out and showing the hint. True when a chord started;
// false sends the key on to the ordinary shortcuts.
bool start_chord(const ChordContext& context, char letter);

// What a key without Ctrl and Alt does to a pending chord.
enum class ChordStep : uint8_t {
    // No chord was pending: the key goes on to the ordinary shortcuts.
    NotPending,
    // Escape cleared the chord, or its letter created the operation.
    Handled,
    // Any other key cleared the chord and goes on to the ordinary shortcuts.
    Cleared,
};
// `letter`: the key as a lower-case letter, when it is one.
ChordStep continue_chord(const ChordContext& context, bool escape, std::optional<char> letter);

// Clears the chord (also when none was pending) and removes the hint.
void clear_pending_chord(const ChordContext& context);

}  // namespace velloran_ui_app::keys::chord
