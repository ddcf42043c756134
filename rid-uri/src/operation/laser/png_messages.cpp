/*
 * Copies libpng's error and warning texts into fixed buffers and leaves a failed call by a long
 * jump.
 */
#include "operation/laser/png_messages.hpp"

#include <cstring>

namespace rid_uri::operation::png_messages {

void copy_message(char* to, png_const_charp text) {
    std::strncpy(to, text != nullptr ? text : "", kMessageSize - 1);
    // strncpy writes no terminator when the text fills the space it was given.
    to[kMessageSize - 1] = '\0';
}

void on_error(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    copy_message(messages->error, message);
    // libpng requires that its error handler never returns.
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    copy_message(messages->warning, message);
    ++messages->warnings;
}

}  // namespace rid_uri::operation::png_messages
