#pragma once
// The server's one handle of the library database: the open connection
// behind one blocking mutex, shared by every route state that reads or
// writes the library. Library work is serialised on this connection; each
// access holds the mutex for its whole run and never calls another locked
// access while holding it.

#include <mutex>
#include <type_traits>
#include <utility>

#include "rid_uri/persistence/sqlite.hpp"

namespace velloran_server::library {

class LibraryService {
  public:
    explicit LibraryService(rid_uri::persistence::Database db) : db_(std::move(db)) {}
    LibraryService(const LibraryService&) = delete;
    LibraryService& operator=(const LibraryService&) = delete;

    // Runs `work` with the connection under the mutex and gives its result.
    template <typename Work>
    std::invoke_result_t<Work&, rid_uri::persistence::Database&> with_connection(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(db_);
    }

  private:
    std::mutex mutex_;
    rid_uri::persistence::Database db_;
};

}  // namespace velloran_server::library
