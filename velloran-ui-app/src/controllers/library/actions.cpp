// The tool library's action buttons: add a tool from a template, add a
// preset with the kind's defaults, import a tool database, duplicate,
// delete and reset. A press only reads the model and the replica, asks and
// starts writes; every question's answer holds the item that was selected
// when it was asked.

#include <utility>

#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/controllers/library/kind_picker.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/new_tools.hpp"
#include "velloran_ui_app/controllers/library/preset_readers.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_import.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace dialogs = services::dialogs;

constexpr std::string_view kNoToolForPreset =
    "Please select a tool first to create a preset for it.";
constexpr std::string_view kCopySuffix = " (copy)";

// The "name" property's text; empty when missing or not a text.
std::string item_name(const records::JsonValue& properties) {
    const auto it = properties.find("name");
    return it != properties.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string in_quotes(const std::string& name) {
    return "\"" + name + "\"";
}

// A question whose first button answers yes.
void confirm(const ToolLibraryModel& model, std::string_view title, std::string_view text,
             std::string_view detail, std::string_view button,
             std::move_only_function<void(bool)> answer) {
    if (!model.dialogs())
        return;
    model.dialogs()->ask_choice(
        title, text, detail, {std::string(button), "Cancel"},
        [answer = std::move(answer)](std::optional<uint32_t> index) mutable {
            answer(index == 0u);
        });
}

std::shared_ptr<velloran_client::library::LibraryReplica> shared_replica(
    const OptionalConnection& connection) {
    return connection && *connection ? (*connection)->library : nullptr;
}

void press_reset(const std::shared_ptr<ToolLibraryModel>& model) {
    const LibrarySelection selection = model->state().selection;
    if (!is_resettable(model->connection(), selection))
        return;
    const auto* tool = std::get_if<ToolSelection>(&selection);
    const auto* preset = std::get_if<PresetSelection>(&selection);
    std::string name;
    if (tool) {
        const auto found = find_library_tool(model->connection(), tool->tool_id);
        name = found ? item_name(found->properties) : std::string();
    } else if (preset) {
        const auto found = find_library_preset(model->connection(), preset->preset_id);
        name = found ? item_name(found->properties) : std::string();
    }
    confirm(*model, tool ? "Reset Tool" : "Reset Preset",
            "Reset " + in_quotes(name) + " to its defaults?", "Your changes to it are discarded.",
            "Reset", [model, selection](bool yes) {
                if (!yes)
                    return;
                if (const auto* t = std::get_if<ToolSelection>(&selection))
                    start_library_write(model, reset_tool_write(t->tool_id));
                else if (const auto* p = std::get_if<PresetSelection>(&selection))
                    start_library_write(model, reset_preset_write(p->preset_id));
            });
}

void press_delete(const std::shared_ptr<ToolLibraryModel>& model) {
    const LibrarySelection selection = model->state().selection;
    if (const auto* tool = std::get_if<ToolSelection>(&selection)) {
        const auto found = find_library_tool(model->connection(), tool->tool_id);
        if (!found)
            return;
        const size_t presets =
            library_presets_for_tool(shared_replica(model->connection()), found->id).size();
        const std::string detail =
            presets == 0 ? std::string("This cannot be undone.")
                         : "This tool has " + std::to_string(presets) +
                               " preset(s) that will also be deleted.\n\nThis cannot be undone.";
        confirm(*model, "Delete Tool", "Delete " + in_quotes(item_name(found->properties)) + "?",
                detail, "Delete", confirm_delete_tool(model, found->id));
    } else if (const auto* preset = std::get_if<PresetSelection>(&selection)) {
        const auto found = find_library_preset(model->connection(), preset->preset_id);
        if (!found)
            return;
        confirm(*model, "Delete Preset", "Delete " + in_quotes(item_name(found->properties)) + "?",
                "This cannot be undone.", "Delete",
                confirm_delete_preset(model, found->id, found->tool_id));
    }
}

void press_import(const std::shared_ptr<ToolLibraryModel>& model) {
    if (!model->dialogs())
        return;
    model->dialogs()->ask_open_file(kImportTitle,
                                    dialogs::file_filter_new("Vectric tool databases", {"*.vtdb"}),
                                    [model](std::optional<std::filesystem::path> path) {
                                        answer_import_file(model, std::move(path));
                                    });
}

void press_add_tool(const std::shared_ptr<ToolLibraryModel>& model) {
    ask_new_tool(model, ToolKind::FlatEndmill);
}

void press_duplicate(const std::shared_ptr<ToolLibraryModel>& model) {
    const LibrarySelection selection = model->state().selection;
    if (const auto* tool = std::get_if<ToolSelection>(&selection)) {
        const auto found = find_library_tool(model->connection(), tool->tool_id);
        if (!found)
            return;
        ToolRecord copy = ToolRecord::from_library(*found);
        copy.name += kCopySuffix;
        copy.part_number.reset();
        copy.origin_ids = std::vector<std::string>{found->id};
        create_tool_from_form(model, copy);
    } else if (const auto* preset = std::get_if<PresetSelection>(&selection)) {
        const auto found = find_library_preset(model->connection(), preset->preset_id);
        if (!found)
            return;
        PresetRecord copy = PresetRecord::from_library(*found);
        copy.name += kCopySuffix;
        start_library_write(model, create_preset_write(std::move(copy)));
    }
}

void press_add_preset(const std::shared_ptr<ToolLibraryModel>& model) {
    const LibrarySelection selection = model->state().selection;
    std::optional<records::ToolDto> tool;
    if (const auto* t = std::get_if<ToolSelection>(&selection)) {
        tool = find_library_tool(model->connection(), t->tool_id);
    } else if (const auto* p = std::get_if<PresetSelection>(&selection)) {
        if (const auto preset = find_library_preset(model->connection(), p->preset_id))
            tool = find_library_tool(model->connection(), preset->tool_id);
    }
    if (!tool) {
        if (model->dialogs())
            model->dialogs()->show_error(kNoToolForPreset);
        return;
    }
    start_library_write(model, create_preset_write(new_preset_for(*tool)));
}

}  // namespace

