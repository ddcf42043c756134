// Several clients editing one project at once while another follows its
// event stream, over real sockets: the stream in revision order, each
// answer's revision that of its own command's last event, and If-Match
// with it honoured only while no other edit came between.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_service/address.hpp"
#include "test_client.hpp"
#include "velloran_server/launch/launch.hpp"

namespace velloran_server::concurrent_editors_test {
namespace {

using testing::EventStream;
using testing::HttpClient;
using testing::Json;
using testing::RequestOptions;

struct Edit {
    std::string notes;
    unsigned status = 0;
    int64_t revision = 0;
    // The If-Match the edit was sent with: the editor's previous answer.
    std::optional<int64_t> if_match;
};

launch::EmbeddedServer launch_for_test() {
    auto launched =
        launch::launch_server(lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
    if (!launched)
        throw std::runtime_error(launched.error().to_string());
    return std::move(*launched);
}

TEST(ConcurrentEditors, StreamInOrderAndAnswersCarryTheirOwnRevision) {
    constexpr int kEditors = 8;
    constexpr int kEditsEach = 40;
    auto server = launch_for_test();
    HttpClient client(server.port);
    const auto created = client.post("/projects:new", Json{{"name", "editors"}});
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = created.json().at("id").get<std::string>();
    const std::string notes_route = "/projects/" + id + "/setup/notes";

    // No edit comes before the editors start: the stream's first frame
    // follows the revision read here.
    const auto opened = client.get("/projects/" + id);
    ASSERT_EQ(opened.status, 200u) << opened.body;
    ASSERT_TRUE(opened.header("X-Project-Revision"));
    const int64_t start = std::stoll(*opened.header("X-Project-Revision"));
    // Several subscribers: each connection is drained and written on its
    // own, and each must see the whole stream in order.
    constexpr int kSubscribers = 4;
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int s = 0; s < kSubscribers; ++s) {
        streams.push_back(std::make_unique<EventStream>(server.port));
        streams.back()->subscribe_project(id);
    }

    std::vector<std::vector<Edit>> edits(kEditors);
    std::vector<std::thread> editors;
    for (int e = 0; e < kEditors; ++e) {
        editors.emplace_back([&, e] {
            HttpClient own(server.port);
            std::optional<int64_t> previous;
            for (int i = 0; i < kEditsEach; ++i) {
                Edit edit;
                edit.notes = "editor " + std::to_string(e) + " edit " + std::to_string(i);
                RequestOptions options;
                // Every other edit asserts the state of the editor's last answer.
                if (i % 2 == 1 && previous) {
                    edit.if_match = previous;
                    options.if_match = std::to_string(*previous);
                }
                const auto answer =
                    own.request("PUT", notes_route, Json{{"notes", edit.notes}}.dump(), options);
                edit.status = answer.status;
                if (answer.status == 200) {
                    edit.revision = answer.json().at("revision").get<int64_t>();
                    previous = edit.revision;
                    EXPECT_EQ(answer.header("X-Project-Revision"), std::to_string(edit.revision));
                } else {
                    edit.revision = answer.json().at("current_revision").get<int64_t>();
                }
                edits[e].push_back(std::move(edit));
            }
        });
    }
    for (auto& editor : editors)
        editor.join();

    int64_t last = 0;
    for (const auto& own : edits)
        for (const auto& edit : own)
            if (edit.status == 200)
                last = std::max(last, edit.revision);

    // Every frame up to the last answer's revision, each one above the one
    // before, the same frames on every subscriber.
    std::map<int64_t, Json> by_revision;
    for (int s = 0; s < kSubscribers; ++s) {
        SCOPED_TRACE("subscriber " + std::to_string(s));
        std::map<int64_t, Json> own;
        int64_t seen = start;
        int inversions = 0;
        while (seen < last) {
            const auto frame = streams[s]->next(std::chrono::seconds(20));
            ASSERT_TRUE(frame) << "the stream stopped at revision " << seen << " of " << last;
            if (!frame->contains("revision"))
                continue;
            const int64_t revision = frame->at("revision").get<int64_t>();
            if (revision != seen + 1)
                ++inversions;
            seen = std::max(seen, revision);
            own.emplace(revision, *frame);
        }
        EXPECT_EQ(inversions, 0);
        if (s == 0)
            by_revision = std::move(own);
        else
            EXPECT_EQ(own, by_revision);
    }

    // Each accepted edit: its answer is the undo state that closes its own
    // commit, right after its own change of the notes.
    int accepted = 0;
    int refused = 0;
    for (const auto& own : edits) {
        for (const auto& edit : own) {
            if (edit.status == 409) {
                ASSERT_TRUE(edit.if_match);
                // Refused only because another edit came after the one it saw.
                EXPECT_GT(edit.revision, *edit.if_match);
                ++refused;
                continue;
            }
            ASSERT_EQ(edit.status, 200u);
            ++accepted;
            ASSERT_TRUE(by_revision.contains(edit.revision));
            ASSERT_TRUE(by_revision.contains(edit.revision - 1));
            EXPECT_EQ(by_revision[edit.revision].at("type"), "project.undo.state.changed");
            // The commit that made the project dirty says so between the two.
            int64_t change_revision = edit.revision - 1;
            if (by_revision[change_revision].at("type") == "project.persistence.changed")
                --change_revision;
            ASSERT_TRUE(by_revision.contains(change_revision));
            const Json& change = by_revision[change_revision];
            EXPECT_EQ(change.at("type"), "project.setup.changed");
            EXPECT_EQ(change.at("data").at("notes"), edit.notes) << change.dump();
            // Accepted with If-Match: nothing came between the state it saw
            // and its own change.
            if (edit.if_match) {
                EXPECT_EQ(edit.revision - 2, *edit.if_match) << edit.notes;
            }
        }
    }
    EXPECT_EQ(accepted + refused, kEditors * kEditsEach);
    EXPECT_GE(accepted, kEditors * kEditsEach / 2);
}

}  // namespace
}  // namespace velloran_server::concurrent_editors_test
