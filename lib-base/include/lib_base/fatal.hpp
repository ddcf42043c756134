#pragma once
// Fatal internal errors: a broken invariant that ends the work of the thread
// that found it. Every fatal error goes through one process-wide hook (the
// program installs its crash report there) before the thread unwinds; the
// error is then thrown, so that the guards of background work catch and
// report it and the thread's loop goes on. An exception nobody catches
// reaches the hook through the terminate handler.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace lib_base {

// Where a fatal error was raised.
struct SourcePosition {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;

    static SourcePosition from(const std::source_location& where);
    // "file:line:column".
    std::string to_string() const;
};

struct FatalError {
    // The text the failure carries; nothing for a payload that is no text.
    std::optional<std::string> message;
    SourcePosition position;
};

using FatalHook = std::function<void(const FatalError&)>;

// Installs `hook` as the process-wide hook and gives the one it replaces
// (the default report when none was installed). A null hook restores the
// default.
FatalHook exchange_fatal_hook(FatalHook hook);
// Runs the installed hook on the calling thread.
void run_fatal_hook(const FatalError& error);
// The default hook: "thread '<name>' panicked at <position>:" and the
// message ("panicked" without one) on standard error.
void default_fatal_report(const FatalError& error);

// What a fatal error throws once the hook has run.
class FatalException : public std::runtime_error {
  public:
    explicit FatalException(FatalError error);
    const FatalError& error() const { return error_; }

  private:
    FatalError error_;
};

// Raises a fatal error with a message: runs the hook, then throws
// FatalException.
[[noreturn]] void fatal(std::string message,
                        std::source_location where = std::source_location::current());
// The same for a failure whose payload is no text.
[[noreturn]] void fatal_without_text(std::source_location where = std::source_location::current());

// Makes std::terminate run the hook for an exception nobody caught (its
// what() as the message, "panicked" for one that is no std::exception)
// before the process aborts. A FatalException has been reported already.
void install_terminate_hook();

}  // namespace lib_base
