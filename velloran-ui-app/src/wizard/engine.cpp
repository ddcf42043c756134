#include "velloran_ui_app/wizard/engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"

namespace velloran_ui_app::wizard::engine {

namespace dialogs = services::dialogs;

uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void WizardContext::set_text(std::string_view key, std::string_view text) {
    data.insert_or_assign(std::string(key), JsonValue(std::string(text)));
    last_modified = now_millis();
}

void WizardContext::set_number(std::string_view key, double value) {
    data.insert_or_assign(std::string(key), std::isfinite(value) ? JsonValue(value) : JsonValue());
    last_modified = now_millis();
}

void WizardContext::set_whole(std::string_view key, int32_t value) {
    data.insert_or_assign(std::string(key), JsonValue(static_cast<int64_t>(value)));
    last_modified = now_millis();
}

void WizardContext::remove(std::string_view key) {
    if (const auto found = data.find(key); found != data.end())
        data.erase(found);
    last_modified = now_millis();
}

WizardContext new_wizard_context(std::string_view wizard_type) {
    const uint64_t now = now_millis();
    return WizardContext{.session_id = lib_base::Uuid::new_v4().to_string(),
                         .wizard_type = std::string(wizard_type),
                         .data = {},
                         .current_step = 0,
                         .created_at = now,
                         .last_modified = now,
                         .version = 1};
}

StepCheck one_step_error(std::optional<std::string> field, std::string message) {
    return StepCheck{
        .errors = {StepError{.message = std::move(message), .field = std::move(field)}},
        .passed = false};
}

std::vector<StepError> shown_errors(std::span<const StepError> errors) {
    std::vector<StepError> shown;
    std::ranges::copy_if(errors, std::back_inserter(shown),
                         [](const StepError& error) { return !error.hidden; });
    return shown;
}

void WizardRefresh::operator()() const {
    if (auto engine = engine_.lock())
        engine->notify();
}

bool WizardStep::is_visible(const WizardContext&) const {
    return true;
}
StepCheck WizardStep::validate(FieldValues) const {
    return {};
}
void WizardStep::commit(const FieldValues&, WizardContext&) const {}
void WizardStep::on_enter(WizardContext, WizardRefresh) const {}
bool WizardStep::handle_edit(std::string_view, FieldValues&, WizardContext&,
                             const WizardRefresh&) const {
    return false;
}

WizardEngine::WizardEngine(WizardSpec spec)
    : title_(std::move(spec.title)),
      steps_(std::move(spec.steps)),
      sessions_folder_(std::move(spec.sessions_folder)),
      dialogs_(std::move(spec.dialogs)),
      finish_action_(std::move(spec.finish_action)),
      close_action_(std::move(spec.close_action)),
      library_executor_(std::move(spec.library_executor)),
      ui_executor_(std::move(spec.ui_executor)),
      context_(std::move(spec.context)) {}

std::shared_ptr<WizardEngine> WizardEngine::create(WizardSpec spec) {
    std::shared_ptr<WizardEngine> engine(new WizardEngine(std::move(spec)));
    std::optional<size_t> start;
    {
        std::lock_guard lock(engine->mutex_);
        const uint64_t saved = engine->context_.current_step;
        if (saved < engine->steps_.size())
            start = engine->visible_from(static_cast<size_t>(saved));
        if (!start)
            start = engine->visible_from(0);
    }
    if (start)
        engine->go_to(*start);
    return engine;
}

bool WizardEngine::visible(size_t index) const {
    return steps_[index]->is_visible(context_);
}

std::optional<size_t> WizardEngine::visible_from(size_t from) const {
    for (size_t i = from; i < steps_.size(); ++i)
        if (visible(i))
            return i;
    return std::nullopt;
}

std::string WizardEngine::title() {
    return title_;
}

dialogs::WizardPage WizardEngine::page() {
    std::lock_guard lock(mutex_);
    const size_t n = steps_.size();
    const size_t c = current_;
    size_t before = 0;
    for (size_t i = 0; i < std::min(c, n); ++i)
        before += visible(i) ? 1 : 0;
    // The steps after this one count as this page's answers leave them. A
    // later step those answers leave out may still come in with an answer
    // given later, so while one is left out the page names no total: a total
    // once shown never changes as the user ticks boxes and walks on.
    WizardContext answered = context_;
    if (c < n)
        steps_[c]->commit(values_, answered);
    const auto applies_later = [&](size_t i) { return steps_[i]->is_visible(answered); };
    size_t total = before + (c < n && visible(c) ? 1 : 0);
    bool later = false;
    bool known = true;
    for (size_t i = c + 1; i < n; ++i) {
        if (applies_later(i)) {
            ++total;
            later = true;
        } else {
            known = false;
        }
    }
    bool earlier = false;
    for (size_t i = std::min(c, n); i > 0 && !earlier; --i)
        earlier = visible(i - 1);
    dialogs::WizardPage page;
    // The last page knows its total.
    known = known || !later;
    page.step = known ? fmt::format("Step {} of {}", before + 1, total)
                      : fmt::format("Step {}", before + 1);
    page.next_text = later ? "Next" : "Finish";
    page.previous_enabled = earlier;
    if (c < n) {
        page.title = steps_[c]->title();
        page.fields = steps_[c]->fields(values_);
    }
    page.finished = closed_;
    return page;
}

void WizardEngine::edited(std::string_view key, std::string_view value) {
    const WizardRefresh refresh(weak_from_this());
    {
        std::lock_guard lock(mutex_);
        bool consumed = false;
        if (current_ < steps_.size())
            consumed = steps_[current_]->handle_edit(key, values_, context_, refresh);
        if (!consumed)
            values_.insert_or_assign(std::string(key), std::string(value));
    }
    notify();
}

void WizardEngine::pressed(std::string_view action) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_)
            return;
    }
    if (action == "next")
        next();
    else if (action == "previous")
        previous();
    else if (action == "save-exit")
        save_exit();
    else if (action == "cancel")
        cancel();
}

