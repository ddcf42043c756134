# The standard library, precompiled once per set of compile options.
#
# Most of what g++ does for one of our sources is reading the standard
# library's headers: about 70 of them reach nine sources in ten, and they
# cost 1.3 s of every source's compile in the optimised tree (rid-uri's
# tool pockets: 2.9 s alone, 1.6 s with them precompiled; the server's setup
# routes 14.8 s and 13.5 s). The optimised tree compiles every source alone
# and pays that 850 times.
#
# Only the standard library goes in, and JSON for the modules most of whose
# sources include it (below): a project header is never precompiled, so a
# source that leans on a project header it does not include still fails to
# compile alone, and so do the other libraries' headers (fmt, Boost, Qt),
# which a source includes itself. <cassert> stays out (its
# meaning depends on NDEBUG where it is included), and so does <iostream>
# (its static initialiser would land in every object).
#
# A precompiled header serves only compiles whose options match its own
# (g++ refuses it, "not used because ...", when a macro it was built with
# or one of the sanitizers differs), so every distinct set of a target's own
# compile options gets a holder target built with exactly those options, and
# the target reuses the holder's header. The holders define no macros; a
# target's own definitions do not touch the standard library. A source with
# compile options of its own (those built without the sanitizers) compiles
# without it.
option(VELLORAN_PRECOMPILED_HEADERS "Precompile the standard library's headers" ON)

set(VELLORAN_PRECOMPILED_STANDARD_HEADERS
  <algorithm> <any> <array> <atomic> <bit> <cctype> <cerrno> <chrono> <climits> <clocale>
  <cmath> <compare> <concepts> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <ctime> <cwchar> <cwctype> <deque> <exception> <expected> <filesystem>
  <forward_list> <functional> <initializer_list> <iomanip> <ios> <iosfwd> <istream>
  <iterator> <limits> <locale> <map> <memory> <mutex> <new> <numbers> <numeric> <optional>
  <ostream> <ranges> <ratio> <semaphore> <set> <shared_mutex> <span> <sstream> <stdexcept>
  <stop_token> <streambuf> <string> <string_view> <system_error> <thread> <tuple>
  <type_traits> <typeinfo> <unordered_map> <unordered_set> <utility> <variant> <vector>)

# nlohmann/json.hpp is the dearest header of the client, the server and the
# window's session and application: 2 s of every source that reads it in the
# optimised tree with the standard library precompiled (1.1 s of it parsing,
# which a precompiled header saves), and 283 of their 325 sources read it.
# For these libraries it is precompiled too (the other 42 sources then pay
# about 0.9 s for the template code the header asks for, which every reader
# of it pays anyway): the objects of the client, the server, the session and
# the application, compiled alone in the optimised tree, cost 1,784
# CPU-seconds with the standard library precompiled, 1,525 with JSON too. The window's Qt modules read it in half their
# sources, and gain nothing.
set(VELLORAN_PRECOMPILED_JSON_TARGETS velloran_client velloran_server velloran_ui_session
  velloran_ui_app velloran_ui_canvas)

# velloran_targets_in(<list var> <directory>): the build's own targets
# declared in <directory> and the directories below it.
function(velloran_targets_in list_var directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velloran_targets_in(below ${subdirectory})
    list(APPEND targets ${below})
  endforeach()
  set(${list_var} ${targets} PARENT_SCOPE)
endfunction()

# velloran_links_qt(<result var> <target>): whether <target> reaches Qt
# through what it links. Qt's targets put -fPIC on every source of theirs,
# and g++ takes a header precompiled without it for no such source.
function(velloran_links_qt result_var target)
  set(pending ${target})
  set(seen "")
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6::")
      set(found TRUE)
      break()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${item} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^[$]<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "-NOTFOUND$" AND NOT link MATCHES "[$]<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${result_var} ${found} PARENT_SCOPE)
endfunction()

# velloran_precompile_standard_library(): gives every compiled target of the
# build the precompiled standard library of its options. Called once, after
# every module has declared its targets.
function(velloran_precompile_standard_library)
  # libFuzzer's tree (clang) builds without: clang refuses a precompiled
  # header on other differences than g++, and there the harnesses' build is
  # not what is waited for. So does the ThreadSanitizer tree: g++ 12 forgets
  # that precompiled headers are the system's, and at -O1 under
  # ThreadSanitizer its flow warnings then stop the build inside the
  # standard library's string copies (see VELLORAN_WARNINGS); it compiles a
  # fifth of the sources the other trees do.
  if(NOT VELLORAN_PRECOMPILED_HEADERS OR VELLORAN_FUZZ OR VELLORAN_TSAN
     OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  velloran_targets_in(targets ${PROJECT_SOURCE_DIR})
  set(anchor ${PROJECT_BINARY_DIR}/velloran_precompiled/anchor.cpp)
  file(WRITE ${anchor} "// The precompiled standard library's holder: nothing of its own.\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(compiled FALSE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "[.]cpp$" AND NOT source MATCHES "[$]<")
        if(NOT IS_ABSOLUTE ${source})
          set(source ${source_dir}/${source})
        endif()
        set(compiled TRUE)
        get_source_file_property(own_options ${source} TARGET_DIRECTORY ${target}
                                 COMPILE_OPTIONS)
        if(own_options)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
    if(NOT compiled)
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    velloran_links_qt(qt ${target})
    if(qt)
      list(APPEND options -fPIC)
    endif()
    set(headers ${VELLORAN_PRECOMPILED_STANDARD_HEADERS})
    set(key "${options}")
    if(target IN_LIST VELLORAN_PRECOMPILED_JSON_TARGETS)
      list(APPEND headers <nlohmann/json.hpp>)
      string(APPEND key " json")
    endif()
    string(MD5 key "${key}")
    string(SUBSTRING ${key} 0 12 key)
    set(holder velloran_precompiled_${key})
    if(NOT TARGET ${holder})
      add_library(${holder} OBJECT ${anchor})
      target_compile_options(${holder} PRIVATE ${options})
      target_precompile_headers(${holder} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()
