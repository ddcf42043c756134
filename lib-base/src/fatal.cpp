#include "lib_base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include <fmt/core.h>

#include "lib_base/thread.hpp"

namespace lib_base {

namespace {

std::shared_mutex& hook_mutex() {
    static std::shared_mutex mutex;
    return mutex;
}

FatalHook& hook_slot() {
    static FatalHook hook = default_fatal_report;
    return hook;
}

[[noreturn]] void on_terminate() {
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const FatalException&) {
            // Its hook ran where it was raised.
        } catch (const std::exception& e) {
            run_fatal_hook({e.what(), {"<unknown>", 0, 0}});
        } catch (...) {
            run_fatal_hook({std::nullopt, {"<unknown>", 0, 0}});
        }
    } else {
        run_fatal_hook({"terminate called without an active exception", {"<unknown>", 0, 0}});
    }
    std::abort();
}

}  // namespace

SourcePosition SourcePosition::from(const std::source_location& where) {
    return {where.file_name(), where.line(), where.column()};
}

std::string SourcePosition::to_string() const {
    return fmt::format("{}:{}:{}", file, line, column);
}

FatalHook exchange_fatal_hook(FatalHook hook) {
    std::unique_lock lock(hook_mutex());
    FatalHook previous = std::move(hook_slot());
    hook_slot() = hook ? std::move(hook) : FatalHook(default_fatal_report);
    return previous;
}

void run_fatal_hook(const FatalError& error) {
    FatalHook hook;
    {
        std::shared_lock lock(hook_mutex());
        hook = hook_slot();
    }
    hook(error);
}

void default_fatal_report(const FatalError& error) {
    const std::string text =
        fmt::format("thread '{}' panicked at {}:\n{}\n", current_thread_name(),
                    error.position.to_string(), error.message.value_or("panicked"));
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

FatalException::FatalException(FatalError error)
    : std::runtime_error(error.message.value_or("panicked")), error_(std::move(error)) {}

void fatal(std::string message, std::source_location where) {
    FatalError error{std::move(message), SourcePosition::from(where)};
    run_fatal_hook(error);
    throw FatalException(std::move(error));
}

void fatal_without_text(std::source_location where) {
    FatalError error{std::nullopt, SourcePosition::from(where)};
    run_fatal_hook(error);
    throw FatalException(std::move(error));
}

void install_terminate_hook() {
    std::set_terminate(on_terminate);
}

}  // namespace lib_base
