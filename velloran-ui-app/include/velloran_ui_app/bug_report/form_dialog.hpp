#pragma once
// "Report a Bug": the manager dialog over one report form. The list holds
// the report's own page and, once gathered, every attachment with its size
// as sent; the form shows the report's fields, the consent, the pictures
// the user may add and the notice, or an attachment's size and preview.
// Send seals the report off the GUI thread.
//
// Concurrency: every slot runs on the GUI thread. The form's lock is held
// only to read or change its state; rows are built and the listener is
// notified after it is released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib_bug_report/form.hpp"
#include "lib_bug_report/seal.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::bug_report {

inline constexpr std::string_view kReportFormTitle = "Report a Bug";
inline constexpr std::string_view kReportPageId = "report";
inline constexpr size_t kPreviewCharacters = 2000;
inline constexpr uint64_t kAddedPictureLimit = 6;
inline constexpr std::string_view kAddedPicturePrefix = "screenshots/added-";
inline constexpr uint64_t kKeepDays = 180;
inline constexpr std::string_view kSendThread = "bug-report-send";

// "1023 B", "2 KB" (kibibytes rounded up), "1.0 MB".
std::string size_text(uint64_t bytes);
// The first 2000 characters of a text without control characters other
// than tab, line feed and carriage return; else "<size> of binary data".
std::string attachment_preview(std::string_view data);

class ReportFormDialog final : public services::dialogs::ManagerModel,
                               public std::enable_shared_from_this<ReportFormDialog> {
  public:
    ReportFormDialog(std::shared_ptr<lib_bug_report::ReportForm> form,
                     std::shared_ptr<services::dialogs::Dialogs> dialogs);

    const std::shared_ptr<lib_bug_report::ReportForm>& form() const { return form_; }

    std::string title() override;
    services::dialogs::ManagerPage page() override;
    void select(std::string_view id) override;
    void edited(std::string_view key, std::string_view value) override;
    void pressed(std::string_view id) override;
    void searched(std::string_view text) override;
    void set_listener(services::dialogs::ManagerListener listener) override;
    void closed() override;

    // Whether a Send is sealing the report now (Send is off meanwhile).
    bool sending() const;

  private:
    void send();
    void finish_send(
        std::expected<lib_bug_report::SealedReport, lib_bug_report::ReportError> outcome);

    const std::shared_ptr<lib_bug_report::ReportForm> form_;
    const std::shared_ptr<services::dialogs::Dialogs> dialogs_;
    // Guarded by the form's lock.
    bool sending_ = false;
};

// The answer of the Add Picture dialog: the chosen file read, checked and
// added as "screenshots/added-<n>.<ext>", then selected; an error box
// otherwise.
void add_picture(lib_bug_report::ReportForm& form, services::dialogs::Dialogs& dialogs,
                 const std::filesystem::path& path);

}  // namespace velloran_ui_app::bug_report
