/*
 * Checks how AssemblyPlacements finds the places of a solid, using small exchange files written as
 * strings. Each test joins shared frames and products with its own relationships, parses the text
 * through parse_step_data and asks for the placements of solid #21. The expected points are worked
 * out by hand, so a swapped frame or a wrong order of composition shows as a wrong coordinate.
 * Refusals are checked by their messages.
 */
#include "lib_step/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lib_step::assembly_test {
namespace {

using lib_mesh::Vec3;

// A component holding solid #21, its own frame #4 at the origin, and the
// assembly's frame #8 at (10, 20, 30) with its axis along X: the component
// put there lies on its side.
constexpr const char* kFrames =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
    "#5=CARTESIAN_POINT('',(10.,20.,30.));\n"
    "#6=DIRECTION('',(1.,0.,0.));\n"
    "#7=DIRECTION('',(0.,1.,0.));\n"
    "#8=AXIS2_PLACEMENT_3D('',#5,#6,#7);\n"
    "#10=SHAPE_REPRESENTATION('',(#4,#8),#99);\n"
    "#20=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#4,#21),#99);\n"
    "#21=MANIFOLD_SOLID_BREP('',#22);\n";

// The products: the assembly (#50) uses the component (#51).
constexpr const char* kProducts =
    "#50=PRODUCT_DEFINITION('','',#90,#91);\n"
    "#51=PRODUCT_DEFINITION('','',#92,#91);\n"
    "#52=PRODUCT_DEFINITION_SHAPE('','',#50);\n"
    "#53=SHAPE_DEFINITION_REPRESENTATION(#52,#10);\n"
    "#54=PRODUCT_DEFINITION_SHAPE('','',#51);\n"
    "#55=SHAPE_DEFINITION_REPRESENTATION(#54,#20);\n"
    "#56=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','','',#50,#51,$);\n"
    "#57=PRODUCT_DEFINITION_SHAPE('Placement','',#56);\n"
    "#58=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#30,#57);\n";

StepModel model_of(const std::string& data) {
    auto model = parse_step_data("DATA;\n" + data + "ENDSEC;\n");
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // model that parsed. After a failure the empty model lets the test run on to its own checks.
    EXPECT_TRUE(model.has_value()) << model.error().to_string();
    return model ? std::move(*model) : StepModel();
}

void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(AssemblyPlacements, AComponentIsPutWhereItsAssemblyPlacesIt) {
    // The point (1, 2, 3) of the component: 1 along the assembly frame's
    // reference direction (Y), 2 along its Z × Y (Z), 3 along its axis (X).
    const Vec3 placed{13.0, 21.0, 32.0};
    struct Row {
        const char* what;
        std::string data;
    };
    // Four ways of writing one and the same placement, so all rows share the expected point. The
    // second swaps both the representations and the frames of the first, which must cancel out.
    // The third uses no products or relationships at all. In the last, the relationship places
    // #60, which does not hold the solid; #61 ties #60 to #20, and the placement has to carry
    // across that link.
    const Row rows[] = {
        {"a product in its assembly, the component's representation first",
         std::string(kFrames) + kProducts +
             "#30=(REPRESENTATION_RELATIONSHIP('','',#20,#10) "
             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
             "#31=ITEM_DEFINED_TRANSFORMATION('','',#4,#8);\n"},
        {"the same written with the assembly's representation first, each frame with its own",
         std::string(kFrames) + kProducts +
             "#30=(REPRESENTATION_RELATIONSHIP('','',#10,#20) "
             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
             "#31=ITEM_DEFINED_TRANSFORMATION('','',#8,#4);\n"},
        {"a mapped item", std::string(kFrames) + "#40=SHAPE_REPRESENTATION('',(#41),#99);\n" +
                              "#41=MAPPED_ITEM('',#42,#8);\n#42=REPRESENTATION_MAP(#4,#20);\n"},
        {"a product's representations related without a transformation share coordinates",
         std::string(kFrames) + kProducts +
             "#30=(REPRESENTATION_RELATIONSHIP('','',#60,#10) "
             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
             "#31=ITEM_DEFINED_TRANSFORMATION('','',#4,#8);\n"
             "#60=SHAPE_REPRESENTATION('',(#4),#99);\n"
             "#61=SHAPE_REPRESENTATION_RELATIONSHIP('','',#60,#20);\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const StepModel model = model_of(row.data);
        auto placements = AssemblyPlacements::read(model);
        ASSERT_TRUE(placements.has_value()) << placements.error().to_string();
        const auto& places = placements->of(21);
        // Stops the test here if the count is wrong, since front() on an empty list would be
        // undefined.
        ASSERT_EQ(places.size(), 1u);
        // The three coordinates add to the frame's origin as 10 + 3, 20 + 1 and 30 + 2. The point
        // has three different values so that mixed-up axes cannot give the same result.
        expect_near(places.front().apply({1.0, 2.0, 3.0}), placed);
        // A direction is turned but not moved: the component's Z becomes the assembly's X, with
        // nothing of the origin (10, 20, 30) in it.
        expect_near(places.front().turn({0.0, 0.0, 1.0}), {1.0, 0.0, 0.0});
        // An entity no representation holds stays where it is.
        EXPECT_TRUE(placements->of(22).front().is_identity());
    }
}

TEST(AssemblyPlacements, NestedAndRepeatedUsesComposeAndMultiply) {
    // The component placed twice in a sub-assembly (#10: at the origin and
    // 5 along X), which the top assembly (#70) puts 100 up Z.
    const std::string data = std::string(kFrames) +
                             "#30=(REPRESENTATION_RELATIONSHIP('','',#20,#10) "
                             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
                             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                             "#31=ITEM_DEFINED_TRANSFORMATION('','',#4,#4);\n"
                             "#32=(REPRESENTATION_RELATIONSHIP('','',#20,#10) "
                             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#33) "
                             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                             "#33=ITEM_DEFINED_TRANSFORMATION('','',#4,#36);\n"
                             "#34=CARTESIAN_POINT('',(5.,0.,0.));\n"
                             "#36=AXIS2_PLACEMENT_3D('',#34,$,$);\n"
                             "#70=SHAPE_REPRESENTATION('',(#4,#73),#99);\n"
                             "#71=(REPRESENTATION_RELATIONSHIP('','',#10,#70) "
                             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#72) "
                             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                             "#72=ITEM_DEFINED_TRANSFORMATION('','',#4,#73);\n"
                             "#74=CARTESIAN_POINT('',(0.,0.,100.));\n"
                             "#73=AXIS2_PLACEMENT_3D('',#74,#2,#3);\n";
    const StepModel model = model_of(data);
    auto placements = AssemblyPlacements::read(model);
    ASSERT_TRUE(placements.has_value()) << placements.error().to_string();
    const auto& places = placements->of(21);
    // Two uses in the sub-assembly times one use of the sub-assembly give two places. The check
    // must come before xs[0] and xs[1] are read below.
    ASSERT_EQ(places.size(), 2u);
    std::vector<double> xs;
    for (const Transform& t : places) {
        const Vec3 p = t.apply({1.0, 2.0, 3.0});
        EXPECT_NEAR(p.y, 2.0, 1e-12);
        // The height is the point's own 3 plus the 100 of the top assembly, so it shows that the
        // outer placement reaches both copies.
        EXPECT_NEAR(p.z, 103.0, 1e-12);
        xs.push_back(p.x);
    }
    // Sorting keeps the test free of the order in which the places are listed. The copies then
    // give 1 + 0 and 1 + 5. The second frame, #36, leaves both its directions unset, and the
    // unchanged y and z show that it does not turn the component.
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 1.0, 1e-12);
    EXPECT_NEAR(xs[1], 6.0, 1e-12);
}

TEST(AssemblyPlacements, ALoopOfPlacementsAndAnUnreadablePlacementAreRefused) {
    // #30 puts #20 into #10 and #32 puts #10 into #20, so following the placements upwards would
    // never reach a top. The reading has to notice this and return an error.
    const std::string loop = std::string(kFrames) +
                             "#30=(REPRESENTATION_RELATIONSHIP('','',#20,#10) "
                             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
                             "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                             "#31=ITEM_DEFINED_TRANSFORMATION('','',#4,#8);\n"
                             "#32=(REPRESENTATION_RELATIONSHIP('','',#10,#20) "
                             "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
                             "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    auto looped = AssemblyPlacements::read(model_of(loop));
    ASSERT_FALSE(looped.has_value());
    EXPECT_NE(looped.error().message.find("places it inside itself"), std::string::npos)
        << looped.error().message;

    // The transformation names #3, a DIRECTION, where a frame belongs. The instance exists and
    // parses, so the refusal comes from reading the placement and not from the parser.
    const std::string unreadable = std::string(kFrames) +
                                   "#30=(REPRESENTATION_RELATIONSHIP('','',#20,#10) "
                                   "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#31) "
                                   "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                                   "#31=ITEM_DEFINED_TRANSFORMATION('','',#4,#3);\n";
    auto refused = AssemblyPlacements::read(model_of(unreadable));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "line 4: #3 = DIRECTION: a placement of this kind is not supported; placements are "
              "read as AXIS2_PLACEMENT_3D or CARTESIAN_TRANSFORMATION_OPERATOR_3D");
}

}  // namespace
}  // namespace lib_step::assembly_test
