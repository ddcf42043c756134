// The wire names of the records' enumerations: one table each, indexed by
// the enumeration's value.

#include <array>
#include <string_view>

#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/setup_record.hpp"
#include "velloran_wire/entry_strategy.hpp"
#include "velloran_wire/job.hpp"
#include "velloran_wire/operation.hpp"
#include "velloran_wire/part.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::records {
namespace {

// Looks the word up by position, so a table must list its words in the order of the enumerators'
// values, starting at 0. With three words, value 2 gives the third and value 3 gives an empty view
// instead of a read past the end.
template <class Enum, size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, Enum value) {
    // A negative enumerator value would wrap to a huge index here and so fail the bound below too.
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

// The inverse of name_of: the position of the matching word becomes the enumerator. The comparison
// is exact, so case and spaces count, and if a table held a word twice the first position would
// win.
template <class Enum, size_t N>
std::optional<Enum> value_of(const std::array<std::string_view, N>& names, std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text)
            return static_cast<Enum>(i);
    }
    // An unknown word is reported as absent, with no default enumerator put in its place.
    return std::nullopt;
}

// These are references to the velloran_wire tables, not copies, so reordering a table there
// changes both the words written and the values parsed here.
constexpr const auto& kTabsModes = velloran_wire::kTabsModeWords;
constexpr const auto& kEntryTypes = velloran_wire::kEntryTypeWords;
constexpr const auto& kDirections = velloran_wire::kCutDirectionWords;
constexpr const auto& kCoolants = velloran_wire::kCoolantWords;
constexpr const auto& kLeadTypes = velloran_wire::kLeadTypeWords;
constexpr const auto& kSides = velloran_wire::kGroupSideWords;
constexpr const auto& kModifierTypes = velloran_wire::kPartModifierTypeWords;
constexpr const auto& kAnchors = velloran_wire::kPivotAnchorWords;
constexpr const auto& kAxes = velloran_wire::kFlipAxisWords;
constexpr const auto& kDogboneStyles = velloran_wire::kDogboneStyleWords;
constexpr const auto& kCutSides = velloran_wire::kCutSideWords;
constexpr const auto& kPathDirections = velloran_wire::kPathDirectionWords;
// The setup's and the job's words, as their records declare them.
constexpr const auto& kKeepOutShapes = velloran_wire::kKeepOutShapeWords;
constexpr const auto& kKeepOutFrames = velloran_wire::kKeepOutFrameWords;
constexpr const auto& kWasteSides = velloran_wire::kWasteSideWords;
constexpr const auto& kTurnModes = velloran_wire::kTurnWords;
constexpr const auto& kJobStates = velloran_wire::kJobStateWords;

}  // namespace

// Defines both directions of one enumeration from one table, so a word that to_string writes
// parses back to the same value as long as the table has no duplicates. The Enum argument also
// picks the parse_wire specialization.
#define VELLORAN_WIRE_ENUM(Enum, table)                           \
    std::string_view to_string(Enum value) {                      \
        return name_of(table, value);                             \
    }                                                             \
    template <>                                                   \
    std::optional<Enum> parse_wire<Enum>(std::string_view text) { \
        return value_of<Enum>(table, text);                       \
    }

VELLORAN_WIRE_ENUM(TabsMode, kTabsModes)
VELLORAN_WIRE_ENUM(EntryType, kEntryTypes)
VELLORAN_WIRE_ENUM(CutDirection, kDirections)
VELLORAN_WIRE_ENUM(Coolant, kCoolants)
VELLORAN_WIRE_ENUM(LeadType, kLeadTypes)
VELLORAN_WIRE_ENUM(GroupSide, kSides)
VELLORAN_WIRE_ENUM(PartModifierType, kModifierTypes)
VELLORAN_WIRE_ENUM(PivotAnchor, kAnchors)
VELLORAN_WIRE_ENUM(FlipAxis, kAxes)
VELLORAN_WIRE_ENUM(DogboneStyle, kDogboneStyles)
VELLORAN_WIRE_ENUM(CutSide, kCutSides)
VELLORAN_WIRE_ENUM(PathDirection, kPathDirections)
VELLORAN_WIRE_ENUM(KeepOutShape, kKeepOutShapes)
VELLORAN_WIRE_ENUM(KeepOutFrame, kKeepOutFrames)
VELLORAN_WIRE_ENUM(WasteSide, kWasteSides)
VELLORAN_WIRE_ENUM(TurnMode, kTurnModes)
VELLORAN_WIRE_ENUM(JobState, kJobStates)

#undef VELLORAN_WIRE_ENUM

std::optional<PivotAnchor> pivot_anchor_from_engine(uint8_t value) {
    // Takes a number instead of a word, so it relies on the engine numbering its anchors as
    // PivotAnchor does. The table's size is the bound: a value equal to it is already refused.
    if (value < kAnchors.size())
        return static_cast<PivotAnchor>(value);
    return std::nullopt;
}

}  // namespace velloran_server::records
