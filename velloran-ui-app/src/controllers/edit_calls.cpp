/*
 * Builds deferred edits: every function here moves or copies its arguments into a callable and
 * returns it, and nothing is written until that callable is run with a session. One group goes
 * through direct, which asks the session's guard first and then makes a rest write scoped to the
 * session's replica. The other group forwards to a method of the session and does neither step
 * here. A failure comes back as the call's result, so the caller that runs the edit has to look at
 * it.
 */
#include "velloran_ui_app/controllers/edit_calls.hpp"

#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/setup.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::controllers::operations {

namespace rest = velloran_client::rest;

namespace {

// The guard under the call name, then one write whose scope waits on the
// tab's replica for the acknowledged revision.
template <typename Write>
EditCall direct(std::string_view call_name, Write write) {
    // The name is kept as a view, not a copy, so it must outlive the returned call. The callers
    // below pass string literals, which last for the whole program; a view of a temporary string
    // would dangle by the time the edit runs.
    return [call_name, write = std::move(write)](
               const std::shared_ptr<SessionHandle>& session) mutable -> ClientResult<void> {
        // A refused guard ends the call with the guard's own error, before the scope is built or
        // the write is made.
        if (auto ok = session->begin_call(call_name); !ok)
            return ok;
        // The scope is made on each run from the session handed in, so the edit is not tied to the
        // session that was current when it was built.
        auto done = write(rest::ProjectScope::of(session->core().replica));
        // The write's result type may differ from the void result returned here, so the error is
        // moved over by hand and a value on success is dropped.
        if (!done)
            return std::unexpected(std::move(done.error()));
        return {};
    };
}

}  // namespace

EditCall set_project_entry_strategy(records::EntryStrategyDto strategy) {
    // The closure is not mutable, so the captured strategy is passed on as const and stays whole
    // if the edit is run more than once. The other closures handed to direct work the same way.
    return direct("set_project_entry_strategy",
                  [strategy = std::move(strategy)](const auto& scope) {
                      return rest::set_project_entry_strategy(scope, strategy);
                  });
}

EditCall set_two_sided(records::JsonValue two_sided) {
    return direct("set_two_sided", [two_sided = std::move(two_sided)](const auto& scope) {
        return rest::set_two_sided(scope, two_sided);
    });
}

// An empty optional is not filtered out: it is captured and handed to the rest call as it is, so
// "no value" is an edit of its own and not a skipped one. The same holds for the back offset, the
// material and the notes.
EditCall set_work_offset(std::optional<std::string> work_offset) {
    return direct("set_work_offset", [work_offset = std::move(work_offset)](const auto& scope) {
        return rest::set_work_offset(scope, work_offset);
    });
}

EditCall set_back_work_offset(std::optional<std::string> back_work_offset) {
    return direct("set_back_work_offset",
                  [back_work_offset = std::move(back_work_offset)](const auto& scope) {
                      return rest::set_back_work_offset(scope, back_work_offset);
                  });
}

EditCall set_material(std::optional<std::string> material) {
    return direct("set_material", [material = std::move(material)](const auto& scope) {
        return rest::set_material(scope, material);
    });
}

EditCall set_notes(std::optional<std::string> notes) {
    return direct("set_notes", [notes = std::move(notes)](const auto& scope) {
        return rest::set_notes(scope, notes);
    });
}

EditCall set_xy_zero(double x, double y) {
    // Plain numbers are captured by copy, with no range or finiteness check at this level.
    return direct("set_xy_zero",
                  [x, y](const auto& scope) { return rest::set_xy_zero(scope, x, y); });
}

EditCall set_clearance(double clearance) {
    return direct("set_clearance",
                  [clearance](const auto& scope) { return rest::set_clearance(scope, clearance); });
}

EditCall set_stock(double x, double y, double z) {
    return direct("set_stock", [x, y, z](const auto& scope) {
        // The three numbers become one vector in x, y, z order, so set_stock(100, 50, 20) sends x
        // 100, y 50 and z 20 in a single write.
        return rest::set_stock(scope, records::Vec3{x, y, z});
    });
}

EditCall set_safe_z(double safe_z) {
    return direct("set_safe_z",
                  [safe_z](const auto& scope) { return rest::set_safe_z(scope, safe_z); });
}

EditCall set_optimization(records::OptimizationConfigDto optimization) {
    return direct("set_optimization", [optimization = std::move(optimization)](const auto& scope) {
        return rest::set_optimization(scope, optimization);
    });
}

EditCall set_skim_lifts(bool skim_lifts) {
    return direct("set_skim_lifts", [skim_lifts](const auto& scope) {
        return rest::set_skim_lifts(scope, skim_lifts);
    });
}

