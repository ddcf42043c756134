#pragma once
// The logic side of the list dialogs. The pick dialog asks the user for one
// entry of a filtered, tree-shaped list and answers once, through a one-shot
// callback on the GUI thread: with the chosen id, or with none when it is
// cancelled. A filter change asks the request's item source again.
//
// Open dialogs are numbered by one process-wide counter (shared by the pick,
// manager and wizard dialogs) and kept in a GUI-thread registry under their
// number; rows or pages for a number that is no longer registered are
// dropped.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_qt/list_row.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_qt::list_dialogs {

// Any thread: the next dialog number; the first of a run is 1.
uint64_t next_dialog_number();

// The request records are the window logic's, one type on both sides.
using velloran_ui_app::services::dialogs::PickAnswer;
using velloran_ui_app::services::dialogs::PickItem;
using velloran_ui_app::services::dialogs::PickKind;
using velloran_ui_app::services::dialogs::PickRequest;
using velloran_ui_app::services::dialogs::PickSource;

// The position of the row to make current: the first row with the
// preselected id, else the first choice, else -1. Positions beyond
// 2147483647 are not used.
int32_t pick_position(std::span<const PickItem> items,
                      const std::optional<std::string>& preselected);

// Headings bold, choices italic and the only selectable rows.
std::vector<ListRow> pick_rows(std::span<const PickItem> items);

// GUI thread (a UI task of the dialog service): opens the dialog, fills it
// and registers it; returns its number.
uint64_t run_pick_dialog(PickRequest request, PickAnswer answer);

// UI tasks: hand rows to the registered dialog (dropped when there is none,
// or while the registry is in use further up the stack); remove and destroy
// it (its answer, when never given, released uncalled).
void apply_pick_items(uint64_t number, std::vector<ListRow> rows, int32_t position);
void close_pick_dialog(uint64_t number);

}  // namespace velloran_qt::list_dialogs
