#pragma once
// The command of an edit that replaces one value (a name, a flag, an
// operation's tabs, a path with its modifier layers): the value it replaces
// is read at the first apply, so that a change landing between the
// request's reading and its apply is what an undo restores, and kept for
// every later undo and redo. Each apply and each revert writes one value and
// answers the events of that write.

#include <cassert>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "velloran_server/core/session/project_session.hpp"

namespace velloran_server::http::support {

template <typename T>
class ReplaceValueCommand : public core::session::UndoableCommand {
  public:
    using Events = std::expected<std::vector<core::ProjectEvent>, core::session::ServerError>;

    Events apply(core::session::ProjectSession& session) final {
        if (!previous_) {
            auto current = read(session);
            if (!current)
                return std::unexpected(std::move(current.error()));
            previous_ = std::move(*current);
        }
        if (value_)
            return write(session, *value_);
        auto built = build(session, *previous_);
        if (!built)
            return std::unexpected(std::move(built.error()));
        return write(session, *built);
    }

    Events revert(core::session::ProjectSession& session) final {
        if (!previous_)
            return std::unexpected(core::session::ServerError::invalid_state("nothing to restore"));
        return write(session, *previous_);
    }

    size_t byte_size() const override {
        return core::session::kCommandBaseBytes + core::session::held_bytes(value_) +
               core::session::held_bytes(previous_);
    }

  protected:
    // Every apply writes `value`.
    explicit ReplaceValueCommand(T value) : value_(std::move(value)) {}
    // Every apply writes what build() makes of the value it replaced.
    ReplaceValueCommand() = default;

    // The value in force now, read at the first apply; a failure fails that
    // apply.
    virtual std::expected<T, core::session::ServerError> read(
        core::session::ProjectSession& session) const = 0;
    // Stores the value and answers the events of the change.
    virtual Events write(core::session::ProjectSession& session, const T& value) = 0;
    // The value an apply writes, for a command made without one.
    virtual std::expected<T, core::session::ServerError> build(
        core::session::ProjectSession& /*session*/, const T& /*previous*/) {
        assert(false && "a command made without a value builds its own");
        return std::unexpected(core::session::ServerError::invalid_state("no value to write"));
    }

    // The value the first apply replaced; only once it has run.
    const T& previous() const {
        assert(previous_);
        return *previous_;
    }

  private:
    std::optional<T> value_;
    std::optional<T> previous_;
};

}  // namespace velloran_server::http::support
