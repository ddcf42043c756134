// The initial setup's machine-choice rules on small machine lists built in
// code: makers, owned machines, laser wishes, the own machine's name and the
// default machine, and the two data writers the pages commit with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velloran_ui_app/wizard/machines/setup_rules.hpp"

namespace velloran_ui_app::wizard_setup_rules_test {
namespace {

using namespace wizard::machines;
using wizard::engine::JsonValue;

// By default a machine has a spindle and no laser module; fields not set here keep the defaults of
// MachineDto.
MachineDto machine(std::string id, std::string name, std::string manufacturer, bool spindle = true,
                   bool laser = false) {
    MachineDto m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.manufacturer = std::move(manufacturer);
    m.supports_spindle = spindle;
    m.supports_laser = laser;
    return m;
}

// Keeps order and duplicates, so a comparison checks the sequence and not just which names occur.
std::vector<std::string> names(const LibraryMachines& machines) {
    std::vector<std::string> out;
    for (const MachineDto& m : machines)
        out.push_back(m.name);
    return out;
}

TEST(SetupRules, MakersAndNameOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> manufacturers;
        std::vector<std::string> makers;
    };
    // In the fourth case "beta" comes before "Beta" in the input but after it in the result.
    // Makers with equal lower-case keys are therefore not left in input order, unlike the machines
    // sorted by name further down.
    const Case cases[] = {
        {"lower-case order, Generic last",
         {"Sienci Labs", "", "Creality", "Haas Automation"},
         {"Creality", "Haas Automation", "Sienci Labs", "Generic"}},
        {"spaces trimmed into one row", {"  Creality ", "Creality", "\tCreality"}, {"Creality"}},
        {"blank and written Generic are one row", {" ", "Generic", "Acme"}, {"Acme", "Generic"}},
        {"case differs: two rows, lower case among the rest",
         {"beta", "Alpha", "Beta", "gamma"},
         {"Alpha", "Beta", "beta", "gamma"}},
        {"no Generic without such a machine", {"Zed", "acme"}, {"acme", "Zed"}},
        {"empty library", {}, {}},
    };
    for (const Case& c : cases) {
        LibraryMachines machines;
        // The list's size before the insertion gives the ids m0, m1 and so on, so machines that
        // share the name "n" still differ in id.
        for (const std::string& maker : c.manufacturers)
            machines.push_back(machine("m" + std::to_string(machines.size()), "n", maker));
        EXPECT_EQ(machine_makers(machines), c.makers) << c.what;
    }

    // Unicode lower case, a prefix first, equal keys keep their order.
    const LibraryMachines sorted = sorted_by_name({
        machine("1", "Router B", ""),
        machine("2", "router", ""),
        machine("3", "ÉCLAIR", ""),
        machine("4", "Router a", ""),
        machine("5", "ROUTER", ""),
        machine("6", "éclai", ""),
    });
    // The accented pair shows that folding goes beyond ASCII: unfolded, É is the bytes C3 89 and é
    // is C3 A9, so "ÉCLAIR" would come before "éclai". Once folded, the shorter name is a prefix
    // and goes first.
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"router", "ROUTER", "Router a", "Router B",
                                                       "éclai", "ÉCLAIR"}));
}

TEST(SetupRules, TicksSelectionAndLaserWishes) {
    // The names are already in sorted order, so index 3, used at the end of the test, is "Dual".
    const LibraryMachines by_name = sorted_by_name({
        machine("a", "AltMill", "Sienci Labs"),
        machine("b", "Bench Router", ""),
        machine("c", "Creality Falcon", "Creality", false, true),
        machine("d", "Dual", "Sienci Labs", true, true),
    });
    WizardData data{
        {"setup.maker.Sienci Labs", true},
        {"setup.maker.Generic", "true"},  // a text is not ticked
        {"setup.maker.Creality", false},
        {"setup.machine.a", true},
        {"setup.machine.b", true},
        {"setup.machine.c", true},  // its maker is not ticked
        {"setup.machine.d", true},
        {"setup.laser.a", true},
        {"setup.laser.d", 1},  // not a Boolean: the machine's own flag
    };
    EXPECT_TRUE(is_maker_ticked(data, "Sienci Labs"));
    EXPECT_FALSE(is_maker_ticked(data, "Generic"));
    EXPECT_FALSE(is_maker_ticked(data, "Missing"));
    // A machine counts only when its own box and its maker's box are both ticked. "Bench Router"
    // has a blank maker, which falls under Generic, and the text "true" does not tick that.
    EXPECT_EQ(names(selected_library_machines(data, by_name)),
              (std::vector<std::string>{"AltMill", "Dual"}));

    struct Laser {
        const char* id;
        bool wish;
    };
    // A Boolean in the data wins and otherwise the machine's own flag decides: a is true by its
    // entry, b false and c true by their flags, d true because 1 is ignored. The wish doesn't
    // depend on ownership, as c is not selected. The search result is used unchecked, so the ids
    // must be in the list.
    for (const Laser& l : {Laser{"a", true}, Laser{"b", false}, Laser{"c", true}, Laser{"d", true}})
        EXPECT_EQ(wants_laser_module(data, *std::ranges::find(by_name, l.id, &MachineDto::id)),
                  l.wish)
            << l.id;
    // A stored false must also beat the machine's own flag, which is true for this one.
    data["setup.laser.d"] = false;
    EXPECT_FALSE(wants_laser_module(data, by_name[3]));
}

