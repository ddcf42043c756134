/*
 * Carries a dialog's result back to the one callback waiting for it, and prepares filters and a
 * start folder for file dialogs. A PendingAnswer is created around one kind of callback, and that
 * kind decides which of choice, path and text will reach it. Each of these first takes the
 * callback out, so it can be called once at most.
 */
#include <filesystem>
#include <system_error>
#include <utility>

#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::dialogs {

std::unique_ptr<PendingAnswer> PendingAnswer::for_text(TextCallback callback) {
    return std::unique_ptr<PendingAnswer>(new PendingAnswer(Slot(std::move(callback))));
}
std::unique_ptr<PendingAnswer> PendingAnswer::for_decision(DecisionCallback callback) {
    return std::unique_ptr<PendingAnswer>(new PendingAnswer(Slot(std::move(callback))));
}
std::unique_ptr<PendingAnswer> PendingAnswer::for_path(PathCallback callback) {
    return std::unique_ptr<PendingAnswer>(new PendingAnswer(Slot(std::move(callback))));
}
std::unique_ptr<PendingAnswer> PendingAnswer::for_choice(ChoiceCallback callback) {
    return std::unique_ptr<PendingAnswer>(new PendingAnswer(Slot(std::move(callback))));
}

// The exchange happens under the mutex, so of two racing answers only one gets the callback. The
// lock is gone by the time the callback runs, which leaves it free to use this object again.
PendingAnswer::Slot PendingAnswer::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(slot_, Slot{});
}

void PendingAnswer::choice(int index) {
    Slot slot = take();
    // For a decision, 0 is Save, 1 is Discard and any other index, negative ones included, is
    // Cancel. A plain choice passes 2 on as 2 and turns -1 into no answer.
    if (auto* decision = std::get_if<DecisionCallback>(&slot)) {
        const SaveDecision answer = index == 0   ? SaveDecision::Save
                                    : index == 1 ? SaveDecision::Discard
                                                 : SaveDecision::Cancel;
        (*decision)(answer);
    } else if (auto* chosen = std::get_if<ChoiceCallback>(&slot)) {
        (*chosen)(index < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(index)));
    }
}

void PendingAnswer::path(std::string_view path) {
    Slot slot = take();
    auto* callback = std::get_if<PathCallback>(&slot);
    // The slot is already emptied here, so an answer of the wrong kind uses up the callback
    // without calling it.
    if (callback == nullptr)
        return;
    if (path.empty()) {
        (*callback)(std::nullopt);
        return;
    }
    // Through char8_t the path is read as UTF-8 on every platform; a plain char string would be
    // read in the local code page on Windows.
    const std::u8string utf8(path.begin(), path.end());
    (*callback)(std::filesystem::path(utf8));
}

// Accepted empty text arrives as an empty string, which the callback can tell from the nullopt of
// a refusal.
void PendingAnswer::text(bool accepted, std::string_view text) {
    Slot slot = take();
    auto* callback = std::get_if<TextCallback>(&slot);
    if (callback == nullptr)
        return;
    (*callback)(accepted ? std::optional<std::string>(std::string(text)) : std::nullopt);
}

// The name "Images" with the patterns *.png and *.jpg becomes "Images (*.png *.jpg)".
std::vector<std::string> qt_filter_strings(std::span<const FileFilter> filters) {
    std::vector<std::string> strings;
    strings.reserve(filters.size());
    for (const auto& filter : filters) {
        std::string_view label = filter.name;
        // A name that already shows its patterns ("Project (*.vlrn)") would
        // show them twice; one whose last " (" closes the name keeps it all.
        if (label.ends_with(')')) {
            // Searching from the end removes only the last group: "Data (old) (*.csv)" leaves
            // "Data (old)".
            const size_t open = label.rfind(" (");
            if (open != std::string_view::npos)
                label = label.substr(0, open);
        }
        std::string joined;
        for (const auto& pattern : filter.patterns) {
            if (!joined.empty())
                joined += ' ';
            joined += pattern;
        }
        strings.push_back(std::string(label) + " (" + joined + ")");
    }
    return strings;
}

// Gives an empty string when no folder is remembered or the path is no longer a directory. The
// status is that of the path itself, so a symbolic link to a directory gives an empty string too.
std::string start_folder(const LastFileFolder& last) {
    std::string folder = last.get();
    if (folder.empty())
        return {};
    std::error_code error;
    const auto status = std::filesystem::symlink_status(
        std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
    if (error || status.type() != std::filesystem::file_type::directory)
        return {};
    return folder;
}

}  // namespace velloran_qt::dialogs
