/*
 * Keeps the sets of favourite and hidden tools, kinds and makers in memory and in the settings.
 * load_tool_shelf fills them from a settings section, and shelf_set_member changes one entry and
 * then saves. Readers get a copy made under the lock, so they never see a set in the middle of a
 * change.
 */
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"

#include <array>
#include <utility>
#include <vector>

namespace velloran_ui_app::controllers::library {
namespace {

// In the order of ShelfMember.
constexpr std::array<std::set<std::string> ToolShelf::*, 4> kMemberSets = {
    &ToolShelf::favourites, &ToolShelf::hidden_tools, &ToolShelf::hidden_kinds,
    &ToolShelf::hidden_makers};

std::set<std::string>& member_set(ToolShelf& shelf, ShelfMember member) {
    return shelf.*kMemberSets[static_cast<size_t>(member)];
}

}  // namespace

ToolShelf SharedToolShelf::copy() const {
    std::lock_guard lock(mutex_);
    return shelf_;
}

// Adding an item already there or removing a missing one changes nothing. The list returned is the
// whole set, taken under the same lock as the change.
std::vector<std::string> SharedToolShelf::set_member(ShelfMember member, std::string_view item,
                                                     bool present) {
    std::lock_guard lock(mutex_);
    std::set<std::string>& texts = member_set(shelf_, member);
    if (present) {
        texts.emplace(item);
    } else {
        texts.erase(std::string(item));
    }
    return {texts.begin(), texts.end()};
}

ToolShelfHandle load_tool_shelf(prefs::SettingsSection section) {
    // The store and the name come from `section`, which is therefore moved only in the return
    // statement.
    prefs::SettingsStore& store = *section.store();
    const std::string& name = section.name();
    ToolShelf shelf;
    for (const ShelfMember member : {ShelfMember::Favourites, ShelfMember::HiddenTools,
                                     ShelfMember::HiddenKinds, ShelfMember::HiddenMakers}) {
        member_set(shelf, member) = store.setting_string_set(name, shelf_member_key(member));
    }
    return ToolShelfHandle{std::move(section), std::make_shared<SharedToolShelf>(std::move(shelf))};
}

ToolShelf tool_shelf_copy(const SharedToolShelf& shelf) {
    return shelf.copy();
}

void shelf_set_member(const ToolShelfHandle& handle, ShelfMember member, std::string_view item,
                      bool present) {
    // Held across both the change and the save, so lists are stored in the order they were made.
    // Otherwise, if one call added A and the next B, the older list {A} could be stored after {A,
    // B} and lose B.
    std::lock_guard turn(handle.shelf->change_turn_);
    // The shelf's lock is released here, before the store's is taken.
    const std::vector<std::string> texts = handle.shelf->set_member(member, item, present);
    prefs::SettingsStore& store = *handle.section.store();
    store.set_setting_string_list(handle.section.name(), shelf_member_key(member), texts);
    // Every call rewrites the file, also when the set did not change.
    prefs::save_settings(store, kToolShelfSaveName);
}

}  // namespace velloran_ui_app::controllers::library
