#pragma once
// The fixture of the tests that drive the built executable (its path in
// VELLORAN_EXE): the server run alone for each test with an HTTP client on
// its port, and stopped at the end, where it must exit cleanly.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_client.hpp"

#ifndef VELLORAN_EXE
#error "the tests of the built server name its program in VELLORAN_EXE"
#endif

namespace velloran_server::testing {

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = ServerProcess::start_server(VELLORAN_EXE);
        client_ = std::make_unique<HttpClient>(server_->port());
    }
    // A fixture with event streams of its own closes them first.
    void TearDown() override {
        client_.reset();
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->output();
        }
    }

    // The folder `name` under the server's home, made.
    std::filesystem::path home_folder(const std::string& name) const {
        const std::filesystem::path folder = server_->home() / name;
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace velloran_server::testing
