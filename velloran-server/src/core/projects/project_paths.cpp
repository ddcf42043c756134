#include "velloran_server/core/projects/project_paths.hpp"

#include <system_error>
#include <vector>

#include "common/json_text.hpp"

namespace velloran_server::core::projects {

std::string string_field_or(const nlohmann::ordered_json* body, std::string_view key,
                            std::string_view fallback) {
    if (body == nullptr || !body->is_object())
        return std::string(fallback);
    const auto it = body->find(key);
    if (it == body->end() || it->is_null())
        return std::string(fallback);
    if (it->is_string())
        return it->get<std::string>();
    return it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::filesystem::path normalize_project_path(std::string_view text) {
    if (text.empty())
        return {};
    std::filesystem::path given{std::string(text)};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(given, error);
    if (error)
        absolute = given;
    std::filesystem::path out = absolute.root_path();
    std::vector<std::filesystem::path> kept;
    for (const auto& component : absolute.relative_path()) {
        const auto& name = component.native();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    for (const auto& component : kept) {
        out /= component;
    }
    return out;
}

std::string path_display_text(const std::filesystem::path& path) {
    return detail::to_valid_utf8(path.string());
}

}  // namespace velloran_server::core::projects
