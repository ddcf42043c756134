#pragma once
// Project files on disk for the tests of autosave, the recovery journal, the
// sweeps and the store, and a real edit of a project as an undoable
// command. Used by the crash child program too, so without GoogleTest.

#include <unistd.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/session/project_session.hpp"

namespace velloran_server::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view tag = "server") {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("velloran-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::shared_ptr<rid_uri::project::Project> new_project(std::string name = "Sign") {
    return rid_uri::project::Project::create(std::move(name), "Oak",
                                             rid_uri::project::Vec3{300, 200, 12},
                                             rid_uri::project::Machine::create("Router"));
}

// A project saved to `path`, bound to it.
inline std::shared_ptr<rid_uri::project::Project> saved_project(const std::filesystem::path& path) {
    auto project = new_project();
    if (auto saved = rid_uri::project::save_project_file(project, path); !saved)
        throw std::runtime_error("cannot save " + path.string() + ": " + saved.error().to_string());
    return project;
}

// A closed 10 mm square of that id with its corner at (x, 0).
inline rid_uri::path::PathPtr square_path(const lib_base::Uuid& id, std::string name, double x) {
    const rid_uri::Point3D a{x, 0, 0}, b{x + 10, 0, 0}, c{x + 10, 10, 0}, d{x, 10, 0};
    return std::make_shared<rid_uri::path::BasePath>(
        id, std::move(name),
        rid_uri::path::SegmentList{
            rid_uri::path::PathSegment::line(a, b), rid_uri::path::PathSegment::line(b, c),
            rid_uri::path::PathSegment::line(c, d), rid_uri::path::PathSegment::line(d, a)},
        true);
}

// A part of squares side by side, one for each id, added to the project.
inline void add_square_part(rid_uri::project::Project& project,
                            const std::vector<lib_base::Uuid>& ids) {
    rid_uri::part::PathMap paths;
    for (size_t i = 0; i < ids.size(); ++i)
        paths.emplace(ids[i], square_path(ids[i], "P" + std::to_string(i), 12.0 * i));
    project.add_part(std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), "Squares",
                                                               std::move(paths)));
}

// The name of the part that edit `number` adds.
inline std::string edit_part_name(int number) {
    return "edit " + std::to_string(number);
}

// One edit of a project as a client's command makes it: a part of `paths`
// closed squares named "edit <number>", and the notes set to the same
// text. The whole edit or nothing of it is in any state a reader sees.
class AddPartEdit final : public core::session::UndoableCommand {
  public:
    AddPartEdit(int number, int paths) : number_(number), paths_(paths) {}

    std::string description() const override { return "Add part"; }

    std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        core::session::ProjectSession& session) override {
        const std::string name = edit_part_name(number_);
        rid_uri::part::PathMap paths;
        for (int i = 0; i < paths_; ++i) {
            const auto id = lib_base::Uuid::new_v4();
            paths.emplace(id, square_path(id, "P" + std::to_string(i), 12.0 * i));
        }
        part_ = std::make_shared<rid_uri::part::BasePart>(lib_base::Uuid::new_v4(), name,
                                                          std::move(paths));
        session.project()->add_part(part_);
        session.project()->set_notes(name);
        return changed(name);
    }

    std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        core::session::ProjectSession& session) override {
        session.project()->remove_part(*part_);
        session.project()->set_notes(std::nullopt);
        return changed(std::nullopt);
    }

  private:
    static std::vector<core::ProjectEvent> changed(const std::optional<std::string>& notes) {
        core::events::SetupChanged setup;
        setup.changes.emplace_back("notes", notes ? nlohmann::ordered_json(*notes) : nullptr);
        std::vector<core::ProjectEvent> out;
        out.emplace_back(std::move(setup));
        return out;
    }

    int number_;
    int paths_;
    std::shared_ptr<rid_uri::part::BasePart> part_;
};

// The numbers of the edits a project holds, read from its parts, in
// ascending order; and its notes.
struct EditsHeld {
    std::vector<int> numbers;
    std::optional<std::string> notes;
    // Parts whose path count differs from the edits' own.
    int incomplete = 0;
};

inline EditsHeld edits_held(const rid_uri::project::Project& project, int paths_per_edit) {
    EditsHeld held;
    for (const auto& part : project.parts()) {
        const std::string name = part->name();
        if (!name.starts_with("edit "))
            continue;
        held.numbers.push_back(std::stoi(name.substr(5)));
        if (static_cast<int>(part->paths().size()) != paths_per_edit)
            ++held.incomplete;
    }
    std::sort(held.numbers.begin(), held.numbers.end());
    held.notes = project.notes();
    return held;
}

}  // namespace velloran_server::testing
