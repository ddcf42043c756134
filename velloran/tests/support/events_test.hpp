#pragma once
// The fixture of the executable's tests that follow a project on
// /v1/events: the server of ServerTest with one event stream opened after
// its client and closed before the server stops, and a toolpath job run to
// its end through it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::test_support {

using velloran_server::testing::EventStream;
using velloran_server::testing::Json;

// Whether the frame ends a toolpath job (completed, failed or cancelled);
// of the job with id `job` alone where one is given.
inline bool ends_job(const Json& frame, const Json& job = nullptr) {
    const Json& type = frame["type"];
    const bool end = type == "toolpath.job.completed" || type == "toolpath.job.failed" ||
                     type == "toolpath.job.cancelled";
    return end && (job.is_null() || frame["data"]["job"]["id"] == job);
}

class EventsTest : public velloran_server::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        events_ = std::make_unique<EventStream>(server_->port());
    }
    void TearDown() override {
        events_.reset();
        ServerTest::TearDown();
    }

    // A new project (POST /projects:new without a body, or with `body`,
    // answered 201) that the stream follows; its id.
    std::string follow_new_project(const std::optional<Json>& body = std::nullopt) {
        const auto created =
            body ? client_->post("/projects:new", *body) : client_->post("/projects:new");
        EXPECT_EQ(created.status, 201u) << created.body;
        if (created.status != 201u)
            return "";
        const std::string id = created.json()["id"];
        events_->subscribe_project(id);
        return id;
    }

    // Starts a toolpath job of the project (answered 200) and waits up to
    // `timeout` for the frame that ends a job, the others skipped; none
    // when it does not come. The stream must follow the project.
    std::optional<Json> run_job(const std::string& project_id, std::chrono::seconds timeout) {
        const auto started = client_->post("/projects/" + project_id + "/toolpaths/jobs");
        EXPECT_EQ(started.status, 200u) << started.body;
        return events_->next_matching([](const Json& frame) { return ends_job(frame); }, timeout);
    }

    // As run_job, for the job the project's next "toolpath.job.started"
    // names: frames of an earlier job's end are skipped too.
    std::optional<Json> run_started_job(const std::string& project_id,
                                        std::chrono::seconds timeout) {
        const auto started = client_->post("/projects/" + project_id + "/toolpaths/jobs");
        EXPECT_EQ(started.status, 200u) << started.body;
        const auto first = events_->next_of_type("toolpath.job.started");
        EXPECT_TRUE(first) << "no toolpath.job.started";
        if (!first)
            return std::nullopt;
        const Json job = (*first)["data"]["job"]["id"];
        return events_->next_matching([&](const Json& frame) { return ends_job(frame, job); },
                                      timeout);
    }

    std::unique_ptr<EventStream> events_;
};

}  // namespace velloran::test_support
