#pragma once
// The cancellation check of one generation run over the operation tree: the
// run must stop once the project's cancel flag is raised or a newer request
// has taken the project's request counter past the run's id.

#include <cstdint>
#include <memory>
#include <utility>

#include "rid_uri/cancellation.hpp"
#include "rid_uri/generation/generation_state.hpp"

namespace rid_uri::generation {

class RunCancellation final : public CancellationContext {
  public:
    RunCancellation(std::shared_ptr<const GenerationState> state, uint64_t id)
        : state_(std::move(state)), id_(id) {}

    bool is_cancelled() const override { return state_->is_cancelled(id_); }

  private:
    std::shared_ptr<const GenerationState> state_;
    uint64_t id_;
};

}  // namespace rid_uri::generation
