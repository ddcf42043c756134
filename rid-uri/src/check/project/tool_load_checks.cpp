/*
 * Turns planned toolpaths into two kinds of validation issue: a tool loaded more than once on one
 * side, and a bit shank or collet touching material. For the first, the programs are cut into
 * sections by tool, neighbouring sections with the same tool and stage are folded into one load,
 * and the loads are then counted per stage and tool. For the second, the collision events already
 * stored on the programs are grouped by operation and kind, so that each group gives one issue
 * with a count. Nothing is kept between calls.
 */
#include "rid_uri/check/project/tool_load_checks.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rid_uri/check/project/place_key.hpp"
#include "rid_uri/check/project/place_text.hpp"
#include "rid_uri/check/tool_sections.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::check {
namespace {

using toolpath::plan::ProgramStage;
using toolpath::plan::Toolpath;

struct ToolLoad {
    int32_t tool_number = 0;
    std::optional<ProgramStage> stage;
    std::optional<std::string> label;
};

// Flattens the programs into one list of loads in running order. The comparison with the last
// entry reaches across program borders, so a tool that ends one program and starts the next of the
// same stage counts once. Sections T1, T1, T2, T1 of one stage give the loads T1, T2, T1.
std::vector<ToolLoad> tool_loads(std::span<const Toolpath> programs, bool keep_tool_change) {
    std::vector<ToolLoad> loads;
    for (const Toolpath& program : programs) {
        const std::optional<ProgramStage> stage = toolpath::plan::program_stage(program.pass);
        for (ToolSection& section : split_program_by_tool(program, keep_tool_change)) {
            // Sections with tool number 0 are left out before the comparison, so one lying between
            // two T3 sections does not split them into two loads.
            if (section.tool_number == 0) {
                continue;
            }
            // The tool is still in the spindle.
            if (!loads.empty() && loads.back().tool_number == section.tool_number &&
                loads.back().stage == stage) {
                continue;
            }
            // A folded section never gets here, so a load carries the label of its first section.
            loads.push_back(ToolLoad{section.tool_number, stage, std::move(section.label)});
        }
    }
    return loads;
}

std::string_view side_text(std::optional<ProgramStage> stage) {
    if (stage == ProgramStage::Front) {
        return " on the front";
    }
    if (stage == ProgramStage::Back) {
        return " on the back";
    }
    return "";
}

ValidationIssue contact_issue(const toolpath::plan::CollisionEvent& contact, std::size_t count) {
    const std::string name = contact.operation_name.value_or("Toolpath");
    // Kind 0 is worded as a shank contact, and every other value as a collet contact.
    const bool shank = contact.kind == 0;
    std::string because;
    if (!contact.labels.empty()) {
        because =
            fmt::format(", because {} runs before {}", name, fmt::join(contact.labels, " and "));
    }
    return ValidationIssue::create(
               Severity::Critical, name,
               fmt::format("{} at {}{}{}",
                           shank ? "The bit's shank meets material above its flutes"
                                 : "The collet meets material beside the bit",
                           position_text(contact.position), more_places_text(count), because))
        .with_suggestion(shank ? "Cut less deep below the material around the bit, clear the "
                                 "material above first, or use a bit with longer flutes"
                               : "Move the cut away from the wall, clear the material beside it "
                                 "first, or use a bit that reaches further below the collet");
}

}  // namespace

std::vector<ValidationIssue> tool_load_issues(std::span<const Toolpath> programs,
                                              bool keep_tool_change,
                                              bool cross_operation_ordering) {
    const std::vector<ToolLoad> loads = tool_loads(programs, keep_tool_change);
    // (stage or none, tool number) -> loads of that pair.
    std::map<std::pair<int, int32_t>, std::size_t> counts;
    // A load without a stage gets -1 as the first half of its key, so such loads are counted
    // together.
    const auto key = [](const ToolLoad& load) {
        return std::pair<int, int32_t>(load.stage ? static_cast<int>(*load.stage) : -1,
                                       load.tool_number);
    };
    for (const ToolLoad& load : loads) {
        ++counts[key(load)];
    }
    std::vector<ValidationIssue> out;
    for (const ToolLoad& load : loads) {
        const auto found = counts.find(key(load));
        if (found == counts.end()) {
            continue;  // a later load of a pair already reported or passed
        }
        const std::size_t count = found->second;
        // Erasing the pair at its first load makes the later ones find nothing. Each pair is thus
        // judged once, and issues come out in order of first load, not in the map's sorted order.
        counts.erase(found);
        if (count < 2) {
            continue;
        }
        const std::string label = load.label ? fmt::format(" ({})", *load.label) : std::string();
        const std::string message = fmt::format("Tool T{}{} is loaded {} times{}", load.tool_number,
                                                label, count, side_text(load.stage));
        // The flag changes only severity and advice here; the counting is the same either way.
        if (cross_operation_ordering) {
            out.push_back(ValidationIssue::create(Severity::Info, "Tool changes", message)
                              .with_suggestion("Cut-outs run after every other operation of the "
                                               "side, so their tool is loaded again"));
        } else {
            out.push_back(ValidationIssue::create(Severity::Warning, "Tool changes", message)
                              .with_suggestion("Turn on cross-operation ordering to run each tool "
                                               "in one block, cut-outs last"));
        }
    }
    return out;
}

std::vector<ValidationIssue> holder_contact_issues(std::span<const Toolpath> programs) {
    FirstPlaces<toolpath::plan::CollisionEvent> places;
    for (const Toolpath& program : programs) {
        for (const toolpath::plan::CollisionEvent& contact : program.collision_events) {
            PlaceKey key{contact.has_operation_id != 0, {}, {}};
            // The id is read only when the event says it has one. Contacts without an id differ in
            // their key by kind alone.
            if (key.has_operation) {
                key.operation = contact.operation_id;
            }
            key.other[0] = contact.kind;
            places.add(key, contact);
        }
    }
    std::vector<ValidationIssue> out;
    out.reserve(places.size());
    places.for_each([&](const toolpath::plan::CollisionEvent& first, std::size_t count) {
        out.push_back(contact_issue(first, count));
    });
    return out;
}

}  // namespace rid_uri::check