void ask_new_tool(const std::shared_ptr<ToolLibraryModel>& model, ToolKind kind) {
    if (!model->dialogs())
        return;
    dialogs::FormRequest request{
        .title = "Add Tool",
        .accept_text = "OK",
        .rows = std::make_shared<
            const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [labels = add_tool_labels()](const dialogs::FormValues& values) {
                return kind_picker_rows(labels, values);
            }),
        .values = {{"kind", std::string(tool_kind_display_name(kind))}},
        .flags = 0,
    };
    model->dialogs()->ask_form(std::move(request),
                               [model](std::optional<dialogs::FormValues> answer) {
                                   answer_add_tool(model, std::move(answer));
                               });
}

PresetRecord new_preset_for(const records::ToolDto& tool) {
    if (parse_tool_kind(tool.kind) == ToolKind::Laser)
        return PresetRecord::laser(tool.id, "New Preset", std::nullopt, 1000.0, 500, 1, "cut", 0.0);
    PresetRecord preset = PresetRecord::empty(tool.id, "New Preset", std::nullopt);
    preset.h_feed_rate = 1000.0;
    preset.v_feed_rate = 500.0;
    preset.rpm = 18000;
    preset.depth_of_cut = 1.0;
    preset.stepover = 0.5;
    preset.direction = "climb";
    preset.entry_strategy =
        records::PresetEntryStrategy{.type = "plunge", .ramp_angle = std::nullopt};
    preset.coolant = "off";
    preset.spring_pass = false;
    preset.clear_shoulders = false;
    preset.use_chipload_feed = false;
    return preset;
}

void ToolLibraryModel::pressed(std::string_view id) {
    const std::shared_ptr<ToolLibraryModel> self = shared_from_this();
    if (id == "add-tool")
        press_add_tool(self);
    else if (id == "add-preset")
        press_add_preset(self);
    else if (id == "import")
        press_import(self);
    else if (id == "duplicate")
        press_duplicate(self);
    else if (id == "delete")
        press_delete(self);
    else if (id == "reset")
        press_reset(self);
}

}  // namespace velloran_ui_app::controllers::library
