#include "velloran_qt/list_dialogs.hpp"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "dialogs/registry.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/pick_dialog.hpp"

namespace velloran_qt::list_dialogs {
namespace {

constexpr size_t kLastPosition = std::numeric_limits<int32_t>::max();

using PickRegistry = dialogs::DialogRegistry<widgets::PickDialog>;

class PickReceiver final : public bridge::ffi::PickEvents {
  public:
    PickReceiver(std::optional<std::string> preselected, std::shared_ptr<const PickSource> source,
                 uint64_t number, PickAnswer answer, std::function<void()> action)
        : preselected_(std::move(preselected)),
          source_(std::move(source)),
          number_(number),
          answer_(std::move(answer)),
          action_(std::move(action)) {}

    void filtered(std::string_view text) override {
        const std::vector<PickItem> items = (*source_)(text);
        lib_qt::post_ui_task([number = number_, rows = pick_rows(items),
                              position = pick_position(items, preselected_)]() mutable {
            apply_pick_items(number, std::move(rows), position);
        });
    }

    void answered(bool chosen, std::string_view row_id) override {
        std::optional<PickAnswer> answer;
        {
            std::lock_guard lock(mutex_);
            answer.swap(answer_);
        }
        lib_qt::post_ui_task([number = number_] { close_pick_dialog(number); });
        if (answer)
            (*answer)(chosen ? std::optional<std::string>(std::string(row_id)) : std::nullopt);
    }

    // After the close: what the action opens comes up over the window, not
    // under a closing dialog.
    void acted() override {
        if (action_)
            lib_qt::post_ui_task([action = std::move(action_)] { action(); });
        action_ = nullptr;
    }

  private:
    std::optional<std::string> preselected_;
    std::shared_ptr<const PickSource> source_;
    uint64_t number_;
    std::mutex mutex_;
    std::optional<PickAnswer> answer_;
    std::function<void()> action_;
};

}  // namespace

uint64_t next_dialog_number() {
    static std::atomic<uint64_t> counter{1};
    return counter.fetch_add(1);
}

int32_t pick_position(std::span<const PickItem> items,
                      const std::optional<std::string>& preselected) {
    if (preselected) {
        for (size_t i = 0; i < items.size() && i <= kLastPosition; ++i)
            if (items[i].id == *preselected)
                return static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == PickKind::Choice)
            return i <= kLastPosition ? static_cast<int32_t>(i) : -1;
    return -1;
}

std::vector<ListRow> pick_rows(std::span<const PickItem> items) {
    std::vector<ListRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        const bool choice = item.kind == PickKind::Choice;
        rows.push_back(
            {item.id, item.text,
             item.depth > kDeepestListLevel ? kDeepestListLevel : static_cast<uint32_t>(item.depth),
             static_cast<uint8_t>(item.kind == PickKind::Heading ? 1 : 0),
             static_cast<uint8_t>(choice ? 1 : 0), static_cast<uint8_t>(choice ? 1 : 0)});
    }
    return rows;
}

uint64_t run_pick_dialog(PickRequest request, PickAnswer answer) {
    const uint64_t number = next_dialog_number();
    auto source = std::make_shared<const PickSource>(std::move(request.source));
    std::string action_text;
    std::function<void()> action;
    if (request.action) {
        action_text = std::move(request.action->label);
        action = std::move(request.action->pressed);
    }
    auto receiver = std::make_unique<PickReceiver>(request.preselected, source, number,
                                                   std::move(answer), std::move(action));
    const std::vector<PickItem> items = (*source)(request.filter);
    const int32_t position = pick_position(items, request.preselected);
    auto dialog = widgets::new_pick_dialog(
        {std::move(request.title), std::move(request.prompt), std::move(request.filter_label),
         std::move(request.filters), std::move(request.filter), std::move(request.accept_text),
         std::move(action_text)},
        std::move(receiver));
    widgets::set_pick_items(*dialog, pick_rows(items), position);
    PickRegistry::on_this_thread().put(number, std::move(dialog));
    return number;
}

void apply_pick_items(uint64_t number, std::vector<ListRow> rows, int32_t position) {
    PickRegistry::on_this_thread().with(number, [&](widgets::PickDialog& dialog) {
        widgets::set_pick_items(dialog, rows, position);
    });
}

void close_pick_dialog(uint64_t number) {
    PickRegistry::on_this_thread().remove(number);
}

}  // namespace velloran_qt::list_dialogs
