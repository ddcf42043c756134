#pragma once
// The window's handle of the report outbox, copied into the report form,
// the outbox dialog, the gathering and every courier pass.

#include <filesystem>
#include <functional>
#include <string>

namespace lib_bug_report {

// Hands a one-shot task to another thread (the GUI thread for the UI
// executor) and returns at once.
using Executor = std::function<void(std::move_only_function<void()>)>;

struct ReportOutbox {
    // Where offered crash reports are set aside (below it, in "crashes").
    std::filesystem::path crash_folder;
    // Where the reports' sealed files and entries are.
    std::filesystem::path folder;
    // The intake base URL, without a trailing "/".
    std::string base_url;
    Executor executor;
};

}  // namespace lib_bug_report
