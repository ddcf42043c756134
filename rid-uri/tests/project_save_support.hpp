#pragma once
// Projects and file states for the save driver's tests: a small project
// with one of each kind of row group, and a project file's whole content as
// text, table by table, for comparing states.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/drill/drill_operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "save_file_support.hpp"

namespace rid_uri::project::test_support {

inline std::shared_ptr<path::BasePath> square_path(const lib_base::Uuid& id, double x,
                                                   std::string name) {
    const Point3D a{x, 0, 0}, b{x + 10, 0, 0}, c{x + 10, 10, 0}, d{x, 10, 0};
    return std::make_shared<path::BasePath>(
        id, std::move(name),
        path::SegmentList{path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                          path::PathSegment::line(c, d), path::PathSegment::line(d, a)},
        true);
}

// A flat end mill with its tool number, as a project holds it.
inline tool::SharedTool flat_tool(const lib_base::Uuid& id, std::string name, double diameter = 6,
                                  int32_t number = 1) {
    auto tool =
        tool::FlatEndmill::create(id, std::move(name), tool::EndmillDims{diameter, 20, 50, 6, 2})
            .value();
    tool->set_tool_number(number);
    return tool;
}

// A preset that lacks nothing (unless `rpm` is none).
inline tool::SharedToolPreset full_preset(const lib_base::Uuid& id, std::string name,
                                          const tool::SharedTool& tool,
                                          std::optional<int32_t> rpm = 18000) {
    auto preset = tool::ToolPreset::create(id, std::move(name), tool->id(), tool, "Oak");
    tool::PresetFields fields = preset->fields();
    fields.h_feed_rate = 1200;
    fields.v_feed_rate = 300;
    fields.rpm = rpm;
    preset->set_fields(fields);
    // Complete as a load leaves it: the chip load from the feed.
    preset->reconcile_feed_with_chipload(2);
    return preset;
}

// Machine; tool 10 (copied from 11); preset 20 of tool 10; part 30 with
// paths 31 and 32 and group 33 (members 31, 32) holding group 34 (member
// 32); an operation group holding contour 41 (preset 20, islands 32 and 99,
// a path no part has) and drill 42.
struct SmallProject {
    std::shared_ptr<Project> project;
    tool::SharedTool tool = flat_tool(uuid(10), "Flat 6");
    tool::SharedToolPreset preset;
    std::shared_ptr<part::BasePart> part;
    std::shared_ptr<operation::OperationGroup> group = operation::OperationGroup::create("Group");
    std::shared_ptr<operation::ContourOperation> contour =
        operation::ContourOperation::create(uuid(41), "Outline");
    std::shared_ptr<operation::DrillOperation> drill =
        operation::DrillOperation::create(uuid(42), "Holes");

    // With `auto_generate` false the project never schedules a run, so no
    // generation thread is started by its edits.
    explicit SmallProject(Machine machine = Machine::create("Router"), bool auto_generate = true)
        : project(Project::create("Sign", "Oak", Vec3{300, 200, 18}, std::move(machine))) {
        if (!auto_generate)
            project->set_auto_generate_toolpaths(false);
        tool->add_origin_id(uuid(11));
        project->add_tool(tool);
        preset = full_preset(uuid(20), "Oak roughing", tool);
        project->add_tool_preset(preset);
        part::PathMap paths;
        paths.emplace(uuid(31), square_path(uuid(31), 0, "A"));
        paths.emplace(uuid(32), square_path(uuid(32), 20, "B"));
        part = std::make_shared<part::BasePart>(uuid(30), "Panel", std::move(paths));
        auto outer = std::make_shared<part::PathGroup>(uuid(33), "All");
        outer->add_member(uuid(31));
        outer->add_member(uuid(32));
        auto inner = std::make_shared<part::PathGroup>(uuid(34), "Right");
        inner->add_member(uuid(32));
        outer->add_child(inner);
        part->add_path_group(outer);
        project->add_part(part);
        contour->core().set_tool_preset_id(uuid(20));
        contour->core().set_island_ids({uuid(32), uuid(99)});
        EXPECT_TRUE(group->add_child(contour));
        EXPECT_TRUE(group->add_child(drill));
        EXPECT_TRUE(project->add_operation(group));
    }
};

// Every row of every table of the file (but SQLite's own and the migration
// history, which holds times), as text lines "table: values", in a fixed
// order.
inline std::vector<std::string> file_content(persistence::Database& db) {
    std::vector<std::string> tables;
    {
        auto stmt = db.prepare(
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                          "LIKE 'sqlite_%' AND name != 'flyway_schema_history' ORDER BY name")
                        .value();
        while (stmt.step().value()) {
            tables.push_back(std::get<std::string>(stmt.value_at(0).value()));
        }
    }
    std::vector<std::string> out;
    for (const std::string& table : tables) {
        auto stmt = db.prepare("SELECT * FROM \"" + table + "\"").value();
        std::vector<std::string> rows;
        while (stmt.step().value()) {
            std::string line = table + ":";
            for (int c = 0; c < stmt.column_count(); ++c) {
                const persistence::SqlValue value = stmt.value_at(c).value();
                line += (c > 0 ? "," : "") + SavedFile::value_text(value);
                if (const auto* blob = std::get_if<std::vector<uint8_t>>(&value)) {
                    line += ":" + std::string(blob->begin(), blob->end());
                }
            }
            rows.push_back(std::move(line));
        }
        std::sort(rows.begin(), rows.end());
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

inline std::vector<std::string> file_content(const std::filesystem::path& path) {
    // Read-write, so that closing it leaves no side files.
    auto db = persistence::Database::open(path).value();
    return file_content(db);
}

inline ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

}  // namespace rid_uri::project::test_support
