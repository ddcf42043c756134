/*
 * Closes every tab and then runs the completions, asking first about tabs with unsaved changes
 * when a confirm hook is set. An agreed question closes its tab and starts the whole procedure
 * again; a refusal ends it, leaving the remaining tabs open and the completions unrun.
 */
#include "velloran_qt/close_events.hpp"

#include <utility>

#include "velloran_client/project/replica.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_qt::events {
namespace {

using velloran_ui_app::services::tabs::TabHandle;
using velloran_ui_app::services::tabs::TabsService;

bool has_unsaved_changes(const TabHandle& tab) {
    return velloran_client::project::replica_project(*tab->session->core().replica.core).dirty;
}

// Each completion may be a null pointer or point to an empty function; the first runs before the
// second.
void run(const CloseCompletions& completions) {
    if (completions.first && *completions.first)
        (*completions.first)();
    if (completions.second && *completions.second)
        (*completions.second)();
}

}  // namespace

void close_all_tabs(const std::shared_ptr<TabsService>& service, CloseCompletions completions) {
    for (;;) {
        // The last tab with unsaved changes, asked about first.
        TabHandle asked;
        {
            // Taken afresh each round, because closing a tab or finishing a save changes what is
            // left to ask about.
            const std::vector<TabHandle> snapshot = service->tabs->items();
            for (auto tab = snapshot.rbegin(); tab != snapshot.rend(); ++tab) {
                if (has_unsaved_changes(*tab)) {
                    asked = *tab;
                    break;
                }
            }
        }
        if (!asked)
            break;
        // A save that finished since the scan closes the tab without asking.
        const bool still_unsaved = has_unsaved_changes(asked);
        const auto hook = service->hooks().confirm_tab_close;
        if (hook && *hook && still_unsaved) {
            (*hook)(asked, [service, asked, completions = std::move(completions)](bool proceed) {
                if (!proceed)
                    return;
                // The captured copies keep the service and the tab alive until the answer arrives,
                // which may be long after this call has returned.
                service->close_tab(asked);
                close_all_tabs(service, completions);
            });
            return;
        }
        service->close_tab(asked);
    }
    const std::vector<TabHandle> remaining = service->tabs->items();
    // The scan found no unsaved changes, so these close without a question.
    for (auto tab = remaining.rbegin(); tab != remaining.rend(); ++tab)
        service->close_tab(*tab);
    run(completions);
}

}  // namespace velloran_qt::events
