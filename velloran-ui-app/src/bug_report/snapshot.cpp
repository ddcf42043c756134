/*
 * Collects what the window knows when a report begins: the selection as JSON, the canvas picture
 * as PNG bytes, window pictures, client, data folder, session and crash files.
 * take_report_snapshot asks each source in turn and leaves a field at its default when the source
 * is absent. Pixels pass through encode_rgba_png, which checks their size and lays out row
 * pointers, and then through write_rgba_png, where libpng appends the encoded bytes to a string.
 */
#include "velloran_ui_app/bug_report/snapshot.hpp"

#include <png.h>

#include <csetjmp>

#include <utility>

namespace velloran_ui_app::bug_report {
namespace {

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// When no flush function is given, libpng falls back to one that treats the io pointer as a C
// FILE; here that pointer is a std::string, so this empty function has to be passed.
void flush_nothing(png_structp) {}

nlohmann::ordered_json optional_id(const std::optional<std::string>& id) {
    return id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json id_array(const std::vector<std::string>& ids) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const std::string& id : ids)
        array.push_back(id);
    return array;
}

}  // namespace

// The record has the same four keys whether or not there is a selection: without one, part and
// group are null and operations and paths are empty arrays.
nlohmann::ordered_json selection_record(const std::optional<selection::Selection>& selection) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["part"] = selection ? optional_id(selection->selected_part->get()) : nullptr;
    record["operations"] =
        id_array(selection ? selection->selected_operations->get() : std::vector<std::string>{});
    record["paths"] =
        id_array(selection ? selection->selected_paths->get() : std::vector<std::string>{});
    record["group"] = selection ? optional_id(selection->selected_group->get()) : nullptr;
    return record;
}

namespace {

// The libpng calls, in a frame that holds only plain data: libpng reports a
// failure by a jump back to the setjmp here, which a destructor would not
// survive (and which lets the compiler keep no object in a register across
// it).
bool write_rgba_png(std::string* out, png_bytepp rows, uint32_t width, uint32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Must come before the calls below, since an error in them jumps back here. Both structs exist
    // by now, so both are freed. Bytes already appended to out stay there, and the caller drops
    // the string on failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_png_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> encode_rgba_png(const view::ReportScreenshot& image) {
    // The row pointers below rely on this size: a 2 by 3 image needs 24 bytes. Widening to 64 bits
    // first keeps width times height from wrapping at 32 bits.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != uint64_t{image.width} * image.height * 4)
        return std::nullopt;
    std::vector<png_bytep> rows(image.height);
    // In an image 2 pixels wide, row 1 starts at byte 8. The cast only satisfies libpng's row
    // type; the pixels are read, not changed.
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.rgba.data() + uint64_t{y} * image.width * 4);
    std::string out;
    if (!write_rgba_png(&out, rows.data(), image.width, image.height))
        return std::nullopt;
    return out;
}

ReportSnapshot take_report_snapshot(const SnapshotSources& sources,
                                    std::vector<std::filesystem::path> crash_reports) {
    ReportSnapshot snapshot;
    snapshot.selection = selection_record(
        sources.selection ? selection::active_selection(*sources.selection) : std::nullopt);
    if (std::shared_ptr<view::UiView> view = sources.view ? sources.view->get() : nullptr) {
        if (std::optional<view::RenderingReport> report = view->rendering_report()) {
            if (report->screenshot) {
                // A picture that fails to encode leaves canvas_png empty, and the snapshot goes on
                // with its other parts.
                snapshot.canvas_png = encode_rgba_png(*report->screenshot);
                // Only the compressed picture travels on.
                report->screenshot.reset();
            }
        }
        snapshot.window_pictures = view->capture_windows();
    }
    if (sources.app) {
        snapshot.client = sources.app->connection.client();
        snapshot.data_dir = sources.app->data_dir;
    }
    if (sources.active)
        snapshot.session = sources.active->session();
    snapshot.crash_reports = std::move(crash_reports);
    return snapshot;
}

}  // namespace velloran_ui_app::bug_report
