// The tool library's form edits: a row's text kept until the save, the
// shelf boxes applied at once, the materials filter, a preset's "Open"
// button, and the save that checks the form and starts one update write.

#include <utility>

#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/material_filter.hpp"
#include "velloran_ui_app/controllers/library/preset_editor.hpp"
#include "velloran_ui_app/controllers/library/records.hpp"
#include "velloran_ui_app/controllers/library/tool_checks.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

constexpr std::string_view kSaveKey = "save";
constexpr std::string_view kOfferedKey = "shelf.offered";
constexpr std::string_view kFavouriteKey = "shelf.favourite";
constexpr std::string_view kMaterialsEditKey = "materials.edit";
constexpr std::string_view kPresetPrefix = "preset:";

constexpr std::string_view kToolNoLongerThere = "The tool is no longer in the library.";
constexpr std::string_view kPresetNoLongerThere = "The preset is no longer in the library.";

void show_error(const ToolLibraryModel& model, std::string_view text) {
    if (model.dialogs())
        model.dialogs()->show_error(text);
}

// The stored tool's form read and checked; the update write, or the first
// message.
std::optional<WriteBody> tool_save(const ToolLibraryModel& model, const std::string& tool_id,
                                   const FormValues& values) {
    const auto stored = find_library_tool(model.connection(), tool_id);
    if (!stored) {
        show_error(model, kToolNoLongerThere);
        return std::nullopt;
    }
    auto texts = tool_form_texts(parse_tool_kind(stored->kind), values);
    if (!texts) {
        show_error(model, texts.error());
        return std::nullopt;
    }
    // A tool of a kind this window does not know is refused here, so it is
    // never written back as a flat endmill.
    auto record = ToolRecord::from_form(*stored, *texts);
    if (!record) {
        show_error(model, record.error());
        return std::nullopt;
    }
    return update_tool_write(tool_id, tool_write_body(*record));
}

std::optional<WriteBody> preset_save(const ToolLibraryModel& model, const std::string& preset_id,
                                     const FormValues& values) {
    const auto stored = find_library_preset(model.connection(), preset_id);
    if (!stored) {
        show_error(model, kPresetNoLongerThere);
        return std::nullopt;
    }
    // A preset whose tool is gone is read as a cutting preset.
    const auto tool = find_library_tool(model.connection(), stored->tool_id);
    const bool laser = tool && parse_tool_kind(tool->kind) == ToolKind::Laser;
    auto texts = preset_form_texts(stored->tool_id, laser, values);
    if (!texts) {
        show_error(model, texts.error());
        return std::nullopt;
    }
    auto record = PresetRecord::from_form(*texts);
    if (!record) {
        show_error(model, record.error());
        return std::nullopt;
    }
    return update_preset_write(preset_id, preset_write_body(*record));
}

// Does not look at the busy flag: two saves start two writes.
void save(const std::shared_ptr<ToolLibraryModel>& model) {
    const ToolLibraryModel::State state = model->state();
    std::optional<WriteBody> write;
    if (const auto* tool = std::get_if<ToolSelection>(&state.selection))
        write = tool_save(*model, tool->tool_id, state.form_values);
    else if (const auto* preset = std::get_if<PresetSelection>(&state.selection))
        write = preset_save(*model, preset->preset_id, state.form_values);
    if (write)
        start_library_write(model, std::move(*write));
}

}  // namespace

void ToolLibraryModel::edited(std::string_view key, std::string_view value) {
    if (key == kSaveKey) {
        save(shared_from_this());
    } else if (key == kOfferedKey || key == kFavouriteKey) {
        edit_shelf(key, value);
    } else if (key == kMaterialsEditKey) {
        const std::string materials = form_text(state().form_values, "materials");
        open_material_filter(shared_from_this(), materials);
    } else if (key.starts_with(kPresetPrefix)) {
        // Unsaved edits of the current selection are dropped.
        select(key);
    } else {
        store_form_value(key, value);
    }
}

void ToolLibraryModel::edit_shelf(std::string_view key, std::string_view value) {
    const bool ticked = value == "true";
    const ToolShelfHandle& shelf = services_.context.shelf;
    {
        std::lock_guard lock(mutex_);
        std::optional<std::pair<ShelfMember, std::string>> change;
        if (key == kFavouriteKey) {
            if (const auto* tool = std::get_if<ToolSelection>(&state_.selection))
                change.emplace(ShelfMember::Favourites, tool->tool_id);
        } else if (const auto* tool = std::get_if<ToolSelection>(&state_.selection)) {
            change.emplace(ShelfMember::HiddenTools, tool->tool_id);
        } else if (const auto* kind = std::get_if<KindSelection>(&state_.selection)) {
            // By group label alone: the kind is hidden under every maker.
            change.emplace(ShelfMember::HiddenKinds, kind->group);
        } else if (const auto* maker = std::get_if<MakerSelection>(&state_.selection)) {
            change.emplace(ShelfMember::HiddenMakers, maker->maker);
        }
        if (!change || !shelf.shelf)
            return;
        // "Offered" is the opposite of hidden.
        const bool present = change->first == ShelfMember::Favourites ? ticked : !ticked;
        shelf_set_member(shelf, change->first, change->second, present);
    }
    notify_listener();
}

}  // namespace velloran_ui_app::controllers::library
