#include "velloran_ui_app/keys/chord.hpp"

#include <array>
#include <utility>

#include "lib_base/log.hpp"

namespace velloran_ui_app::keys::chord {
namespace {

struct ChordLetter {
    char letter;
    std::string_view kind;
};

constexpr std::array<ChordLetter, 9> kEndmillLetters{{
    {'b', "Bore"},
    {'c', "Contour"},
    {'d', "Drill"},
    {'f', "Facing"},
    {'m', "Chamfer"},
    {'n', "Engrave"},
    {'o', "ClearOutside"},
    {'p', "Pocket"},
    {'v', "VCarve"},
}};

constexpr std::array<ChordLetter, 3> kLaserLetters{{
    {'c', "LaserContour"},
    {'e', "LaserEngrave"},
    {'f', "LaserFill"},
}};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <size_t N>
std::optional<std::string_view> find_letter(const std::array<ChordLetter, N>& table, char letter) {
    for (const ChordLetter& entry : table) {
        if (entry.letter == letter)
            return entry.kind;
    }
    return std::nullopt;
}

void show(const std::shared_ptr<const ShowHint>& hint, std::string_view text) {
    if (hint && *hint)
        (*hint)(text);
}

// Runs on the scheduler's thread two seconds after the start it belongs to.
void time_out(const std::shared_ptr<ChordState>& state, const std::shared_ptr<const ShowHint>& hint,
              uint64_t generation) {
    bool cleared = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->generation == generation && state->pending != ChordKind::None) {
            state->pending = ChordKind::None;
            ++state->generation;
            cleared = true;
        }
    }
    if (cleared)
        show(hint, "");
}

}  // namespace

std::optional<std::string_view> chord_operation(ChordKind kind, char letter) {
    switch (kind) {
        case ChordKind::Endmill:
            return find_letter(kEndmillLetters, lower(letter));
        case ChordKind::Laser:
            return find_letter(kLaserLetters, lower(letter));
        case ChordKind::None:
            break;
    }
    return std::nullopt;
}

std::string_view chord_hint(ChordKind kind) {
    switch (kind) {
        case ChordKind::Endmill:
            return kEndmillHint;
        case ChordKind::Laser:
            return kLaserHint;
        case ChordKind::None:
            break;
    }
    return {};
}

ChordKind pending_chord(const ChordContext& context) {
    std::lock_guard lock(context.state->mutex);
    return context.state->pending;
}

bool start_chord(const ChordContext& context, char letter) {
    ChordKind kind = ChordKind::None;
    const char key = lower(letter);
    if (key == 'e' && context.endmill_allowed && context.endmill_allowed())
        kind = ChordKind::Endmill;
    else if (key == 'l' && context.laser_allowed && context.laser_allowed())
        kind = ChordKind::Laser;
    if (kind == ChordKind::None)
        return false;

    uint64_t generation = 0;
    {
        std::lock_guard lock(context.state->mutex);
        context.state->pending = kind;
        generation = ++context.state->generation;
    }
    context.scheduler->schedule_after([state = context.state, hint = context.show_hint,
                                       generation] { time_out(state, hint, generation); },
                                      kChordTimeout);
    show(context.show_hint, chord_hint(kind));
    return true;
}

ChordStep continue_chord(const ChordContext& context, bool escape, std::optional<char> letter) {
    const ChordKind kind = pending_chord(context);
    if (kind == ChordKind::None)
        return ChordStep::NotPending;
    if (escape) {
        clear_pending_chord(context);
        return ChordStep::Handled;
    }
    const auto operation = letter ? chord_operation(kind, *letter) : std::nullopt;
    clear_pending_chord(context);
    if (!operation)
        return ChordStep::Cleared;
    lib_base::log::info(kLogTarget, "chord creates {}", *operation);
    if (context.create_operation)
        context.create_operation(*operation);
    return ChordStep::Handled;
}

void clear_pending_chord(const ChordContext& context) {
    {
        std::lock_guard lock(context.state->mutex);
        context.state->pending = ChordKind::None;
        ++context.state->generation;
    }
    show(context.show_hint, "");
}

}  // namespace velloran_ui_app::keys::chord
