#include "velloran/gui/instance_stage.hpp"

#include "lib_base/log.hpp"
#include "velloran/gui/identity.hpp"
#include "velloran/gui/server_link.hpp"

namespace velloran::gui {

namespace instance = lib_ui_kit::instance;

std::expected<LaunchRole, std::string> take_lock_or_hand_off(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& file) {
    auto outcome = instance::acquire_instance_lock(data_dir, kInstanceName);
    if (!outcome) {
        lib_base::log::warn(kGuiTarget,
                            "cannot take the single-instance lock, continuing without it: {}",
                            outcome.error().message);
        return Primary{};
    }
    if (auto* held = std::get_if<instance::Held>(&*outcome))
        return Primary{std::move(held->lock)};
    if (!instance::hand_off_launch(data_dir, kInstanceName, file))
        return std::unexpected(std::string("Velloran is already running."));
    lib_base::log::info(kGuiTarget, "handed the launch to the running Velloran");
    return HandedOff{};
}

}  // namespace velloran::gui
