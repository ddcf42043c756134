#pragma once
// The texts libpng reports while it reads or writes a picture, kept in
// plain data so that the jump out of its error handler skips no
// destructor. Give a PngMessages as libpng's error pointer with these
// handlers.

#include <png.h>

#include <cstddef>

namespace rid_uri::operation::png_messages {

inline constexpr size_t kMessageSize = 256;

struct PngMessages {
    char error[kMessageSize];
    char warning[kMessageSize];  // the last one
    int warnings;
};

// Copies the text, cut to the buffer.
void copy_message(char* to, png_const_charp text);
// Keeps the error, then jumps back to the caller's setjmp.
void on_error(png_structp png, png_const_charp message);
// Keeps the last warning and counts them.
void on_warning(png_structp png, png_const_charp message);

}  // namespace rid_uri::operation::png_messages