void WizardEngine::set_listener(std::function<void()> listener) {
    lib_bug_report::set_change_listener(listener_, std::move(listener));
}

void WizardEngine::closed() {
    lib_bug_report::clear_change_listener(listener_);
}

WizardContext WizardEngine::context() const {
    std::lock_guard lock(mutex_);
    return context_;
}

bool WizardEngine::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void WizardEngine::go_to(size_t index) {
    WizardContext copy;
    {
        std::lock_guard lock(mutex_);
        if (index >= steps_.size())
            return;
        values_ = steps_[index]->load_values(context_);
        current_ = index;
        context_.current_step = index;
        context_.last_modified = now_millis();
        copy = context_;
    }
    steps_[index]->on_enter(std::move(copy), WizardRefresh(weak_from_this()));
    notify();
}

void WizardEngine::leave() {
    std::lock_guard lock(mutex_);
    if (current_ < steps_.size())
        steps_[current_]->commit(values_, context_);
}

void WizardEngine::next() {
    size_t c = 0;
    FieldValues values;
    {
        std::lock_guard lock(mutex_);
        c = current_;
        values = values_;
    }
    if (c >= steps_.size())
        return;
    const StepCheck check = steps_[c]->validate(std::move(values));
    if (!check.passed) {
        std::vector<std::string> lines;
        for (const StepError& error : shown_errors(check.errors))
            lines.push_back(fmt::format("- {}", error.message));
        dialogs_->show_message("Validation Error", "Please correct the following:",
                               fmt::format("{}", fmt::join(lines, "\n")));
        return;
    }
    leave();
    std::optional<size_t> following;
    {
        std::lock_guard lock(mutex_);
        following = visible_from(c + 1);
    }
    if (following)
        go_to(*following);
    else
        finish();
}

void WizardEngine::finish() {
    WizardContext run;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        run = context_;
    }
    // The finish action waits for the server and the library replica, so it
    // runs off the GUI thread; presses stay ignored until its outcome is
    // back on the GUI thread.
    lib_ui_kit::Task task = [self = shared_from_this(), run = std::move(run)]() mutable {
        FinishResult result = self->finish_action_ ? self->finish_action_(run) : FinishResult{};
        lib_ui_kit::Task outcome = [self, run = std::move(run), result = std::move(result)] {
            self->finished(run, result);
        };
        if (self->ui_executor_)
            self->ui_executor_(std::move(outcome));
        else
            outcome();
    };
    if (library_executor_)
        library_executor_(std::move(task));
    else
        task();
}

void WizardEngine::finished(const WizardContext& run, const FinishResult& result) {
    {
        std::lock_guard lock(mutex_);
        finishing_ = false;
    }
    if (!result) {
        dialogs_->show_error(result.error());
        notify();
        return;
    }
    if (auto deleted = sessions::delete_wizard_session(sessions_folder_, run); !deleted)
        lib_base::log::warn(kLogTarget, "cannot delete the wizard session: {}", deleted.error());
    close();
}

void WizardEngine::previous() {
    leave();
    std::optional<size_t> target;
    {
        std::lock_guard lock(mutex_);
        const size_t n = steps_.size();
        const size_t c = current_;
        if (c == 0 || n == 0)
            return;
        for (size_t i = std::min(n - 1, c - 1); i >= 1 && !target; --i)
            if (visible(i))
                target = i;
        if (!target && visible(0))
            target = 0;
    }
    if (target)
        go_to(*target);
}

void WizardEngine::save_exit() {
    leave();
    const WizardContext run = context();
    if (auto written = sessions::write_wizard_session(sessions_folder_, run); !written) {
        lib_base::log::error(kLogTarget, "cannot save the wizard session: {}", written.error());
        dialogs_->show_error(fmt::format("Failed to save session: {}", written.error()));
        return;
    }
    close();
}

void WizardEngine::cancel() {
    bool empty = false;
    {
        std::lock_guard lock(mutex_);
        empty = context_.data.empty();
    }
    if (empty) {
        close();
        return;
    }
    dialogs_->ask_unsaved_changes(
        "Discard wizard progress?",
        "You can save your progress and return later, or discard all entered data.",
        [self = shared_from_this()](uint32_t answer) {
            if (answer == 0)
                self->save_exit();
            else if (answer == 1)
                self->close();
        });
}

void WizardEngine::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    if (close_action_)
        close_action_();
    notify();
}

}  // namespace velloran_ui_app::wizard::engine
