// Opening a wizard: the resume question for the newest saved run of the
// kind, its answers, and the wizard shown over the launch context.

#include <filesystem>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"
#include "wizard_fixture.hpp"

namespace velloran_ui_app::wizard_launcher_test {
namespace {

using controllers::wizards::kBitTuning;
using lib_service::testing::TempDir;
using wizard::engine::WizardContext;
namespace sessions = wizard::sessions;
namespace wizards = controllers::wizards;
namespace fs = std::filesystem;

class WizardLauncher : public ::testing::Test {
  protected:
    // One temporary folder serves as both settings and data folder, so each test starts without
    // saved runs.
    void SetUp() override {
        auto store = prefs::load_settings_store(dir.path(), dir.path());
        auto preferences = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
            prefs::read_window_state(*store));
        launch.app = std::make_shared<context::AppContext>(dir.path(), store, preferences);
        launch.dialogs = dialogs;
    }
    void TearDown() override { dialogs->clear_wizards(); }

    // Writes a run through the real session store and returns it for comparison. The time is given
    // by the caller, so which run is newest does not depend on the clock.
    WizardContext saved_run(uint64_t last_modified) {
        WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
        run.data.emplace("material.name", "Oak");
        // Steps count from zero, so this run stands on its second step.
        run.current_step = 1;
        run.last_modified = last_modified;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(sessions::write_wizard_session(folder(), run));
        return run;
    }
    fs::path folder() const { return dir.path() / "sessions"; }
    // The directory iterator throws when the folder is missing, so call this only after a run has
    // been saved.
    size_t files() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
    }
    // Takes the place of the real assembly: it keeps the context it is handed and shows no wizard,
    // so tests can see which run was chosen.
    wizards::WizardAssembly recorder() {
        return [this](const wizard::WizardLaunchContext&, WizardContext context) {
            assembled.push_back(std::move(context));
        };
    }

    // Declared first and so destroyed last, after the members that were set up with its path.
    TempDir dir;
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs =
        std::make_shared<shell_fixture::RecordingDialogs>();
    wizard::WizardLaunchContext launch;
    std::vector<WizardContext> assembled;
};

TEST_F(WizardLauncher, WithoutASavedRunTheWizardOpensAtOnce) {
    wizards::open_wizard(launch, kBitTuning, recorder());
    EXPECT_EQ(dialogs->form_count(), 0U);
    ASSERT_EQ(assembled.size(), 1U);
    EXPECT_EQ(assembled[0].wizard_type, "bit-tuning");
    EXPECT_TRUE(assembled[0].data.empty());
}

TEST_F(WizardLauncher, TheQuestionOffersTheNewerRun) {
    saved_run(100);
    const WizardContext newer = saved_run(200);
    wizards::open_wizard(launch, kBitTuning, recorder());
    ASSERT_EQ(dialogs->form_count(), 1U);
    const auto request = dialogs->form(0);
    EXPECT_EQ(request.title, "Resume Previous Session?");
    EXPECT_EQ(request.accept_text, "OK");
    EXPECT_EQ(request.values, (services::dialogs::FormValues{{"choice", "Resume"}}));
    // The rows are computed from the form's values, here the ones it opens with.
    const auto rows = (*request.rows)(request.values);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].kind, FieldKind::Heading);
    EXPECT_EQ(rows[0].label,
              "You have an incomplete bit tuning session. Would you like to resume where you "
              "left off?");
    EXPECT_EQ(rows[1], choice_field("choice", "Session:", {"Resume", "Start Fresh"}, "Resume"));
    // Nothing is assembled until the question is answered.
    EXPECT_TRUE(assembled.empty());

    dialogs->answer_form(0, services::dialogs::FormValues{{"choice", "Resume"}});
    ASSERT_EQ(assembled.size(), 1U);
    // The whole context is compared, so the run saved at 200 was chosen over the one at 100 and
    // came back unchanged.
    EXPECT_EQ(assembled[0], newer);
    EXPECT_EQ(files(), 2U);
}

TEST_F(WizardLauncher, StartFreshOrNoAnswerOpensANewRunAndKeepsTheFiles) {
    const WizardContext older = saved_run(100);
    const WizardContext newer = saved_run(200);
    // Only the exact text "Resume" resumes. An empty choice, the lower-case word and a form closed
    // without an answer all count as starting fresh.
    const std::vector<std::optional<services::dialogs::FormValues>> answers = {
        services::dialogs::FormValues{{"choice", "Start Fresh"}},
        services::dialogs::FormValues{{"choice", ""}},
        services::dialogs::FormValues{{"choice", "resume"}},
        std::nullopt,
    };
    // The saved files stay, so each pass is asked again: form i belongs to answer i, and assembled
    // grows by one.
    for (size_t i = 0; i < answers.size(); ++i) {
        wizards::open_wizard(launch, kBitTuning, recorder());
        dialogs->answer_form(i, answers[i]);
        ASSERT_EQ(assembled.size(), i + 1);
        EXPECT_NE(assembled[i].session_id, older.session_id);
        EXPECT_NE(assembled[i].session_id, newer.session_id);
        EXPECT_TRUE(assembled[i].data.empty());
        EXPECT_EQ(assembled[i].wizard_type, "bit-tuning");
    }
    EXPECT_EQ(files(), 2U);
}

TEST_F(WizardLauncher, TheShownWizardResumesAndSavesInTheDataFolder) {
    const WizardContext run = saved_run(100);
    auto steps = std::vector<std::shared_ptr<const wizard::engine::WizardStep>>{
        std::make_shared<wizard_fixture::FixtureStep>("a"),
        std::make_shared<wizard_fixture::FixtureStep>("b")};
    wizards::open_wizard(
        launch, kBitTuning, [&](const wizard::WizardLaunchContext& l, WizardContext context) {
            // Shows a real wizard instead of recording the context. Steps is captured by
            // reference, which holds because the form is answered within this test.
            wizards::show_wizard(l, kBitTuning.window_title, steps, std::move(context), {}, {});
        });
    dialogs->answer_form(0, services::dialogs::FormValues{{"choice", "Resume"}});
    const auto shown = dialogs->wizards();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0]->title(), "Bit Tuning Wizard");
    // The saved current_step of 1 selects the second step, "b".
    EXPECT_EQ(shown[0]->page().title, "Title b");
    shown[0]->edited("answer", "later");
    shown[0]->pressed("save-exit");
    const auto runs = sessions::load_wizard_sessions(folder(), "bit-tuning");
    // Still one run with the same id: saving a resumed run replaces its file instead of adding
    // another.
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].session_id, run.session_id);
    // The field was edited as "answer" but is stored under its step's key, "b.answer".
    EXPECT_EQ(runs[0].data.at("b.answer"), "later");
}

TEST_F(WizardLauncher, SavedPresetsReachTheListener) {
    // With no listener set yet this call must simply pass. It is not delivered later either, so
    // heard ends at 1, not 2.
    wizards::on_presets_saved(launch, {});
    int heard = 0;
    lib_bug_report::set_change_listener(*launch.presets_saved, [&] { ++heard; });
    wizards::on_presets_saved(launch, {});
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_launcher_test
