#pragma once
// Quitting without losing unsaved work: every open project tab is closed
// before the application's completion actions run (the shell's close
// callback, then the quit). Tabs with unsaved changes are asked about one at
// a time, from the last tab to the first, through the tabs service's
// unsaved-changes hook; an answer of cancel stops the sequence with the
// remaining tabs open. Clean tabs close only at the end, last to first.
//
// Concurrency: started on the GUI thread; after a question it goes on on
// the thread that answers. The tab list and the hook are read under their
// locks only long enough to copy handles; no lock is held while the hook,
// close_tab or a completion runs.

#include <functional>
#include <memory>

namespace velloran_ui_app::services::tabs {
class TabsService;
}

namespace velloran_qt::events {

using CloseCompletion = std::shared_ptr<const std::function<void()>>;

// Run in order once every tab is closed; an empty one is skipped.
struct CloseCompletions {
    CloseCompletion first;
    CloseCompletion second;
};

void close_all_tabs(const std::shared_ptr<velloran_ui_app::services::tabs::TabsService>& service,
                    CloseCompletions completions);

}  // namespace velloran_qt::events
