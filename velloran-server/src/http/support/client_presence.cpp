#include "velloran_server/http/support/client_presence.hpp"

#include <utility>

namespace velloran_server::http::support {

namespace {

thread_local ClientGone t_client_gone;

}  // namespace

bool client_gone() {
    return t_client_gone && t_client_gone->load();
}

ClientWatch::ClientWatch(ClientGone gone)
    : previous_(std::exchange(t_client_gone, std::move(gone))) {}

ClientWatch::~ClientWatch() {
    t_client_gone = std::move(previous_);
}

}  // namespace velloran_server::http::support
