#include "velloran_ui_app/controllers/library/project_presets.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "property_json.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/preset_editor.hpp"
#include "velloran_ui_app/controllers/library/preset_form.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
using velloran_client::ClientError;

constexpr std::string_view kSavePressed = "save";

}  // namespace

bool is_laser_preset(const records::ToolPresetDto& preset) {
    return property_json::text(preset.properties, "laserMode").has_value();
}

ListItem project_preset_list_item(const records::ToolPresetDto& preset) {
    std::string text = property_json::text(preset.properties, "name").value_or(std::string());
    const std::string materials = join_material_list(preset_materials(preset));
    if (!materials.empty())
        text += "  [" + materials + "]";
    return services::dialogs::list_item_new(preset.id, text);
}

ProjectPresetsState::ProjectPresetsState(ListProjectPresets list_presets,
                                         SaveProjectPreset save_preset,
                                         ProjectPresetsServices services)
    : list_presets_(std::move(list_presets)),
      save_preset_(std::move(save_preset)),
      services_(std::move(services)) {}

std::shared_ptr<ProjectPresetsState> ProjectPresetsState::create(ListProjectPresets list_presets,
                                                                 SaveProjectPreset save_preset,
                                                                 ProjectPresetsServices services) {
    return std::shared_ptr<ProjectPresetsState>(new ProjectPresetsState(
        std::move(list_presets), std::move(save_preset), std::move(services)));
}

ProjectPresetsState::~ProjectPresetsState() {
    run_on_close();
}

void ProjectPresetsState::notify() const {
    lib_bug_report::notify_change_listener(*listener_);
}

void ProjectPresetsState::show_error(const std::string& text) const {
    if (services_.dialogs)
        services_.dialogs->show_error(text);
}

ProjectPresetsState::Snapshot ProjectPresetsState::snapshot() const {
    std::lock_guard lock(mutex_);
    return Snapshot{.selected = selected_, .pending_reselect = pending_reselect_, .texts = texts_};
}

std::optional<records::ToolPresetDto> ProjectPresetsState::find_project_preset(
    std::string_view id) const {
    for (records::ToolPresetDto& preset : list_presets_())
        if (preset.id == id)
            return std::move(preset);
    return std::nullopt;
}

ManagerPage ProjectPresetsState::page() const {
    std::lock_guard lock(mutex_);
    // One copy of the list for the rows and the selected preset's kind, so
    // both describe the same moment.
    const std::vector<records::ToolPresetDto> presets = list_presets_();
    ManagerPage page;
    for (const records::ToolPresetDto& preset : presets)
        page.items.push_back(project_preset_list_item(preset));
    if (selected_) {
        // A selected preset that has left the project keeps its form, drawn
        // as a cutting preset.
        bool laser = false;
        for (const records::ToolPresetDto& preset : presets) {
            if (preset.id == *selected_) {
                laser = is_laser_preset(preset);
                break;
            }
        }
        // The form shows the texts as edited, not the stored preset; the
        // materials are a note whose "Edit..." press is kept like any edit.
        page.form = build_preset_form(laser, texts_, std::vector<std::string>{});
    }
    page.help = std::string(presets.empty() ? kNoProjectPresetsHelp : kSelectProjectPresetHelp);
    page.selected_id = selected_;
    return page;
}

void ProjectPresetsState::select_preset(std::string_view id) {
    const auto preset = find_project_preset(id);
    {
        std::lock_guard lock(mutex_);
        if (preset) {
            selected_ = std::string(id);
            texts_ = preset_form_values(*preset);
        } else {
            selected_.reset();
            pending_reselect_.reset();
            texts_.clear();
        }
    }
    notify();
}

void ProjectPresetsState::edited(std::string_view key, std::string_view value) {
    if (key == kSavePressed) {
        save();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        texts_.insert_or_assign(std::string(key), std::string(value));
    }
    notify();
}

void ProjectPresetsState::save() {
    std::optional<std::string> id;
    FormValues texts;
    {
        std::lock_guard lock(mutex_);
        id = selected_;
        texts = texts_;
    }
    if (!id)
        return;
    // A preset that has left the project is not written back into it.
    const auto preset = find_project_preset(*id);
    if (!preset)
        return;
    auto read = preset_form_texts(preset->tool_id, is_laser_preset(*preset), texts);
    if (!read) {
        show_error(read.error());
        return;
    }
    auto record = PresetRecord::from_form(*read);
    if (!record) {
        show_error(record.error());
        return;
    }
    // No busy flag: a second Save while a write runs sends a second write,
    // and the project orders them.
    services_.background([state = shared_from_this(), id = std::move(*id),
                          body = preset_write_body(*record)] { state->run_save(id, body); });
}

