/*
 * Gives the canvas one interface for reading a project's parts, paths and operations and for
 * changing them. BindingEdits answers reads directly from the bound session, while its writes go
 * through run_edit, which posts them to the session's task thread if there is one. A write can
 * therefore still be waiting when its method returns, and a read right after it may show the old
 * state. A failed write reaches the log, not the caller.
 */
#include "velloran_ui_app/canvas/edits.hpp"

#include <functional>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_ui_app/canvas/model.hpp"

namespace velloran_ui_app::canvas::model {

namespace {

using velloran_client::ClientError;
using velloran_client::rest::ClientResult;

using SessionWrite = std::move_only_function<ClientResult<void>(SessionHandle&)>;

// Runs the write on the session's task thread, or here without one; a
// failure is one warning and nothing else.
void run_edit(const std::shared_ptr<SessionHandle>& session, std::string_view label,
              SessionWrite write) {
    // The task may run after run_edit has returned, so it holds the session by shared pointer and
    // owns a copy of the label. The lambda is mutable because write has a non-const call operator.
    lib_ui_kit::Task task = [session, label = std::string(label),
                             write = std::move(write)]() mutable {
        if (auto done = write(*session); !done) {
            lib_base::log::warn(kModelTarget, "cannot {}: {}", label,
                                velloran_client::fmt_client_error(done.error()));
        }
    };
    if (const auto& thread = session->task_thread()) {
        lib_ui_kit::post_task(*thread, std::move(task));
        return;
    }
    task();
}

// The methods are const although they change the project: the change happens in the session, not
// in this object, so the editor can be shared through a pointer to const.
class BindingEdits final : public CanvasEdits {
  public:
    explicit BindingEdits(CanvasBinding binding) : binding_(std::move(binding)) {}

    std::vector<records::PartStateDto> parts() const override {
        return binding_.session->parts->items();
    }
    std::optional<std::vector<records::PathSegmentDto>> path_segments(
        std::string_view path_id) const override {
        return binding_.session->cached_path_segments(path_id);
    }
    std::vector<records::OperationDto> operations() const override {
        return binding_.session->operations->items();
    }
    bool is_shown(std::string_view id) const override {
        // Visibility is kept as a set of hidden ids, so an id that is not in the set, even an
        // unknown one, counts as shown.
        return !binding_.hidden_ids->get().contains(std::string(id));
    }

    void move_part_new_layer(std::string_view part_id,
                             const records::PartModifierDto& modifier) const override {
        // The id arrives as a view that may be gone when the write runs, so the lambda takes a
        // string of its own and the modifier by value. The other writes capture their arguments in
        // the same way.
        run_edit(binding_.session, "move the part",
                 [id = std::string(part_id), modifier](SessionHandle& s) {
                     return s.push_part_modifier(id, modifier);
                 });
    }
    void move_part_edit_layer(std::string_view part_id, size_t index,
                              const records::PartModifierDto& modifier) const override {
        run_edit(binding_.session, "move the part",
                 [id = std::string(part_id), index, modifier](SessionHandle& s) {
                     return s.update_part_modifier(id, index, modifier);
                 });
    }
    void set_entry_point(std::string_view operation_id, const records::Vec3& point) const override {
        run_edit(binding_.session, "set the entry point",
                 [id = std::string(operation_id), point](SessionHandle& s) {
                     return s.set_operation_entry_point(id, point);
                 });
    }
    void set_operation_paths(std::string_view operation_id,
                             const OperationTarget& target) const override {
        run_edit(binding_.session, "set the operation's paths",
                 [id = std::string(operation_id), target](SessionHandle& s) {
                     return s.set_operation_target(id, target);
                 });
    }
    void set_dogbone_corners(std::string_view part_id, std::string_view path_id,
                             const std::vector<records::PathModifierDto>& stack) const override {
        run_edit(binding_.session, "set the dogbone corners",
                 [part = std::string(part_id), path = std::string(path_id),
                  stack](SessionHandle& s) { return s.set_path_modifiers(part, path, stack); });
    }
    void place_tabs(std::string_view operation_id,
                    const records::TabsSpecDto& tabs) const override {
        run_edit(binding_.session, "place the tabs",
                 [id = std::string(operation_id), tabs](SessionHandle& s) {
                     return s.set_operation_tabs(id, tabs);
                 });
    }

  private:
    CanvasBinding binding_;
};

}  // namespace

// The edits object copies the binding, so it does not depend on the caller's staying alive.
// Selection and pick cell come from that same binding, which keeps all three parts of the context
// on one canvas.
CanvasEditContext new_canvas_editor(const CanvasBinding& binding) {
    return CanvasEditContext{std::make_shared<const BindingEdits>(binding), binding.selection,
                             binding.state->pick_cell};
}

}  // namespace velloran_ui_app::canvas::model
