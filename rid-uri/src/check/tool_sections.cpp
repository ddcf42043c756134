#include "rid_uri/check/tool_sections.hpp"

#include <algorithm>

namespace rid_uri::check {
namespace {

using toolpath::plan::GroupSpan;
using toolpath::plan::MoveType;
using toolpath::plan::SectionTravel;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// The header's tool change when the machine does not change tools itself:
// only target, number and label of the opening one, silent.
ToolMove silent_tool_change(const ToolMove& opening) {
    ToolMove change;
    change.type = MoveType::ToolChange;
    change.target = opening.target;
    change.number = opening.number;
    change.comment = opening.comment;
    change.silent = true;
    return change;
}

ToolMove rapid_to(const Point3D& target) {
    ToolMove rapid;
    rapid.type = MoveType::Rapid;
    rapid.target = target;
    return rapid;
}

ToolMove coolant_move(property::Coolant mode) {
    ToolMove move;
    move.type = MoveType::Coolant;
    move.coolant = mode;
    return move;
}

// The travels planned for the tool change at move `index`, if any.
const SectionTravel* travel_at(const Toolpath& program, std::size_t index) {
    for (const SectionTravel& travel : program.section_travels) {
        if (travel.tool_change == index) {
            return &travel;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<ToolSection> split_program_by_tool(const Toolpath& program, bool keep_tool_change) {
    const std::vector<ToolMove>& moves = program.moves;
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < moves.size(); ++i) {
        if (moves[i].type == MoveType::ToolChange) {
            starts.push_back(i);
        }
    }

    std::vector<ToolSection> sections;
    sections.reserve(starts.size());
    property::Coolant carried = property::Coolant::Off;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t s = starts[k];
        const std::size_t e = k + 1 < starts.size() ? starts[k + 1] : moves.size();
        const ToolMove* opening =
            s < moves.size() && moves[s].type == MoveType::ToolChange ? &moves[s] : nullptr;

        ToolSection section;
        section.toolpath.kind = program.kind;
        section.toolpath.pass = program.pass;
        std::vector<ToolMove>& out = section.toolpath.moves;
        std::size_t shift = 0;
        if (k == 0) {
            out.assign(moves.begin() + static_cast<long>(s), moves.begin() + static_cast<long>(e));
        } else {
            out.push_back(keep_tool_change ? *opening : silent_tool_change(*opening));
            if (const SectionTravel* travel = travel_at(program, s)) {
                for (const Point3D& p : travel->arriving) {
                    out.push_back(rapid_to(p));
                }
            }
            out.push_back(rapid_to(opening->target));
            if (carried != property::Coolant::Off) {
                out.push_back(coolant_move(carried));
            }
            shift = out.size() - 1;
            out.insert(out.end(), moves.begin() + static_cast<long>(s) + 1,
                       moves.begin() + static_cast<long>(e));
        }
        // The way home from over the next section's tool change, before
        // this section's closing lines.
        if (const SectionTravel* travel = e < moves.size() ? travel_at(program, e) : nullptr) {
            for (const Point3D& p : travel->leaving) {
                out.push_back(rapid_to(p));
            }
        }
        for (const GroupSpan& span : program.group_spans) {
            if (span.first_move < s || span.first_move >= e) {
                continue;
            }
            GroupSpan copy = span;
            copy.first_move = span.first_move == s ? 0 : span.first_move - s + shift;
            copy.end_move = std::min<uint64_t>(span.end_move, e) - s + shift;
            section.toolpath.group_spans.push_back(std::move(copy));
        }
        for (std::size_t i = e; i > s; --i) {
            const ToolMove& m = moves[i - 1];
            if (m.type == MoveType::Coolant && m.coolant) {
                carried = *m.coolant;
                break;
            }
        }
        if (opening != nullptr) {
            section.label = opening->comment;
            section.tool_number = static_cast<int32_t>(opening->number);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

}  // namespace rid_uri::check