// The index is the modifier's position as the caller knew it when the edit was built. It is not
// looked up again at run time, so the list must not have shifted in between.
EditCall remove_part_modifier(std::string part_id, size_t index) {
    return direct("remove_part_modifier", [part_id = std::move(part_id), index](const auto& scope) {
        return rest::remove_part_modifier(scope, part_id, index);
    });
}

EditCall set_group_properties(std::string group_id, records::JsonValue properties) {
    return direct("set_group_properties", [group_id = std::move(group_id),
                                           properties = std::move(properties)](const auto& scope) {
        return rest::set_group_properties(scope, group_id, properties);
    });
}

EditCall rename_operation(std::string operation_id, std::string name) {
    return direct("rename_operation", [operation_id = std::move(operation_id),
                                       name = std::move(name)](const auto& scope) {
        return rest::rename_operation(scope, operation_id, name);
    });
}

EditCall set_operation_entry_strategy(std::string operation_id,
                                      std::optional<records::EntryStrategyDto> strategy) {
    // Without a strategy the write is still made, with the empty optional passed through next to
    // the operation id.
    return direct("set_operation_entry_strategy",
                  [operation_id = std::move(operation_id),
                   strategy = std::move(strategy)](const auto& scope) {
                      return rest::set_operation_entry_strategy(scope, operation_id, strategy);
                  });
}

// The whole list travels in one rest call, unlike set_path_modifiers below, which makes one
// session call for each path.
EditCall set_operations_properties(std::vector<rest::OperationProperties> operations) {
    return direct("set_operations_properties",
                  [operations = std::move(operations)](const auto& scope) {
                      return rest::set_operations_properties(scope, operations);
                  });
}

EditCall set_operation_properties(std::string operation_id, records::JsonValue properties) {
    return direct("set_operation_properties",
                  [operation_id = std::move(operation_id),
                   properties = std::move(properties)](const auto& scope) {
                      return rest::set_operation_properties(scope, operation_id, properties);
                  });
}

EditCall set_operation_selector(std::string operation_id, records::PathSelectorDto selector) {
    return direct("set_operation_selector", [operation_id = std::move(operation_id),
                                             selector = std::move(selector)](const auto& scope) {
        return rest::set_operation_selector(scope, operation_id, selector);
    });
}

// From here on the edits use the session's own methods instead of direct, so they pass no call
// name and build no scope themselves.
EditCall set_keep_outs(std::vector<records::KeepOutDto> keep_outs) {
    return [keep_outs = std::move(keep_outs)](const std::shared_ptr<SessionHandle>& session) {
        return session->set_keep_outs(keep_outs);
    };
}

EditCall set_machine(std::string machine_id) {
    return [machine_id = std::move(machine_id)](const std::shared_ptr<SessionHandle>& session) {
        return session->set_machine(machine_id);
    };
}

EditCall rename_project(std::string name) {
    return [name = std::move(name)](const std::shared_ptr<SessionHandle>& session) {
        return session->rename(name);
    };
}

// Gives every listed path the same modifiers, one session call after the other in list order.
EditCall set_path_modifiers(std::string part_id, std::vector<std::string> path_ids,
                            std::vector<records::PathModifierDto> modifiers) {
    return [part_id = std::move(part_id), path_ids = std::move(path_ids),
            modifiers = std::move(modifiers)](
               const std::shared_ptr<SessionHandle>& session) -> ClientResult<void> {
        // The first failure ends the loop and becomes the result. With paths a, b and c and a
        // failure on b, the call for a has already been made and c is never tried; nothing here
        // takes a back.
        for (const std::string& path_id : path_ids)
            if (auto done = session->set_path_modifiers(part_id, path_id, modifiers); !done)
                return done;
        // Reached when every call succeeded, and also for an empty list, which counts as success
        // without any call.
        return {};
    };
}

EditCall update_part_modifiers(std::string part_id,
                               std::vector<std::pair<size_t, records::PartModifierDto>> layers) {
    return [part_id = std::move(part_id), layers = std::move(layers)](
               const std::shared_ptr<SessionHandle>& session) -> ClientResult<void> {
        // Each pair ties a layer to its own index, so the indices may have gaps and come in any
        // order. They are applied as listed and, as above, the first failure stops the rest.
        for (const auto& [index, layer] : layers)
            if (auto done = session->update_part_modifier(part_id, index, layer); !done)
                return done;
        return {};
    };
}

EditCall set_operation_enabled(std::string operation_id, bool enabled) {
    return [operation_id = std::move(operation_id),
            enabled](const std::shared_ptr<SessionHandle>& session) {
        return session->set_operation_enabled(operation_id, enabled);
    };
}

EditCall set_operation_tabs(std::string operation_id, records::TabsSpecDto tabs) {
    return [operation_id = std::move(operation_id),
            tabs = std::move(tabs)](const std::shared_ptr<SessionHandle>& session) {
        return session->set_operation_tabs(operation_id, tabs);
    };
}

}  // namespace velloran_ui_app::controllers::operations
