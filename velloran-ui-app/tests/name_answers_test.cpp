// The answers of the tree's name questions: trimmed, dropped when cancelled
// or blank, handed to the tree's edit operations with what the question
// captured.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tree_actions_support.hpp"
#include "velloran_ui_app/controllers/name_answers.hpp"

namespace velloran_ui_app::controllers::names::name_answers_test {
namespace {

using tree_actions_support::RecordingActions;

TEST(CleanNameAnswer, TrimsAndDropsBlank) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},         {" \t\n ", std::nullopt},
        {"  Edge  ", "Edge"},         {"Outer rim", "Outer rim"}, {"\u00a0Top\u2003", "Top"},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(clean_name_answer(answer), expected) << answer.value_or("(cancelled)");
    }
}

TEST(NameAnswers, EachCallsItsEditOnce) {
    auto actions = std::make_shared<RecordingActions>();
    rename_path_answer(actions, "part", "path")("  Edge  ");
    rename_path_answer(actions, "part", "path")(std::nullopt);
    rename_path_answer(actions, "part", "path")("   ");
    rename_group_answer(actions, "g1")(" Roughing ");
    rename_group_answer(actions, "g1")(std::nullopt);
    create_group_answer(actions)("   ");
    create_group_answer(actions)("New Group");
    create_group_answer(actions)(std::nullopt);
    EXPECT_EQ(actions->calls,
              (std::vector<std::string>{"rename path part/path 'Edge'",
                                        "rename group g1 'Roughing'", "create group 'New Group'"}));
}

}  // namespace
}  // namespace velloran_ui_app::controllers::names::name_answers_test
