// A project's budget for its surface meshes: each distinct mesh counted
// once while something holds it, a mesh that does not fit refused naming
// the budget before it is made, and the process's peak allocation while
// a dense STEP face is attached, attached again and refused, and while
// its saved project is opened, within the budget. Peak allocation is
// counted by the sanitizer's allocator hooks, or read as the process's
// peak resident size where the tests run without them.
//
// `make stress` (VELLORAN_FULL_SIZE set) runs the same at the full project
// budget with a face of millions of triangles (minutes under the
// sanitizers).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "allocation_meter.hpp"
#include "lib_base/uuid.hpp"
#include "lib_mesh/heightfield.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/operation/surface/mesh_budget.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_operation.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "temp_dir.hpp"

namespace rid_uri::operation::surface_mesh_budget_test {
namespace {

using lib_base::Uuid;

using lib_base::test::Allocation;

Allocation measure(const std::function<void()>& work) {
    EXPECT_TRUE(lib_base::test::allocation_hooks_installed());
    return lib_base::test::measure_allocation(work);
}

// One bicubic B-spline face over `size` mm square with a bump in its
// middle, as one solid: the finer the chord, the more triangles, about
// 1/chord of them.
std::vector<uint8_t> bump_face(double size, double height) {
    std::string body;
    int next = 1;
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        std::string row;
        for (int j = 0; j < 4; ++j) {
            const bool inner = (i == 1 || i == 2) && (j == 1 || j == 2);
            body += fmt::format("#{}=CARTESIAN_POINT('',({:.4f},{:.4f},{:.4f}));\n", next,
                                size * i / 3, size * j / 3, inner ? height : 0.0);
            row += fmt::format("{}#{}", j ? "," : "", next++);
        }
        rows += fmt::format("{}({})", i ? "," : "", row);
    }
    const int surface = next++;
    body += fmt::format(
        "#{}=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,({}),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),"
        "(0.,1.),(0.,1.),.UNSPECIFIED.);\n",
        surface, rows);
    body += fmt::format("#{}=ADVANCED_FACE('',(),#{},.T.);\n", next, surface);
    body += fmt::format("#{}=CLOSED_SHELL('',(#{}));\n", next + 1, next);
    body += fmt::format("#{}=MANIFOLD_SOLID_BREP('',#{});\n", next + 2, next + 1);
    const std::string text = "ISO-10303-21;\nHEADER;\nFILE_NAME('bump');\nENDSEC;\nDATA;\n" + body +
                             "ENDSEC;\nEND-ISO-10303-21;\n";
    return {text.begin(), text.end()};
}

SurfaceSource step_source(const std::vector<uint8_t>& bytes, double chord) {
    return SurfaceSource::create(SurfaceFormat::Step, bytes, chord).value();
}

TEST(SurfaceMeshBudget, CountsEachMeshOnceWhileSomethingHoldsIt) {
    const std::vector<lib_mesh::Triangle> two = {{{{0, 0, 0}, {4, 0, 0}, {0, 4, 1}}},
                                                 {{{4, 0, 0}, {4, 4, 1}, {0, 4, 1}}}};
    SurfaceMeshBudget budget(1 << 20);
    auto mesh = std::make_shared<const lib_mesh::Heightfield>(two);
    auto other = std::make_shared<const lib_mesh::Heightfield>(two);
    const uint64_t bytes = mesh->bytes();
    EXPECT_GE(bytes, 2 * sizeof(lib_mesh::Triangle));
    EXPECT_EQ(bytes, lib_mesh::Heightfield::bytes_for(two).kept);
    budget.keep(mesh);
    budget.keep(mesh);
    EXPECT_EQ(budget.held_bytes(), bytes);
    budget.keep(other);
    EXPECT_EQ(budget.held_bytes(), 2 * bytes);
    EXPECT_TRUE(budget.holds(*mesh));
    mesh.reset();
    EXPECT_EQ(budget.held_bytes(), bytes);
    EXPECT_EQ(budget.room(), (1 << 20) - bytes);
}

// Three operations given one dense face share its mesh; attaching it again
// takes nothing; a finer chord whose face does not fit beside it is refused
// before its triangles are made, naming the budget, and leaves the
// operation's surface as it was. The peak allocation of the whole stays
// within the budget, and so does opening the saved project.
void attach_and_reopen(uint64_t limit, double chord, double finer) {
    const std::vector<uint8_t> bytes = bump_face(100.0, 40.0);
    auto project =
        project::Project::create("Bump", "Oak", {100, 100, 50}, project::Machine::create("Router"));
    project->surface_meshes().set_limit(limit);
    std::vector<std::shared_ptr<SurfaceFinishOperation>> ops;
    for (int i = 0; i < 4; ++i) {
        ops.push_back(SurfaceFinishOperation::create(Uuid::new_v4(), fmt::format("Finish {}", i)));
        ASSERT_TRUE(project->add_operation(ops.back()));
    }
    CamResult<bool> refused = false;
    const Allocation attached = measure([&] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(attach_surface_source(*ops[i], step_source(bytes, chord),
                                            project->surface_meshes()),
                      true);
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(attach_surface_source(*ops[i], step_source(bytes, chord),
                                            project->surface_meshes()),
                      true);
        }
        refused =
            attach_surface_source(*ops[3], step_source(bytes, finer), project->surface_meshes());
    });
    auto mesh = ops[0]->surface_record().snapshot().surface;
    ASSERT_NE(mesh, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ops[i]->surface_record().snapshot().surface, mesh);
    }
    const uint64_t held = project->surface_meshes().held_bytes();
    EXPECT_EQ(held, mesh->bytes());
    EXPECT_GT(mesh->triangles().size(), 20'000U);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), CamError::Kind::InvalidState);
    const std::string message = refused.error().message();
    EXPECT_TRUE(message.starts_with(fmt::format(
        "the surface's mesh would take more than {} beside the {} the project's surface meshes "
        "already take (its operations' and its undo steps'), more than the project's budget of {} "
        "for surface meshes; use a larger chord",
        mebibytes(limit - held), mebibytes(held), mebibytes(limit))))
        << message;
    // The face is entity #18, on line 5 + 18.
    EXPECT_NE(message.find("(line 23: face #18 needs "), std::string::npos) << message;
    EXPECT_EQ(ops[3]->surface_record().snapshot().surface, nullptr);
    EXPECT_EQ(project->surface_meshes().held_bytes(), held);
    EXPECT_LE(attached.peak, limit) << attached.peak << " bytes at the peak";
    EXPECT_LE(attached.held, static_cast<int64_t>(limit));

    // Opened, a project has the full budget: the refused source is not
    // saved, so that the file holds what the project held.
    ops[3]->set_source(std::shared_ptr<const SurfaceSource>());
    test_support::TempDir dir("mesh-budget");
    ASSERT_TRUE(project::save_project_file(project, dir.file("bump.vlrn")));
    // Nothing left holds the mesh: the file is meshed again.
    mesh.reset();
    ops.clear();
    project.reset();
    std::shared_ptr<project::Project> reopened;
    const Allocation opened = measure([&] {
        auto loaded = loader::open_project_file(dir.file("bump.vlrn"));
        ASSERT_TRUE(loaded) << loaded.error().message();
        reopened = *loaded;
    });
    // The three operations share one mesh again.
    EXPECT_EQ(reopened->surface_meshes().held_bytes(), held);
    EXPECT_LE(opened.peak, limit) << opened.peak << " bytes at the peak";
}

TEST(SurfaceMeshBudget, ADenseFaceAttachedThreeTimesAndAgainStaysWithinIt) {
    attach_and_reopen(uint64_t{12} << 20, 0.02, 0.005);
    if (std::getenv("VELLORAN_FULL_SIZE") == nullptr) {
        return;
    }
    // Millions of triangles at the full project budget.
    attach_and_reopen(kMaxProjectMeshBytes, 0.00015, 0.00003);
}

}  // namespace
}  // namespace rid_uri::operation::surface_mesh_budget_test
