#pragma once
// The nine machine routes of the library: list, create, read, replace,
// delete, reset to the shipped default, enable, disable and make default.
// Every answer that carries a machine carries its MachineDto; every change
// is announced on the library channel (library.machine.created, .updated,
// .deleted) after the library lock is released, and a stored machine is
// pushed into the open projects that use it. No route fails: every failure
// is an answer.
//
// The library holds at most one default machine, and only an enabled
// machine can be it; shipped machines start disabled, created ones enabled.

#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

// The machine write shared by create and update: the body read, the
// machine stored (its tool links, laser marks, envelope and fixtures kept
// when it already existed), a new one switched on, the entry marked as the
// user's, all in one transaction; then announced with `action` ("created"
// or "updated"), pushed into the projects that use it and answered.
server::ApiResponse save_library_machine(const LibraryRoutesState& state,
                                         const server::ApiRequest& request,
                                         const lib_base::Uuid& id, std::string_view action);

server::ApiResponse list_machines(const LibraryRoutesState& state,
                                  const server::ApiRequest& request);
server::ApiResponse create_machine(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);
server::ApiResponse get_machine(const LibraryRoutesState& state, const server::ApiRequest& request);
server::ApiResponse update_machine(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);
server::ApiResponse delete_machine(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);
server::ApiResponse reset_machine(const LibraryRoutesState& state,
                                  const server::ApiRequest& request);
server::ApiResponse enable_machine(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);
server::ApiResponse disable_machine(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse make_default_machine(const LibraryRoutesState& state,
                                         const server::ApiRequest& request);

// The machine's delete spec.
extern const LibraryDeleteSpec kMachineDeleteSpec;

}  // namespace velloran_server::http::library
