// The API document as a client fetches it from the built server run alone.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_test.hpp"
#include "test_client.hpp"
#include "velloran_server/server/api_document.hpp"

namespace velloran::api_document_api_test {
namespace {

class ApiDocumentServed : public velloran_server::testing::ServerTest {};

TEST_F(ApiDocumentServed, AnswersTheStoredDocumentByteForByte) {
    const std::string& stored = velloran_server::server::api_document_text();
    const auto first = client_->get("/openapi.json");
    const auto second = client_->get("/openapi.json?format=yaml");
    for (const auto* answer : {&first, &second}) {
        EXPECT_EQ(answer->status, 200u);
        EXPECT_EQ(answer->header("Content-Type"), "application/json");
        EXPECT_FALSE(answer->header("ETag"));
        EXPECT_FALSE(answer->header("Cache-Control"));
        EXPECT_TRUE(answer->body == stored) << "the served document differs from the stored one";
    }
    const auto doc = nlohmann::ordered_json::parse(first.body);
    EXPECT_EQ(doc["openapi"], "3.1.0");
    EXPECT_FALSE(doc.contains("security"));

    const auto options = client_->request("OPTIONS", "/openapi.json");
    EXPECT_EQ(options.status, 404u);
    EXPECT_EQ(options.body,
              R"({"code":"not_found","message":"Endpoint OPTIONS /openapi.json not found"})");
    // Served at the root only: the "/v1" of the document's server entry is
    // the event stream's base.
    EXPECT_EQ(client_->get("/v1/openapi.json").status, 404u);
}

}  // namespace
}  // namespace velloran::api_document_api_test