void ProjectPresetsState::run_save(const std::string& id, const ToolPresetWrite& body) {
    auto saved = save_preset_(id, body);
    if (!saved) {
        std::string text = velloran_client::fmt_client_error(saved.error());
        lib_base::log::error(kLogTarget, "project preset write failed: {}", text);
        services_.gui(
            [state = shared_from_this(), text = std::move(text)] { state->show_error(text); });
        return;
    }
    services_.gui([state = shared_from_this(), id] {
        {
            std::lock_guard lock(state->mutex_);
            state->pending_reselect_ = id;
        }
        state->select_preset(id);
    });
}

void ProjectPresetsState::presets_changed() {
    std::optional<std::string> pending;
    {
        std::lock_guard lock(mutex_);
        pending = std::exchange(pending_reselect_, std::nullopt);
    }
    if (pending)
        select_preset(*pending);
    else
        notify();
}

void ProjectPresetsState::set_listener(services::dialogs::ManagerListener listener) {
    lib_bug_report::set_change_listener(*listener_, std::move(listener));
}

void ProjectPresetsState::set_on_close(std::move_only_function<void()> action) {
    std::lock_guard lock(close_mutex_);
    on_close_ = std::move(action);
}

void ProjectPresetsState::run_on_close() {
    std::move_only_function<void()> action;
    {
        std::lock_guard lock(close_mutex_);
        action = std::exchange(on_close_, nullptr);
    }
    if (action)
        action();
}

void ProjectPresetsState::closed() {
    lib_bug_report::clear_change_listener(*listener_);
    run_on_close();
}

std::string ProjectPresets::title() {
    return std::string(kProjectPresetsTitle);
}
ManagerPage ProjectPresets::page() {
    return state_->page();
}
void ProjectPresets::select(std::string_view id) {
    state_->select_preset(id);
}
void ProjectPresets::edited(std::string_view key, std::string_view value) {
    state_->edited(key, value);
}
void ProjectPresets::pressed(std::string_view /*id*/) {}
void ProjectPresets::searched(std::string_view /*text*/) {}
void ProjectPresets::set_listener(services::dialogs::ManagerListener listener) {
    state_->set_listener(std::move(listener));
}
void ProjectPresets::closed() {
    state_->closed();
}

std::shared_ptr<ProjectPresets> open_presets_manager(std::shared_ptr<ProjectPresetList> presets,
                                                     SaveProjectPreset save_preset,
                                                     const ProjectPresetsServices& services) {
    auto state = ProjectPresetsState::create([presets] { return presets->items(); },
                                             std::move(save_preset), services);
    const lib_ui_kit::SubscriptionId id =
        presets->subscribe([weak = std::weak_ptr(state)](const ProjectPresetList::Change&) {
            if (auto live = weak.lock())
                live->presets_changed();
        });
    state->set_on_close([presets, id] { presets->unsubscribe(id); });
    auto model = std::make_shared<ProjectPresets>(std::move(state));
    if (services.dialogs)
        services.dialogs->open_manager(model);
    return model;
}

std::shared_ptr<ProjectPresets> open_project_presets(
    const std::shared_ptr<velloran_ui_session::handle::SessionHandle>& session,
    const ProjectPresetsServices& services) {
    if (!session) {
        if (services.dialogs)
            services.dialogs->show_message(kProjectPresetsTitle, kProjectPresetsTitle,
                                           kOpenProjectFirst);
        return nullptr;
    }
    // Weak: an open dialog does not keep a closed tab's session alive.
    SaveProjectPreset save = [weak = std::weak_ptr(session)](
                                 const std::string& preset_id,
                                 const ToolPresetWrite& body) -> ClientResult<void> {
        const auto live = weak.lock();
        if (!live)
            return std::unexpected(
                ClientError::invalid_state(std::string(velloran_ui_session::handle::kTabClosed)));
        return live->update_pool_tool_preset(preset_id, body);
    };
    return open_presets_manager(session->tool_presets, std::move(save), services);
}

}  // namespace velloran_ui_app::controllers::library
