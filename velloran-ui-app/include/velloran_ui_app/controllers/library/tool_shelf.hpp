#pragma once
// The user's own arrangement of the tool library: favourite tools and the
// tools, kinds (by group label) and makers not offered by the preset
// pickers. It lives in the "toolShelf" table of the preferences file, is
// loaded once at start-up and never reloaded; every change is stored and
// the whole file saved at once. The sets hold plain texts: a tool deleted
// from the library keeps its id here.
//
// Concurrency: the shelf's own lock guards the four sets and is held only
// while a set changes or is copied; it is released before the settings
// store's lock is taken, so the two are never held together. Changes take
// turns on a third lock held for a whole change, store and save included,
// so two threads changing one member cannot store the older copy last;
// readers never take it. Any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran_ui_app::controllers::library {

// Each set in ascending byte order, no repeats.
struct ToolShelf {
    std::set<std::string> favourites;
    std::set<std::string> hidden_tools;
    std::set<std::string> hidden_kinds;
    std::set<std::string> hidden_makers;

    friend bool operator==(const ToolShelf&, const ToolShelf&) = default;
};

// One set of the shelf.
enum class ShelfMember : uint8_t { Favourites, HiddenTools, HiddenKinds, HiddenMakers };

// The settings key of each member, in loading order.
inline constexpr std::array<std::string_view, 4> kShelfMemberKeys = {"favourites", "hiddenTools",
                                                                     "hiddenKinds", "hiddenMakers"};

inline constexpr std::string_view shelf_member_key(ShelfMember member) {
    return kShelfMemberKeys[static_cast<size_t>(member)];
}

// What saving the shelf is called in the log.
inline constexpr std::string_view kToolShelfSaveName = "the tool shelf";

struct ToolShelfHandle;

// The one shelf of the window behind its lock.
class SharedToolShelf {
  public:
    explicit SharedToolShelf(ToolShelf shelf) : shelf_(std::move(shelf)) {}
    SharedToolShelf(const SharedToolShelf&) = delete;
    SharedToolShelf& operator=(const SharedToolShelf&) = delete;

    // A copy of the four sets, taken under the lock.
    ToolShelf copy() const;
    // Adds (present) or removes the item in the member; the member's texts
    // after the change, in order.
    std::vector<std::string> set_member(ShelfMember member, std::string_view item, bool present);

  private:
    friend void shelf_set_member(const ToolShelfHandle& handle, ShelfMember member,
                                 std::string_view item, bool present);

    mutable std::mutex mutex_;
    ToolShelf shelf_;
    // Taken before mutex_ and the store's lock, never after them.
    std::mutex change_turn_;
};

// What the window keeps and copies into every user of the shelf: copies
// share the one shelf and the one settings store.
struct ToolShelfHandle {
    prefs::SettingsSection section;
    std::shared_ptr<SharedToolShelf> shelf;
};

// Reads the four members from the section (a missing key, a value that is
// not an array and elements that are not strings give nothing). Never
// fails; creates the section's table in memory when it is missing.
ToolShelfHandle load_tool_shelf(prefs::SettingsSection section);

// A copy of the four sets, taken under the shelf's lock.
ToolShelf tool_shelf_copy(const SharedToolShelf& shelf);

// Adds (present) or removes the item, then stores that member under its
// key and saves the whole preferences file, even when nothing changed. A
// failed save is only logged; the change stays in memory.
void shelf_set_member(const ToolShelfHandle& handle, ShelfMember member, std::string_view item,
                      bool present);

}  // namespace velloran_ui_app::controllers::library
