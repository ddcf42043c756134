// Reads that compute over a whole project, as a client meets them: the
// built server run alone, a read of a board of many pads and the edits
// that another client makes meanwhile.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "pad_grid_project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::long_reads_api_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

class LongReads : public velloran_server::testing::ServerTest {};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The region of a pocket over 12,500 pads is one union: it answers in time,
// and an edit sent while it is computed is answered without waiting for it.
TEST_F(LongReads, RegionOfManyPathsAnswersWhileAnEditIsAnswered) {
    constexpr int kColumns = 125;
    constexpr int kRows = 100;
    const fs::path file = home_folder("projects") / "pads.vlrn";
    ASSERT_TRUE(rid_uri::project::save_project_file(
        velloran_server::testing::make_pad_grid_project(kColumns, kRows), file));
    const auto opened = client_->post("/projects:open", Json{{"path", file.string()}});
    ASSERT_EQ(opened.status, 201u) << opened.body;
    const std::string id = opened.json()["id"];
    const Json operations = client_->get("/projects/" + id + "/operations").json();
    ASSERT_EQ(operations.size(), 1u);
    const std::string region_url =
        "/projects/" + id + "/operations/" + operations[0]["id"].get<std::string>() + "/region";

    const Clock::time_point start = Clock::now();
    auto region = std::async(std::launch::async, [&] {
        HttpClient reader(server_->port());
        HttpResponse answer = reader.get(region_url);
        return std::make_pair(std::move(answer), seconds_since(start));
    });
    const HttpResponse edit =
        client_->request("PUT", "/projects/" + id + "/setup/notes", R"({"notes":"pads first"})");
    const double edit_took = seconds_since(start);
    EXPECT_EQ(edit.status, 200u) << edit.body;
    // Generous for the sanitizer build; a write that waited for the read
    // would take as long as the read.
    EXPECT_LT(edit_took, 10.0);

    const auto [answer, region_took] = region.get();
    ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
    EXPECT_EQ(answer.json()["polygons"].size(), static_cast<size_t>(kColumns * kRows));
    EXPECT_LT(region_took, 60.0);

    // The region computed while the notes changed was not kept as current:
    // asked again, it is the same region.
    const HttpResponse again = client_->get(region_url);
    ASSERT_EQ(again.status, 200u);
    EXPECT_EQ(again.body, answer.body);
}

}  // namespace
}  // namespace velloran::long_reads_api_test
