// The plate's toolpath job (tests/data/plate.dxf made into a project
// through the routes: four pockets, six holes and the outline on tabs)
// through the server launched in this process on loopback, from startJob
// to toolpath.job.completed on the event stream with a debounce of 0,
// against rid_uri::gcode::run_generation on the same project saved and
// loaded in-process. Both run in one program run on one machine; the
// route's time over the engine's is what the server's job adds (queueing,
// the job's events, the stream).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "plate_project.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "test_client.hpp"
#include "velloran_server/launch/launch.hpp"

namespace {

namespace fs = std::filesystem;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;

// The launched server with the plate's project open in it, its event stream
// following the project, and the project saved to a file for the engine's
// run. Made once for both benchmarks.
class PlateServer {
  public:
    PlateServer() {
        lib_base::log::set_sink(nullptr, lib_base::log::Level::Error);
        auto launched = velloran_server::launch::launch_server(
            lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
        if (!launched)
            throw std::runtime_error(launched.error().to_string());
        server_ = std::make_unique<velloran_server::launch::EmbeddedServer>(std::move(*launched));
        client_ = std::make_unique<HttpClient>(server_->port);
        events_ = std::make_unique<EventStream>(server_->port);
        const auto debounce = client_->request("PUT", "/preferences/generation",
                                               Json{{"generation_debounce_ms", 0}}.dump());
        if (debounce.status != 200u)
            throw std::runtime_error("generation preferences: " + debounce.body);
        const velloran_server::testing::plate::Plate plate;
        auto built =
            velloran_server::testing::plate::build_plate_project(*client_, *events_, plate);
        if (!built)
            throw std::runtime_error(built.error());
        id_ = built->id;
        file_ = fs::temp_directory_path() /
                ("velloran-plate-bench-" + lib_base::Uuid::new_v4().to_string() + ".vlrn");
        const auto saved =
            client_->post("/projects/" + id_ + ":save", Json{{"path", file_.string()}});
        if (saved.status != 200u)
            throw std::runtime_error("saveProject: " + saved.body);
    }
    ~PlateServer() {
        events_.reset();
        client_.reset();
        velloran_server::launch::stop_server(*server_);
        std::error_code ignored;
        fs::remove(file_, ignored);
    }

    // One job from its start to its completion; the failure's text when it
    // does not complete.
    std::optional<std::string> job() {
        const auto started = client_->post("/projects/" + id_ + "/toolpaths/jobs");
        if (started.status != 200u)
            return "startJob: " + started.body;
        const auto ended = events_->next_matching(
            [](const Json& frame) {
                const Json& type = frame["type"];
                return type == "toolpath.job.completed" || type == "toolpath.job.failed" ||
                       type == "toolpath.job.cancelled";
            },
            std::chrono::seconds(600));
        if (!ended)
            return "no end of the job";
        if ((*ended)["type"] != "toolpath.job.completed")
            return ended->dump();
        return std::nullopt;
    }

    const fs::path& file() const { return file_; }

  private:
    std::unique_ptr<velloran_server::launch::EmbeddedServer> server_;
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<EventStream> events_;
    std::string id_;
    fs::path file_;
};

PlateServer& plate_server() {
    static PlateServer server;
    return server;
}

void BM_PlateJobThroughServer(benchmark::State& state) {
    PlateServer& server = plate_server();
    for (auto _ : state) {
        if (const auto failed = server.job()) {
            state.SkipWithError(failed->c_str());
            return;
        }
    }
}
BENCHMARK(BM_PlateJobThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_PlateRunGeneration(benchmark::State& state) {
    auto project = rid_uri::loader::open_project_file(plate_server().file());
    if (!project) {
        state.SkipWithError(project.error().message().c_str());
        return;
    }
    const auto& generation = (*project)->generation_state();
    for (auto _ : state) {
        const uint64_t id = generation->request_counter().load() + 1;
        generation->request_counter().store(id);
        if (!generation->start_run(id)) {
            state.SkipWithError("the run did not start");
            return;
        }
        if (auto ran = rid_uri::gcode::run_generation(generation, *project, id); !ran) {
            state.SkipWithError(ran.error().message().c_str());
            return;
        }
    }
}
BENCHMARK(BM_PlateRunGeneration)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
