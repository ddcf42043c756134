#pragma once
// A statement runner for tests: keeps every statement it is handed, in
// order, and fails those whose text holds a chosen piece.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::test_support {

class RecordingRunner final : public persistence::StatementRunner {
  public:
    CamResult<void> run(std::string_view sql,
                        std::span<const persistence::SqlValue> values) override {
        statements.push_back(
            persistence::SqlStatement{std::string(sql), {values.begin(), values.end()}});
        if (fail_on && sql.find(*fail_on) != std::string_view::npos) {
            return std::unexpected(CamError::storage("refused"));
        }
        return {};
    }
    using StatementRunner::run;

    std::vector<persistence::SqlStatement> statements;
    std::optional<std::string> fail_on;
};

}  // namespace rid_uri::test_support
