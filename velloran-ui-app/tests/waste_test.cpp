// The waste areas the "Mark Waste" form's answer writes: the area it
// describes, and the project's list with that area merged in or with some
// paths' areas taken out.

#include "velloran_ui_app/controllers/waste.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velloran_ui_app::waste_test {
namespace {

using namespace controllers::waste;
using records::WasteAreaDto;
using Ids = std::vector<std::string>;

// The values are taken as stored, so callers pass a negative depth and the side in capitals.
WasteAreaDto area(Ids paths, double end_depth, std::string side) {
    return WasteAreaDto{.path_ids = std::move(paths), .end_depth = end_depth, .side = side};
}

TEST(WasteAreaFromAnswer, TheDepthIsStoredBelowTheTopAndOnlyOnePathHasAnOutside) {
    struct Case {
        std::string depth;
        std::string side;
        Ids paths;
        std::optional<WasteAreaDto> expected;
    };
    // A depth of 6 is stored as -6. Outside holds for a single path only: with three it becomes
    // INSIDE, as does an unknown side, and the paths keep their order. Zero, negative, non-numeric
    // and infinite depths give no area; nor does 1e400, which is beyond the range of a double, or
    // an empty path list.
    const std::vector<Case> cases{
        {"6", "Outside", {"p1"}, area({"p1"}, -6, "OUTSIDE")},
        {" 2.5\t", "Inside", {"p1"}, area({"p1"}, -2.5, "INSIDE")},
        {"6", "Sideways", {"p1"}, area({"p1"}, -6, "INSIDE")},
        {"6", "Outside", {"p3", "p1", "p2"}, area({"p3", "p1", "p2"}, -6, "INSIDE")},
        {"0", "Inside", {"p1"}, std::nullopt},
        {"-3", "Inside", {"p1"}, std::nullopt},
        {"deep", "Inside", {"p1"}, std::nullopt},
        {"", "Inside", {"p1"}, std::nullopt},
        {"inf", "Inside", {"p1"}, std::nullopt},
        {"1e400", "Inside", {"p1"}, std::nullopt},
        {"6", "Inside", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const WasteValues values{{std::string(kDepthKey), c.depth},
                                 {std::string(kSideKey), c.side}};
        EXPECT_EQ(waste_area_from_answer(values, c.paths), c.expected)
            << "'" << c.depth << "' " << c.side << " over " << c.paths.size();
    }
    // Here the depth key is absent altogether, unlike the case above whose depth is an empty text.
    EXPECT_EQ(waste_area_from_answer({}, Ids{"p1"}), std::nullopt) << "no depth at all";
}

TEST(WasteAreaLists, MarkingReplacesEveryAreaSharingAPathAndUnmarkingDropsWholeAreas) {
    const std::vector<WasteAreaDto> areas{area({"a", "b"}, -3, "INSIDE"),
                                          area({"c"}, -4, "OUTSIDE"), area({"d"}, -5, "INSIDE")};

    // Marking b replaces the area of a and b as a whole, the new area last.
    EXPECT_EQ(waste_areas_with(areas, area({"b"}, -6, "OUTSIDE")),
              (std::vector<WasteAreaDto>{area({"c"}, -4, "OUTSIDE"), area({"d"}, -5, "INSIDE"),
                                         area({"b"}, -6, "OUTSIDE")}));
    // With nothing to replace, the new area is simply the whole list.
    EXPECT_EQ(waste_areas_with({}, area({"x"}, -1, "INSIDE")),
              (std::vector<WasteAreaDto>{area({"x"}, -1, "INSIDE")}));

    // Naming a alone drops the area shared by a and b, so b is no longer waste either.
    EXPECT_EQ(waste_areas_without(areas, Ids{"a", "d"}),
              (std::vector<WasteAreaDto>{area({"c"}, -4, "OUTSIDE")}));
    EXPECT_EQ(waste_areas_without(areas, Ids{"z"}), areas) << "a path of no area keeps the list";
    EXPECT_EQ(waste_areas_without(areas, Ids{}), areas);
}

// The thickness is stock.z, written without needless decimals: 18 gives "18" and 12.7 gives
// "12.7". The expected keys are spelled out, so renaming one fails here.
TEST(WasteFormValues, TheDepthOfferedIsTheStockThickness) {
    records::ProjectDto project;
    project.stock = {.x = 300, .y = 200, .z = 18};
    EXPECT_EQ(waste_form_values(project),
              (WasteValues{{"waste.depth", "18"}, {"waste.side", "Inside"}}));
    project.stock.z = 12.7;
    EXPECT_EQ(waste_form_values(project).at("waste.depth"), "12.7");
}

}  // namespace
}  // namespace velloran_ui_app::waste_test
