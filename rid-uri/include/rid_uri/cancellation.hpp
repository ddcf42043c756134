#pragma once
// Whether the run a piece of work serves must stop. A generation run hands
// its check to the walks over the operation tree, and installs it on the
// thread that plans an operation, so that the long loops inside one
// operation (a surface's levels and rows, a clearing's rings) ask it too and
// end with CamError::cancelled() instead of finishing work nobody wants.

#include "rid_uri/error.hpp"

namespace rid_uri {

// Tells a walk that the run it serves must stop. The generation run's check
// is its state and id: the cancel flag, or a newer request. Once it answers
// true it keeps answering true.
class CancellationContext {
  public:
    virtual ~CancellationContext() = default;
    virtual bool is_cancelled() const = 0;

    // The check installed on the calling thread; null outside any scope.
    static const CancellationContext* current();
};

// Installs a check on the calling thread for the scope's life, the one
// before it restored after. Work a scope's owner hands to other threads
// (lib_polygon::Execution::map) takes `current()` along and installs it on
// the worker with a scope of its own. A null check installs none.
class CancellationScope {
  public:
    explicit CancellationScope(const CancellationContext* context);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

  private:
    const CancellationContext* previous_;
};

// Cancelled when the check installed on the calling thread says stop;
// success outside any scope. Asked between the steps of a long loop, each
// step bounded (a level, a row, a ring pair), not inside the innermost
// queries.
[[nodiscard]] CamResult<void> check_cancelled();

}  // namespace rid_uri
