/*
 * Turns a text answer into a rename or create action on the tree. Each factory returns a callback
 * that owns its ids and a shared pointer to the actions; when answered, it trims the text through
 * clean_name_answer and acts only if a name remains and the pointer is set.
 */
#include "velloran_ui_app/controllers/name_answers.hpp"

#include <utility>

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::names {

// A missing answer, an empty one and one of white space all give none, so callers need a single
// test.
std::optional<std::string> clean_name_answer(const std::optional<std::string>& answer) {
    if (!answer) {
        return std::nullopt;
    }
    // The view points into answer, so the result is copied into its own string before it is
    // returned.
    const std::string_view name = lib_base::unicode::trim_white_space(*answer);
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

TextAnswer rename_path_answer(std::shared_ptr<tree::TreeActions> actions, std::string part_id,
                              std::string path_id) {
    return [actions = std::move(actions), part_id = std::move(part_id),
            path_id = std::move(path_id)](std::optional<std::string> text) {
        const std::optional<std::string> name = clean_name_answer(text);
        if (name && actions) {
            actions->rename_path(part_id, path_id, *name);
        }
    };
}

TextAnswer rename_group_answer(std::shared_ptr<tree::TreeActions> actions, std::string group_id) {
    return [actions = std::move(actions),
            group_id = std::move(group_id)](std::optional<std::string> text) {
        const std::optional<std::string> name = clean_name_answer(text);
        if (name && actions) {
            actions->rename_group(group_id, *name);
        }
    };
}

TextAnswer create_group_answer(std::shared_ptr<tree::TreeActions> actions) {
    return [actions = std::move(actions)](std::optional<std::string> text) {
        const std::optional<std::string> name = clean_name_answer(text);
        if (name && actions) {
            actions->create_group(*name);
        }
    };
}

}  // namespace velloran_ui_app::controllers::names
