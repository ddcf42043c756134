#pragma once
// Helpers shared by the tests of the server module.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib_base/log.hpp"
#include "velloran_server/core/exceptions/capture.hpp"

namespace velloran_server::testing {

// Collects "LEVEL target: message" lines of every record while installed.
class CapturedLog {
  public:
    CapturedLog() : sink_(std::make_shared<Sink>()) {
        lib_base::log::set_sink(sink_, lib_base::log::Level::Trace);
    }
    ~CapturedLog() { lib_base::log::set_sink(nullptr, lib_base::log::Level::Info); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    // The lines of one target.
    std::vector<std::string> lines_of(std::string_view target) const {
        std::vector<std::string> out;
        for (auto& line : lines()) {
            if (line.find(std::string(" ") + std::string(target) + ": ") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }

  private:
    struct Sink final : lib_base::log::Sink {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
        void write(const lib_base::log::Record& r) override {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(lib_base::log::to_string(r.level)) + " " +
                            std::string(r.target) + ": " + std::string(r.message));
        }
    };
    std::shared_ptr<Sink> sink_;
};

// Whether a test of this process installed a store into the hub.
inline bool& hub_was_installed() {
    static bool installed = false;
    return installed;
}

// Installs a fresh store (and optionally a sink) into the hub.
inline std::shared_ptr<core::exceptions::ExceptionStore> fresh_exception_store(
    core::exceptions::ExceptionSink sink = nullptr) {
    hub_was_installed() = true;
    auto store = std::make_shared<core::exceptions::ExceptionStore>();
    core::exceptions::install_exception_hub(store, std::move(sink));
    return store;
}

}  // namespace velloran_server::testing
