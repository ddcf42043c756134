// The property panel bound to a session of the built server: the panel of
// the selected operation, and an edit made by another client shown once its
// event has reached the replica.

#include <gtest/gtest.h>

#include "rest_support.hpp"
#include "server_fixture.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::properties::properties_server_test {
namespace {

using velloran_client::fmt_client_error;
using velloran_server::testing::Json;
namespace rest = velloran_client::rest;

// Returns a pointer into the given rows, or null when no row has the key. The rows must outlive
// the pointer, so callers keep them in a named variable instead of passing a temporary.
const FormField* row_with_key(const PanelRows& rows, std::string_view key) {
    for (const FormField& row : rows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

class PropertyPanelAgainstServer : public server_fixture::ProjectAgainstServer {
  protected:
    void TearDown() override {
        // The panel is still null when a test stops before creating it. Otherwise it is unbound
        // first, ahead of the base class teardown, so that it no longer follows the session by
        // then.
        if (panel_) {
            panel_->bind_session(std::nullopt);
        }
        ProjectAgainstServer::TearDown();
    }

    std::shared_ptr<PropertyPanel> panel_;
};

// Creates two operations over REST, opens a session on the project and selects the one with an
// override. A second REST write then changes that override, and the recorded rows show when the
// panel took it up.
TEST_F(PropertyPanelAgainstServer, TheSelectedOperationAndAnotherClientsEdit) {
    const std::string project_id = new_project(Json{{"name", "Panel"}});
    ASSERT_FALSE(project_id.empty());
    const auto client = window_client();
    const rest::ProjectScope scope{*client, project_id};
    rest::OperationCreate plain;
    plain.type = "pocket";
    plain.name = "Plain";
    ASSERT_TRUE(rest::request_operation_create(scope, plain));
    // Deep differs from Plain by its name and one property, which is where the expected "Changed"
    // value of 1 and the single reset button come from.
    rest::OperationCreate deep = plain;
    deep.name = "Deep";
    deep.properties = {{"depthOfCut", 0.7}};
    const auto made = rest::request_operation_create(scope, deep);
    ASSERT_TRUE(made) << fmt_client_error(made.error());

    // A fatal assertion inside a helper only leaves that helper; this wrapper ends the test too,
    // so the lines below can rely on the session.
    ASSERT_NO_FATAL_FAILURE(open_session(project_id, client));
    auto types = session_->operation_types();
    ASSERT_TRUE(types) << fmt_client_error(types.error());

    std::string deep_id;
    // Waits until the operation is listed in the session, since a successful create call does not
    // mean the replica already has it.
    ASSERT_TRUE(gui_.pump_until([&] {
        for (const auto& op : session_->operations->items()) {
            if (op.name == "Deep") {
                deep_id = op.id;
            }
        }
        return !deep_id.empty();
    }));

    // The lambda keeps its own copy of the operation types, so the panel does not depend on the
    // local result.
    panel_ = PropertyPanel::create(gui_.executor(),
                                   PanelSources{{}, [types = *types] { return types; }, {}});
    // Taken out before the test's locals go: the unbinding publishes too.
    std::mutex published_mutex;
    std::vector<PanelRows> published;
    const lib_ui_kit::SubscriptionId recording = panel_->subscribe_rows([&](const PanelRows& rows) {
        std::lock_guard lock(published_mutex);
        published.push_back(rows);
    });
    const selection::Selection selection = selection::Selection::create();
    panel_->bind_session(PanelBinding::of_session(*session_, selection));
    selection.select_operation(deep_id);
    ASSERT_TRUE(gui_.pump_until([&] { return !panel_->rows().empty(); }));

    PanelRows rows = panel_->rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Operation");
    EXPECT_EQ(rows[1].label, "Changed");
    EXPECT_EQ(rows[1].value, "1");
    const FormField* depth = row_with_key(rows, "prop.depthOfCut");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->value, "0.7");
    ASSERT_EQ(depth->buttons.size(), 1u);
    EXPECT_EQ(depth->buttons[0].id, "reset.depthOfCut");
    EXPECT_EQ(depth->buttons[0].text, "R");

    // Another window changes the depth: the panel shows it once the event
    // has reached this replica, and not from the write itself.
    const size_t before = [&] {
        std::lock_guard lock(published_mutex);
        return published.size();
    }();
    // Goes over REST and not through the panel's dispatch_edit, so the panel can learn of it only
    // from the session.
    const auto written = rest::set_operation_properties(scope, deep_id, {{"depthOfCut", 0.9}});
    ASSERT_TRUE(written) << fmt_client_error(written.error());
    ASSERT_TRUE(gui_.pump_until([&] {
        // Held in a local because row points into it.
        const PanelRows now = panel_->rows();
        const FormField* row = row_with_key(now, "prop.depthOfCut");
        return row != nullptr && row->value == "0.9";
    }));
    bool replica_had_it = false;
    for (const auto& op : session_->operations->items()) {
        if (op.id == deep_id) {
            // A missing property reads as 0.0 and so counts as not yet arrived.
            replica_had_it = op.properties.value("depthOfCut", 0.0) == 0.9;
        }
    }
    EXPECT_TRUE(replica_had_it);
    panel_->unsubscribe_rows(recording);
    ASSERT_GT(published.size(), before);
    // Checks all rows published since the write except the last: with before at 3 and five
    // entries, only index 3 is checked. They must still show 0.7, so the new depth arrives in the
    // final publication alone.
    for (size_t i = before; i + 1 < published.size(); ++i) {
        EXPECT_EQ(row_with_key(published[i], "prop.depthOfCut")->value, "0.7") << i;
    }
    // Still 1, because 0.9 replaces the existing override and does not add another.
    EXPECT_EQ(published.back()[1].value, "1");
}

}  // namespace
}  // namespace velloran_ui_app::properties::properties_server_test
