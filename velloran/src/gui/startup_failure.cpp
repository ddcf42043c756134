#include "velloran/gui/startup_failure.hpp"

#include "lib_qt/application.hpp"
#include "velloran/gui/identity.hpp"

namespace velloran::gui {

std::string startup_failure_text(std::string_view message, const std::filesystem::path& data_dir) {
    return "Velloran could not start.\n\n" + std::string(message) + "\n\nThe log is " +
           (data_dir / "velloran.log").string() + ".";
}

bool can_show_startup_failure(const EnvironmentReader& environment) {
    const auto named = [&](const char* name) {
        const auto value = environment(name);
        return value && !value->empty();
    };
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY"))
        return false;
    const auto platform = environment("QT_QPA_PLATFORM");
    return !platform || (*platform != "offscreen" && *platform != "minimal");
}

void show_startup_failure(std::string_view message, const std::filesystem::path& data_dir) {
    lib_qt::start_application(std::string(kApplicationName), running_application_id(),
                              std::string(kWindowIcon), "");
    lib_qt::show_error_box(std::string(kApplicationName), startup_failure_text(message, data_dir));
}

}  // namespace velloran::gui