TEST(SetupRules, OwnMachineNameCandidatesAndChoice) {
    // Two machines share the name "LongMill" on purpose: the candidates are names, and the list
    // keeps one for each owned machine.
    const LibraryMachines by_name = sorted_by_name({
        machine("x1", "Shapeoko", "Carbide"),
        machine("x2", "LongMill", "Sienci Labs"),
        machine("x3", "LongMill", "Sienci Labs"),
    });
    const WizardData owned{
        {"setup.maker.Sienci Labs", true}, {"setup.machine.x2", true}, {"setup.machine.x3", true}};
    struct Case {
        const char* what;
        WizardData extra;
        std::optional<std::string> own;
        std::vector<std::string> candidates;
        std::optional<std::string> choice;
    };
    // Lays the case's entries over a copy of the owned data; on an equal key the case's value
    // wins.
    const auto with = [&](WizardData extra) {
        WizardData data = owned;
        for (auto& [k, v] : extra)
            data.insert_or_assign(k, v);
        return data;
    };
    // The own machine's name comes last among the candidates and is trimmed, so "  Mine \t"
    // matches the stored choice "Mine". "Shapeoko" is in the library, but its maker isn't ticked,
    // so it is no candidate and the first one is taken.
    const Case cases[] = {
        {"no other: the name is ignored",
         {{"machine.name", "Mine"}},
         std::nullopt,
         {"LongMill", "LongMill"},
         "LongMill"},
        {"other with a name around spaces",
         {{"setup.other", true}, {"machine.name", "  Mine \t"}, {"setup.defaultMachine", "Mine"}},
         "Mine",
         {"LongMill", "LongMill", "Mine"},
         "Mine"},
        {"other with a blank name",
         {{"setup.other", true}, {"machine.name", "   "}},
         std::nullopt,
         {"LongMill", "LongMill"},
         "LongMill"},
        {"other with a number for a name",
         {{"setup.other", true}, {"machine.name", 7}},
         std::nullopt,
         {"LongMill", "LongMill"},
         "LongMill"},
        {"a stale choice gives way to the first",
         {{"setup.defaultMachine", "Shapeoko"}},
         std::nullopt,
         {"LongMill", "LongMill"},
         "LongMill"},
        {"a choice that is not a text",
         {{"setup.defaultMachine", true}},
         std::nullopt,
         {"LongMill", "LongMill"},
         "LongMill"},
    };
    for (const Case& c : cases) {
        const WizardData data = with(c.extra);
        EXPECT_EQ(custom_machine_name(data), c.own) << c.what;
        EXPECT_EQ(default_machine_candidates(data, by_name), c.candidates) << c.what;
        EXPECT_EQ(default_machine_choice(data, by_name), c.choice) << c.what;
    }

    // Only Other ticked, with a blank name: nothing can be the default.
    const WizardData blank{{"setup.other", true}, {"machine.name", ""}};
    // With no candidate the choice is an empty optional, not an empty string.
    EXPECT_TRUE(default_machine_candidates(blank, by_name).empty());
    EXPECT_EQ(default_machine_choice(blank, by_name), std::nullopt);
    // The stored name of the own machine keeps its case and inner spaces.
    const WizardData own{{"setup.other", true}, {"machine.name", " My  Router "}};
    // Only the outer spaces go; the two inside stay. No default is stored, so the sole candidate
    // is chosen.
    EXPECT_EQ(default_machine_choice(own, by_name), "My  Router");
}

TEST(SetupRules, CheckBoxesAreCommittedAsBooleansAndStampTheRun) {
    WizardContext context = wizard::engine::new_wizard_context("initial-setup");
    // Set to zero so that the check below proves a new stamp was written, whatever time the
    // context was created.
    context.last_modified = 0;
    context.data["setup.maker.Gone"] = true;  // a maker no longer shown stays
    // Only the exact text "true" becomes true; "false", "TRUE" and the empty text all become
    // false.
    commit_check_boxes({{"setup.maker.B", "true"},
                        {"setup.maker.A", "false"},
                        {"setup.other", "TRUE"},
                        {"setup.machine.x", ""}},
                       context);
    // Comparing the whole map shows that real Booleans are stored, which the tick rules need since
    // they don't accept texts, and that the key not passed in is left alone.
    EXPECT_EQ(context.data, (WizardData{{"setup.machine.x", false},
                                        {"setup.maker.A", false},
                                        {"setup.maker.B", true},
                                        {"setup.maker.Gone", true},
                                        {"setup.other", false}}));
    EXPECT_GT(context.last_modified, 0u);

    // Reset because the commit above has already stamped the run; otherwise the last check would
    // pass without set_data_bool doing anything.
    context.last_modified = 0;
    set_data_bool(context, "setup.maker.Gone", false);
    EXPECT_EQ(context.data.at("setup.maker.Gone"), JsonValue(false));
    EXPECT_GT(context.last_modified, 0u);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_setup_rules_test
