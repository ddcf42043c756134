// What the project checks say of a V-carve before its job, held against
// the job itself: a setup refused by a critical issue fails to plan, and a
// setup the checks pass plans.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/part/base_part.hpp"
#include "vcarve_test_support.hpp"

namespace rid_uri::operation::vcarve::vcarve_validation_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using property::PropertyValue;
using testing::Carve;
using testing::flat_mill;
using testing::rectangle;
using testing::v_bit;

// The outline traced twice in one path, as drawings exported from some
// programs have it.
path::PathPtr traced_twice(double x0, double y0, double x1, double y1, const std::string& name) {
    const Point3D corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    path::SegmentList segments;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < 4; ++i) {
            segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
        }
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create(name, std::move(segments), true));
}

path::PathPtr open_stroke(const std::string& name) {
    path::SegmentList segments{path::PathSegment::line({50, 50, 0}, {80, 50, 0}),
                               path::PathSegment::line({80, 50, 0}, {80, 70, 0})};
    return std::make_shared<path::BasePath>(
        path::BasePath::create(name, std::move(segments), false));
}

tool::SharedTool ball_nose(double diameter) {
    return tool::BallEndmill::create(Uuid::new_v4(), "ball",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

void select(Carve& carve, const std::string& name) {
    carve.op->set_path_selector(selector::PathSelector{.name_include = name});
}

// The critical and warning issues the checks raise about the V-carve "Sign".
std::vector<std::string> findings(const Carve& carve, Severity severity) {
    std::vector<std::string> out;
    for (const ValidationIssue& issue :
         check::check_project(*carve.project, *carve.project->machine())) {
        if (issue.source == "Sign" && issue.severity == severity) {
            out.push_back(issue.message);
        }
    }
    return out;
}

const char* const kTooWideSelected =
    "Shape \"outline\" is too wide for V-carving: wider than the 6.00 mm the bit cuts at its "
    "deepest (3.00 mm)";

TEST(VCarveValidation, WhatTheChecksPassPlansAndWhatTheyRefuseFails) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Carve>()> make;
        std::vector<std::string> critical;
        std::vector<std::string> warnings = {};
        // A suggestion the first critical issue gives, when it must have one.
        std::string suggestion = {};
    };
    const std::vector<Case> cases = {
        {"a shape that fits the bit",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(10), -10.0); },
         {}},
        {"too wide, cut in layers",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(3), -10.0); },
         {}},
        {"too wide, each selected shape carved whole",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
             select(*c, "outline");
             return c;
         },
         {kTooWideSelected},
         {},
         "Turn on flat bottom, use a V-bit that cuts wider, or carve the shape without a path "
         "selector so that it is cut in layers"},
        {"too wide and selected, with a flat bottom",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
             select(*c, "outline");
             EXPECT_TRUE(c->op->set_property("flatBottom", PropertyValue::of_bool(true)));
             return c;
         },
         {}},
        {"too wide for a ball nose, which cuts no layers",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 10), ball_nose(4), -10.0); },
         {"Shape \"outline\" is too wide for V-carving: wider than the 4.00 mm the bit cuts at "
          "its deepest (10.00 mm)"},
         {},
         "Turn on flat bottom, or use a V-bit that cuts wider"},
        {"a hairline narrower than the tip the carve keeps clear of",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 0.15), v_bit(10), -10.0); },
         {"Shape \"outline\" is too narrow for V-carving: nowhere wider than the 0.20 mm the "
          "bit's tip needs"}},
        {"a strip narrower than a blunt tip",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 0.8), v_bit(10, 90, 1), -10.0); },
         {"Shape \"outline\" is too narrow for V-carving: nowhere wider than the 1.00 mm the "
          "bit's tip needs"}},
        {"a strip just wider than the tip",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 1.2), v_bit(10, 90, 1), -10.0); },
         {}},
        {"a flat end mill",
         [] { return std::make_unique<Carve>(rectangle(0, 0, 40, 10), flat_mill(6), -3.0); },
         {"V-carve requires a variable-width tool (V-bit)"}},
        {"layers under ridges as tall as the bit",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(3), -10.0);
             c->op->core().set_stepover(1.0);
             return c;
         },
         {"Sign: the stepover leaves ridges as tall as the bit, so no layer can go below them; "
          "use a smaller stepover"}},
        {"a depth of cut too fine for the levels' limit",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(10), -10.0);
             c->op->core().set_depth_of_cut(0.00001);
             return c;
         },
         {"Carving 10 mm deep at a depth of cut of 0.00001 mm would need 1000000 levels, more "
          "than the limit of 100000; raise the depthOfCut"}},
        {"an island repeating the edge",
         [] {
             return std::make_unique<Carve>(rectangle(0, 0, 40, 10, "logo"), v_bit(10), -10.0,
                                            std::vector{rectangle(0, 0, 40, 10, "logo again")});
         },
         {"The shape \"logo\" cannot be V-carved: its outlines enclose no area; separate or "
          "simplify its outlines"}},
        {"islands that cross",
         [] {
             return std::make_unique<Carve>(
                 rectangle(0, 0, 60, 20, "plate"), v_bit(10), -10.0,
                 std::vector{rectangle(10, 5, 25, 15, "a"), rectangle(20, 7, 35, 13, "b")});
         },
         {}},
        {"an outline traced twice in its path",
         [] {
             return std::make_unique<Carve>(traced_twice(0, 0, 40, 10, "logo"), v_bit(10), -10.0);
         },
         {}},
        {"a selector matching an open path",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(10), -10.0);
             part::PathMap map;
             const path::PathPtr stroke = open_stroke("stroke");
             map.emplace(stroke->id(), stroke);
             c->project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Lines", map));
             select(*c, "stroke");
             return c;
         },
         {"The path \"stroke\" is open: a V-carve carves only closed shapes"}},
        {"a selector matching nothing",
         [] {
             auto c = std::make_unique<Carve>(rectangle(0, 0, 40, 10), v_bit(10), -10.0);
             select(*c, "nothing");
             return c;
         },
         {},
         {"Sign's path selector matches no path: the operation carves nothing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Carve> carve = c.make();
        EXPECT_EQ(findings(*carve, Severity::Critical), c.critical);
        EXPECT_EQ(findings(*carve, Severity::Warning), c.warnings);
        if (!c.suggestion.empty()) {
            for (const ValidationIssue& issue :
                 check::check_project(*carve->project, *carve->project->machine())) {
                if (issue.source == "Sign" && issue.severity == Severity::Critical) {
                    EXPECT_EQ(issue.suggestion, c.suggestion);
                    break;
                }
            }
        }
        const auto planned = carve->op->plan();
        EXPECT_EQ(planned.has_value(), c.critical.empty())
            << (planned ? std::string("planned") : planned.error().message());
        // A second look after the job reads the medial axis it left behind
        // and says the same.
        EXPECT_EQ(findings(*carve, Severity::Critical), c.critical);
    }
}

// Every shape a selector matches is looked at, and the ones too wide are
// named together.
TEST(VCarveValidation, ShapesRefusedAlikeAreNamedInOneIssue) {
    Carve carve(rectangle(0, 0, 40, 10, "letter 1"), v_bit(3), -10.0);
    part::PathMap map;
    for (int i = 2; i <= 5; ++i) {
        const path::PathPtr p =
            rectangle(50.0 * i, 0, 50.0 * i + 40, 10, "letter " + std::to_string(i));
        map.emplace(p->id(), p);
    }
    const path::PathPtr narrow = rectangle(0, 50, 40, 53, "letter 6");
    map.emplace(narrow->id(), narrow);
    carve.project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "More", map));
    select(carve, "letter *");
    const std::vector<std::string> critical = findings(carve, Severity::Critical);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_TRUE(critical[0].starts_with("Shapes \"letter "));
    EXPECT_NE(critical[0].find("\" and 2 more are too wide for V-carving"), std::string::npos)
        << critical[0];
    EXPECT_EQ(critical[0].find("letter 6"), std::string::npos) << critical[0];
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::vcarve_validation_test
