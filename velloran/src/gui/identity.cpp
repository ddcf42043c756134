#include "velloran/gui/identity.hpp"

#include <system_error>

#include "lib_base/unicode.hpp"

namespace velloran::gui {

std::string application_id_for(const std::optional<std::filesystem::path>& executable) {
    if (!executable || !executable->has_filename())
        return std::string(kApplicationId);
    const std::string stem = executable->stem().native();
    if (lib_base::unicode::is_valid_utf8(stem) && stem == kDevApplicationId)
        return std::string(kDevApplicationId);
    return std::string(kApplicationId);
}

std::string running_application_id() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return application_id_for(ec ? std::nullopt : std::optional(std::move(executable)));
}

}  // namespace velloran::gui
