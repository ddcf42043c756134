/*
 * Maps a stage to its word and a pass number to its stage; both rest on enumerator values matching
 * positions in the word table, so passes from 4 up give none.
 */
#include "rid_uri/toolpath/plan/program_stage.hpp"

#include <array>

namespace rid_uri::toolpath::plan {
namespace {

constexpr std::array<std::string_view, 4> kStageWords = {"pins", "front", "back", "cut"};

}  // namespace

std::string_view to_string(ProgramStage stage) {
    return kStageWords[static_cast<std::size_t>(stage)];
}

std::optional<ProgramStage> program_stage(std::optional<uint8_t> pass) {
    if (!pass || *pass >= kStageWords.size()) {
        return std::nullopt;
    }
    return static_cast<ProgramStage>(*pass);
}

}  // namespace rid_uri::toolpath::plan
