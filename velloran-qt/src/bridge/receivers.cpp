/*
 * Hands property-form reports on to callbacks that take UTF-8 views, and ends the process when a
 * receiver has thrown. Text is converted into a local byte array and passed as a view, so a
 * receiver that wants to keep it must copy it.
 */
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib_base/fatal.hpp"
#include "lib_service/panic.hpp"
#include "velloran_qt/bridge.hpp"

namespace velloran_qt::bridge {
namespace {

// The view borrows the array's bytes, so the array must outlive it; callers keep theirs in a named
// local until the call returns.
std::string_view utf8_view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

}  // namespace

void end_in_receiver(std::string_view receiver, const std::exception_ptr& failure) {
    const std::string message =
        std::string(receiver) + " failed: " + lib_service::panic_message(failure);
    // Rethrowing is the way to tell the held exception's type apart, so `failure` must not be
    // null.
    try {
        std::rethrow_exception(failure);
    } catch (const lib_base::FatalException&) {
        // The hook reported the failure where it was raised; what is left
        // to say is which receiver it ended.
        std::fputs((message + "\n").c_str(), stderr);
    } catch (...) {
        lib_base::run_fatal_hook({message, {}});
    }
    // Reached after the hook returns as well, so neither branch hands control back to the caller.
    std::abort();
}

FormReportCallback edits_to(EditCallback inner) {
    return [inner = std::move(inner)](FormReport kind, const QString& key, const QString& value) {
        // Tested before the kind, so an empty callback is fatal even for a report that would be
        // dropped below.
        if (!inner)
            lib_base::fatal("edits_to: the edit callback has no target");
        if (kind != FormReport::Edited)
            return;
        const QByteArray key_utf8 = key.toUtf8();
        const QByteArray value_utf8 = value.toUtf8();
        inner(utf8_view(key_utf8), utf8_view(value_utf8));
    };
}

void report_property_form(ffi::Events& events, FormReport kind, const QString& key,
                          const QString& value) {
    const QByteArray key_utf8 = key.toUtf8();
    switch (kind) {
        case FormReport::Edited: {
            const QByteArray value_utf8 = value.toUtf8();
            call_receiver("velloran_qt::bridge::ffi::Events::property_edited", [&] {
                events.property_edited(utf8_view(key_utf8), utf8_view(value_utf8));
            });
            return;
        }
        // Both focus kinds share one event, whose flag is true for focus gained and false for
        // focus lost.
        case FormReport::FocusIn:
        case FormReport::FocusOut:
            call_receiver("velloran_qt::bridge::ffi::Events::property_focus", [&] {
                events.property_focus(utf8_view(key_utf8), kind == FormReport::FocusIn);
            });
            return;
        case FormReport::Typed:
            return;
    }
}

}  // namespace velloran_qt::bridge
