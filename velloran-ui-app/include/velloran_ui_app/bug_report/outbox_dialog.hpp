#pragma once
// "My Bug Reports": the sealed reports of the outbox with their status at
// the intake, the selected report's details, its question and the Answer
// that starts a follow-up, Save Report (a copy of the sealed file and its
// envelope) and Check Now (one courier pass).
//
// Concurrency: every slot runs on the GUI thread; the state's lock is held
// only to copy or change its fields. A Check Now pass holds the state
// weakly, so a closed dialog is neither kept nor touched.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_bug_report/change_listener.hpp"
#include "lib_bug_report/outbox.hpp"
#include "lib_bug_report/report_outbox.hpp"
#include "velloran_ui_app/bug_report/start.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::bug_report {

inline constexpr std::string_view kOutboxTitle = "My Bug Reports";

struct OutboxDialogState {
    // Lists the outbox folder (an empty list when it cannot be listed).
    static std::shared_ptr<OutboxDialogState> create(lib_bug_report::ReportOutbox outbox);

    lib_bug_report::ReportOutbox outbox;
    std::weak_ptr<OutboxDialogState> self_ref;
    const std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener =
        std::make_shared<lib_bug_report::ChangeListenerSlot>();
    std::string menu_name = std::string(kProductName);

    mutable std::mutex mutex;
    // Guarded by mutex.
    std::vector<lib_bug_report::Entry> entries;
    std::optional<std::string> selected;
    bool checking = false;
};

// The UTC date "YYYY-MM-DD" of seconds since 1970 (negative as 0); empty
// past 9999-12-31 23:59:59.
std::string report_date_text(int64_t seconds);
// A copy of the selected report's entry, when it is listed.
std::optional<lib_bug_report::Entry> selected_entry(const OutboxDialogState& state);
// Lists the folder again, clears `checking` and notifies; nothing when the
// state is gone.
void refresh_outbox_list(const std::weak_ptr<OutboxDialogState>& state);

class OutboxDialog final : public services::dialogs::ManagerModel {
  public:
    OutboxDialog(std::shared_ptr<OutboxDialogState> state, ReportStarter starter);

    const std::shared_ptr<OutboxDialogState>& state() const { return state_; }

    std::string title() override;
    services::dialogs::ManagerPage page() override;
    void select(std::string_view id) override;
    void edited(std::string_view key, std::string_view value) override;
    void pressed(std::string_view id) override;
    void searched(std::string_view text) override;
    void set_listener(services::dialogs::ManagerListener listener) override;
    void closed() override;

  private:
    void answer_question();
    void ask_save_report();
    void check_outbox_now();

    const std::shared_ptr<OutboxDialogState> state_;
    const ReportStarter starter_;
};

// The answer of the Save Report dialog: the sealed file and its envelope
// (".json" appended) written, then an information or an error box.
void save_report_to(const OutboxDialogState& state, services::dialogs::Dialogs& dialogs,
                    const std::filesystem::path& path);

// The my-bug-reports action: the error box without an outbox, else
// the dialog.
void open_outbox_dialog(const ReportStarter& starter);

}  // namespace velloran_ui_app::bug_report
