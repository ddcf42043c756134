// The built program as a user starts it, on the test's private X display:
// `velloran --port 0 plate.vlrn` with HOME in a temporary folder opens its
// window with that project, the screen is grabbed with xwd into the test's
// output folder (as PNG), the canvas found there by its background colour
// shows the part's path at the centre of its usable area (the open fits the
// drawing into it), a second start with a file hands it to the first, and
// closing the window through the window manager's protocol ends the program with status 0, its
// server stopped, the start counted in preferences.toml and the single-instance lock free again.
// Each start is a user's first, so the initial setup opens over the window;
// the tests close it untouched first.

#include <xcb/xcb.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/uuid.hpp"
#include "lib_ui_kit/instance.hpp"
#include "plate_project.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran/gui/identity.hpp"
#include "velloran_qt/canvas/level.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_ui_app/prefs/settings.hpp"

namespace velloran::whole_window_test {
namespace {

namespace fs = std::filesystem;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The environment a desktop session hands the program: the display, the
// sanitizers' options and the Qt platform, from the test's own.
std::vector<std::string> program_environment(const fs::path& home) {
    // The start-up's release check goes to a local port nobody listens on,
    // never to the maker's site.
    std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                 "VELLORAN_RELEASE_FEED=https://127.0.0.1:1/latest.json"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "ASAN_OPTIONS",
                             "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

struct WindowPlace {
    xcb_window_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The test's own connection to the display, to find the program's window
// by its title and ask it to close as a window manager would.
class Display {
  public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // The first window, breadth first from the root, whose _NET_WM_NAME or
    // WM_NAME starts with `title`, with its place on the screen.
    std::optional<WindowPlace> find(const std::string& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_atom_t net_name = atom("_NET_WM_NAME");
        std::deque<xcb_window_t> queue{root};
        while (!queue.empty()) {
            const xcb_window_t window = queue.front();
            queue.pop_front();
            if (window != root && (text_property(window, net_name).starts_with(title) ||
                                   text_property(window, XCB_ATOM_WM_NAME).starts_with(title)))
                return place(window, root);
            auto* tree =
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
            if (tree == nullptr)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return std::nullopt;
    }

    // WM_DELETE_WINDOW, as a window manager sends it for the close button.
    void ask_to_close(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

  private:
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }

    std::string text_property(xcb_window_t window, xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply == nullptr)
            return {};
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        std::string text(bytes, bytes + xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }

    std::optional<WindowPlace> place(xcb_window_t window, xcb_window_t root) {
        auto* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        auto* moved = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root, 0, 0), nullptr);
        std::optional<WindowPlace> found;
        if (geometry != nullptr && moved != nullptr)
            found =
                WindowPlace{window, moved->dst_x, moved->dst_y, geometry->width, geometry->height};
        std::free(geometry);
        std::free(moved);
        return found;
    }

    xcb_connection_t* connection_;
};

uint32_t big_endian_word(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The colour channel `mask` selects, scaled to 0..255.
int channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const uint32_t top = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255u / top);
}

// An xwd dump of a true-colour screen (Z format, 24 or 32 bits a pixel,
// each row padded to its bytes-per-line) as an image; a null image for
// anything else.
QImage read_xwd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100)
        return {};
    std::array<uint32_t, 25> header{};
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = big_endian_word(bytes, i * 4);
    const uint32_t header_size = header[0], format = header[2], width = header[4],
                   height = header[5], byte_order = header[7], bits_per_pixel = header[11],
                   bytes_per_line = header[12], red = header[14], green = header[15],
                   blue = header[16], colours = header[19];
    const size_t pixels = size_t{header_size} + size_t{colours} * 12;
    const size_t cell = bits_per_pixel / 8;
    if (header[1] != 7 || format != 2 || (bits_per_pixel != 24 && bits_per_pixel != 32) ||
        size_t{width} * cell > bytes_per_line ||
        bytes.size() < pixels + size_t{bytes_per_line} * height)
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = pixels + size_t{y} * bytes_per_line + size_t{x} * cell;
            uint32_t pixel = 0;
            for (size_t i = 0; i < cell; ++i) {
                const uint32_t byte = static_cast<uint8_t>(bytes[at + i]);
                pixel |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (cell - 1 - i));
            }
            image.setPixel(static_cast<int>(x), static_cast<int>(y),
                           qRgb(channel(pixel, red), channel(pixel, green), channel(pixel, blue)));
        }
    }
    return image;
}

// The picture xwd takes of `target` (such as "-root -screen"), taken again
// until it reads and `ready` accepts it, or a minute has passed.
bool grab_until(const fs::path& dump, const std::string& target, QImage& picture,
                const std::function<bool(const QImage&)>& ready) {
    const std::string grab = "xwd " + target + " -silent -out '" + dump.string() + "'";
    return lib_service::testing::wait_until(
        [&] {
            if (std::system(grab.c_str()) != 0)
                return false;
            picture = read_xwd(dump);
            return !picture.isNull() && ready(picture);
        },
        std::chrono::seconds(60));
}

// Waits for the program's ready line: under the sanitizers a first start
// (a new library, Qt and Mesa) takes a while on a loaded machine. A start
// that never gets there shows where its threads stand.
void wait_ready(const ServerProcess& program) {
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return program.output().find("Velloran ready") != std::string::npos; },
        std::chrono::seconds(180)))
        << program.output() << "\nits threads:\n"
        << program.thread_stacks();
}

// The window titled `title` once it is shown, waited for up to a minute;
// none (and a failure) when it does not come.
std::optional<WindowPlace> wait_for_window(Display& display, const ServerProcess& program,
                                           const std::string& title) {
    std::optional<WindowPlace> place;
    const bool shown = lib_service::testing::wait_until(
        [&] {
            place = display.find(title);
            return place && place->width > 0;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(shown) << "no window \"" << title << "\"\n" << program.output();
    return shown ? place : std::nullopt;
}

// A start without a current machine opens the initial setup over the
// window; closed untouched it asks nothing and goes, leaving the window as
// a start with a machine would.
void close_initial_setup(Display& display, const ServerProcess& program) {
    const std::optional<WindowPlace> wizard =
        wait_for_window(display, program, "Velloran Initial Setup");
    ASSERT_TRUE(wizard.has_value());
    display.ask_to_close(wizard->id);
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return !display.find("Velloran Initial Setup").has_value(); },
        std::chrono::seconds(60)))
        << program.output();
}

// A project file made by a server of its own: one part, the outline of a
// 100 x 60 mm plate crossed by its two centre lines, on a stock of the same
// size, so the drawing's centre lies on both lines.
void write_plate(const fs::path& file) {
    auto server = ServerProcess::start_server(VELLORAN_EXE);
    HttpClient http(server->port());
    const auto created = http.post("/projects:new", Json{{"name", "Plate"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="60mm" )"
        R"(viewBox="0 0 100 60"><path d="M0 0 H100 V60 H0 Z M0 30 H100 M50 0 V60" )"
        R"(fill="none" stroke="black"/></svg>)";
    const auto imported = http.post("/projects/" + id + "/parts:import-svg",
                                    Json{{"content", svg}, {"name", "plate"}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto stock = http.request("PUT", "/projects/" + id + "/setup/stock",
                                    Json{{"x", 100}, {"y", 60}, {"z", 18}}.dump());
    ASSERT_EQ(stock.status, 200u) << stock.body;
    ASSERT_EQ(http.post("/projects/" + id + ":save", Json{{"path", file.string()}}).status, 200u);
}

// The longest stretch of indices whose count reaches `least`, gaps of up to
// three indices (a grid line) bridged; empty when none does.
std::optional<std::pair<int, int>> longest_run(const std::vector<int>& counts, int least) {
    constexpr int kGap = 3;
    std::optional<std::pair<int, int>> best, current;
    int last = -kGap - 2;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (counts[i] < least)
            continue;
        if (current && i - last <= kGap + 1)
            current->second = i;
        else
            current = std::pair{i, i};
        last = i;
        if (!best || current->second - current->first > best->second - best->first)
            best = current;
    }
    return best;
}

// The area of the window in `colour`: the longest stretch of rows, and of
// columns, of which at least a quarter is that colour (the menu bar's
// gradient and the tab bar have a stray row or two of it at most).
std::optional<QRect> colour_area(const QImage& screen, const WindowPlace& window, QRgb colour) {
    const int width = std::min(window.width, screen.width() - window.x);
    const int height = std::min(window.height, screen.height() - window.y);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    std::vector<int> rows(height, 0), columns(width, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (screen.pixel(window.x + x, window.y + y) == colour) {
                ++rows[y];
                ++columns[x];
            }
        }
    }
    const auto ys = longest_run(rows, width / 4);
    const auto xs = longest_run(columns, height / 4);
    if (!ys || !xs || ys->second - ys->first < height / 4 || xs->second - xs->first < width / 4)
        return std::nullopt;
    return QRect(QPoint(window.x + xs->first, window.y + ys->first),
                 QPoint(window.x + xs->second, window.y + ys->second));
}

QRgb rgb_of(const velloran_qt::canvas::Rgba& colour) {
    return qRgb(colour[0], colour[1], colour[2]);
}

// The canvas's usable area (inside its rulers) as the box of the pixels in
// its background colour, of the dark or the light scheme; empty while the
// canvas has not drawn.
std::optional<QRect> canvas_area(const QImage& screen, const WindowPlace& window,
                                 QRgb& background) {
    for (const auto& palette :
         {velloran_qt::canvas::dark_palette(), velloran_qt::canvas::light_palette()}) {
        if (auto area = colour_area(screen, window, rgb_of(palette.background))) {
            background = rgb_of(palette.background);
            return area;
        }
    }
    return std::nullopt;
}

// Whether a pixel within `radius` of (x, y) is the part paths' colour.
bool path_near(const QImage& screen, int x, int y, int radius) {
    const uint32_t colour = velloran_qt::canvas::kPartPathColour;
    const QColor path(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QColor got(screen.pixel(x + dx, y + dy));
            if (std::abs(got.red() - path.red()) <= 3 &&
                std::abs(got.green() - path.green()) <= 3 &&
                std::abs(got.blue() - path.blue()) <= 3)
                return true;
        }
    }
    return false;
}

// Each test's folders: the output folder CTest names in VELLORAN_TEST_OUTPUT,
// where the screenshots are left, and a scratch root holding the program's
// HOME.
class WholeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
        ASSERT_NE(output, nullptr);
        folder_ = output;
        fs::create_directories(folder_);
        fs::create_directories(home_);
    }

    fs::path folder_;
    lib_service::testing::TempDir root_;
    const fs::path home_ = root_.path() / "home";
};

TEST_F(WholeWindow, OpensItsFileAndClosingStopsEverythingInOrder) {
    const fs::path data = home_ / ".velloran";

    const fs::path plate = root_.path() / "plate.vlrn";
    ASSERT_NO_FATAL_FAILURE(write_plate(plate));

    ServerProcess program(VELLORAN_EXE, {"--port", "0", plate.string()},
                          program_environment(home_));
    ASSERT_NO_FATAL_FAILURE(wait_ready(program));

    Display display;
    ASSERT_TRUE(display.ok());
    const std::optional<WindowPlace> window = wait_for_window(display, program, "Velloran - Plate");
    ASSERT_TRUE(window.has_value());
    EXPECT_GE(window->width, 640);
    EXPECT_GE(window->height, 400);
    ASSERT_NO_FATAL_FAILURE(close_initial_setup(display, program));
    // The second instance's socket is there while the window runs.
    EXPECT_TRUE(fs::exists(data / "velloran.sock"));

    // The screen as a user sees it, once the canvas has drawn the plate:
    // the canvas found by its background colour, the plate's centre lines
    // crossing at the centre of its usable area, the background near its
    // far corner.
    const fs::path dump = folder_ / "whole-window.xwd";
    QImage screen;
    std::optional<QRect> canvas;
    QRgb background = 0;
    ASSERT_TRUE(grab_until(dump, "-root -screen", screen, [&](const QImage& picture) {
        canvas = canvas_area(picture, *window, background);
        return canvas && path_near(picture, canvas->center().x(), canvas->center().y(), 3);
    })) << (canvas ? "no path at the canvas's centre" : "no canvas drawn");
    ASSERT_TRUE(
        screen.save(QString::fromStdString((folder_ / "whole-window.png").string()), "PNG"));
    EXPECT_EQ(screen.pixel(canvas->right() - 4, canvas->top() + 4), background);
    EXPECT_GE(canvas->width(), window->width / 2);
    // The menu bar runs the window's whole width: its two ends have one
    // colour, and it is not the black of an undrawn screen.
    const QRgb left = screen.pixel(window->x + 3, window->y + 3);
    EXPECT_EQ(screen.pixel(window->x + window->width - 3, window->y + 3), left);
    EXPECT_NE(left, qRgb(0, 0, 0));
    fs::remove(dump);

    // A second start with a file hands it over and ends; the first opens it
    // in a tab, which the title then names. The file is made by a server of
    // its own, so the window's follow of its server's projects plays no part.
    const fs::path file = root_.path() / "handed.vlrn";
    {
        auto other = ServerProcess::start_server(VELLORAN_EXE);
        HttpClient http(other->port());
        const auto created = http.post("/projects:new", Json{{"name", "Handed"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        ASSERT_EQ(http.post("/projects/" + id + ":save", Json{{"path", file.string()}}).status,
                  200u);
    }
    ServerProcess second(VELLORAN_EXE, {"--port", "0", file.string()}, program_environment(home_));
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("handed the launch to the running Velloran"), std::string::npos)
        << second.output();
    EXPECT_TRUE(lib_service::testing::wait_until(
        [&] { return display.find("Velloran - Handed").has_value(); }, std::chrono::seconds(60)))
        << program.output();

    display.ask_to_close(window->id);
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return program.output().find("stopping the Velloran server") != std::string::npos; },
        std::chrono::seconds(120)))
        << program.output();
    EXPECT_EQ(program.wait(), 0) << program.output();

    EXPECT_EQ(velloran_ui_app::prefs::load_settings_store(data, root_.path())
                  ->setting_i64("preferences", "startCount", 0),
              1);
    EXPECT_FALSE(fs::exists(data / "velloran.sock"));
    EXPECT_FALSE(fs::exists(data / "server.token"));
    auto next = lib_ui_kit::instance::acquire_instance_lock(data, gui::kInstanceName);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<lib_ui_kit::instance::Held>(*next));
}

// Crash reports an earlier run left in the data folder: the start offers a
// report of them, and closing its form sets both aside.
TEST_F(WholeWindow, CrashReportsLeftBehindOpenAReportAndClosingItSetsThemAside) {
    const fs::path data = home_ / ".velloran";
    fs::create_directories(data);
    const std::vector<std::string> crashes = {"crash-1000.json", "crash-2000.json"};
    for (const std::string& name : crashes)
        std::ofstream(data / name) << R"({"message": "stopped"})";

    ServerProcess program(VELLORAN_EXE, {"--port", "0"}, program_environment(home_));
    ASSERT_NO_FATAL_FAILURE(wait_ready(program));

    Display display;
    ASSERT_TRUE(display.ok());
    ASSERT_NO_FATAL_FAILURE(close_initial_setup(display, program));
    const std::optional<WindowPlace> form = wait_for_window(display, program, "Report a Bug");
    ASSERT_TRUE(form.has_value());
    for (const std::string& name : crashes)
        EXPECT_TRUE(fs::exists(data / name)) << "offered, not yet set aside: " << name;

    display.ask_to_close(form->id);
    EXPECT_TRUE(lib_service::testing::wait_until(
        [&] {
            return std::ranges::all_of(crashes, [&](const std::string& name) {
                return fs::exists(data / "reports" / "crashes" / name);
            });
        },
        std::chrono::seconds(60)))
        << program.output();
    for (const std::string& name : crashes)
        EXPECT_FALSE(fs::exists(data / name)) << name;

    std::optional<WindowPlace> window = display.find("Velloran - New Project");
    ASSERT_TRUE(window.has_value()) << program.output();
    display.ask_to_close(window->id);
    EXPECT_EQ(program.wait(), 0) << program.output();
}

// A user's very first start: no machine is chosen yet, so once the window
// is up the initial setup opens on its first page; closing it untouched and
// then the window ends the program.
TEST_F(WholeWindow, AFirstStartOpensTheInitialSetup) {
    ServerProcess program(VELLORAN_EXE, {"--port", "0"}, program_environment(home_));
    ASSERT_NO_FATAL_FAILURE(wait_ready(program));
    Display display;
    ASSERT_TRUE(display.ok());
    const std::optional<WindowPlace> wizard =
        wait_for_window(display, program, "Velloran Initial Setup");
    ASSERT_TRUE(wizard.has_value());
    EXPECT_NE(program.output().find("showing the initial setup"), std::string::npos);
    EXPECT_GE(wizard->width, 300);

    // The screen as the user sees it, kept for a look. (The dialog's page is
    // checked through its widgets by the window's own tests: under Xvfb a
    // grab of the screen shows the real program's dialog black.)
    const fs::path dump = folder_ / "first-start.xwd";
    QImage screen;
    ASSERT_TRUE(grab_until(dump, "-root -screen", screen, [](const QImage&) { return true; }));
    ASSERT_TRUE(screen.save(QString::fromStdString((folder_ / "first-start.png").string()), "PNG"));
    fs::remove(dump);

    // Closed untouched: nothing to keep, so no question; then the window.
    ASSERT_NO_FATAL_FAILURE(close_initial_setup(display, program));
    std::optional<WindowPlace> window = display.find("Velloran - New Project");
    ASSERT_TRUE(window.has_value()) << program.output();
    display.ask_to_close(window->id);
    EXPECT_EQ(program.wait(), 0) << program.output();
}

// A settings file of 100 KB holding one key 50,000 levels deep, which the
// file's parser would descend until the stack ran out: the window starts
// all the same, on the defaults, with the file set aside beside the new one
// and the log saying why.
TEST_F(WholeWindow, StartsPastASettingsFileNestedTooDeepAndSetsItAside) {
    const fs::path data = home_ / ".velloran";
    fs::create_directories(data);
    std::string key = "preferences";
    for (int i = 1; i < 50000; ++i)
        key += ".a";
    const std::string deep = key + " = 1\n";
    {
        std::ofstream out(data / "preferences.toml", std::ios::binary);
        out << deep;
    }
    ServerProcess program(VELLORAN_EXE, {"--port", "0"}, program_environment(home_));
    ASSERT_NO_FATAL_FAILURE(wait_ready(program));
    Display display;
    ASSERT_TRUE(display.ok());
    ASSERT_NO_FATAL_FAILURE(close_initial_setup(display, program));
    std::optional<WindowPlace> window = display.find("Velloran - New Project");
    ASSERT_TRUE(window.has_value()) << program.output();
    EXPECT_NE(program.output().find("ignoring unreadable preferences"), std::string::npos)
        << program.output();
    // The user is told in the window too, once, in a box of its own.
    const std::optional<WindowPlace> told = wait_for_window(display, program, "Settings Not Read");
    ASSERT_TRUE(told.has_value()) << program.output();
    display.ask_to_close(told->id);
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return !display.find("Settings Not Read").has_value(); }, std::chrono::seconds(60)))
        << program.output();
    std::ifstream kept(data / "preferences.toml.bad", std::ios::binary);
    const std::string aside((std::istreambuf_iterator<char>(kept)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(aside.size(), deep.size());
    EXPECT_TRUE(aside == deep);
    display.ask_to_close(window->id);
    EXPECT_EQ(program.wait(), 0) << program.output();
    // The next start reads the file the first one wrote.
    std::ifstream now(data / "preferences.toml", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(now)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("[preferences]"), std::string::npos) << written;
    EXPECT_LT(written.size(), 10000u);
}

// The plate of the end-to-end test as a client builds it (its pockets,
// holes and tabbed outline with the library's presets), on the shipped
// router, saved into `file` without toolpaths.
void write_plate_with_operations(const fs::path& file) {
    auto server = ServerProcess::start_server(VELLORAN_EXE);
    HttpClient http(server->port());
    EventStream events(server->port());
    const auto built = velloran_server::testing::plate::build_plate_project(
        http, events, velloran_server::testing::plate::Plate{});
    ASSERT_TRUE(built.has_value()) << built.error();
    const auto machine =
        http.request("PUT", "/projects/" + built->id + "/setup/machine",
                     Json{{"machine_id", "d0000002-0000-0000-0000-000000000001"}}.dump());
    ASSERT_EQ(machine.status, 200u) << machine.body;
    ASSERT_EQ(http.post("/projects/" + built->id + ":save", Json{{"path", file.string()}}).status,
              200u);
}

// The window's library with the plate's machine chosen, as the front
// page's walk chooses it (the initial setup or the Machine button enables it
// and makes it the default): the library in `home`'s data folder, through a
// server of its own on it.
void choose_the_plates_machine(const fs::path& home) {
    const fs::path data = home / ".velloran";
    fs::create_directories(data);
    ServerProcess server(
        VELLORAN_EXE, {"--server", "--port", "0", "--library-db", (data / "library.db").string()},
        program_environment(home));
    const std::optional<uint16_t> port = server.wait_for_port(std::chrono::seconds(60));
    ASSERT_TRUE(port.has_value()) << server.output();
    HttpClient http(*port);
    const std::string router = "/machines/d0000002-0000-0000-0000-000000000001";
    ASSERT_EQ(http.post(router + ":enable").status, 204u);
    ASSERT_EQ(http.post(router + ":make-default").status, 204u);
    EXPECT_EQ(server.stop(), 0) << server.output();
}

// The port of the window's own server, from its start-up line.
std::optional<uint16_t> window_server_port(const ServerProcess& program) {
    static const std::regex started("started a Velloran server on port ([0-9]+)");
    std::smatch match;
    const std::string output = program.output();
    if (!std::regex_search(output, match, started))
        return std::nullopt;
    return static_cast<uint16_t>(std::stoi(match[1].str()));
}

// How many pixels of the window's canvas are a toolpath's: the warm colours
// of cuts (amber at the top to crimson at depth), which neither the drawing,
// the grid, the stock nor the cut area uses.
int toolpath_pixels(const QImage& screen, const QRect& canvas) {
    int count = 0;
    for (int y = canvas.top(); y <= canvas.bottom(); ++y) {
        for (int x = canvas.left(); x <= canvas.right(); ++x) {
            const QColor c(screen.pixel(x, y));
            if (c.red() > 150 && c.blue() < 110 && c.red() - c.blue() > 90)
                ++count;
        }
    }
    return count;
}

// How far a grab of the window may stray from the front page's picture: a
// pixel differs when one of its channels is more than kPictureChannelSlack
// apart, and at most kPictureSlack of the pixels may. The window under Xvfb
// and Mesa's software renderer draws the same pixels run after run; the
// slack allows for antialiasing that a driver update moves, never for a
// panel, a label or a toolpath that changed.
constexpr int kPictureChannelSlack = 48;
constexpr double kPictureSlack = 0.002;

// The pixels of `grab` that differ from `reference`, marked in red on a
// faded copy of the grab; none when the sizes differ.
struct PictureDifference {
    int64_t pixels = 0;
    int64_t total = 0;
    QImage marked;
};

PictureDifference picture_difference(const QImage& grab, const QImage& reference) {
    PictureDifference out;
    if (grab.size() != reference.size())
        return out;
    const QImage a = grab.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    out.marked = a;
    out.total = int64_t{a.width()} * a.height();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p(a.pixel(x, y));
            const QColor q(b.pixel(x, y));
            const int apart =
                std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                          std::abs(p.blue() - q.blue())});
            if (apart > kPictureChannelSlack) {
                ++out.pixels;
                out.marked.setPixel(x, y, qRgb(255, 0, 0));
            } else {
                out.marked.setPixel(
                    x, y, qRgb(128 + p.red() / 2, 128 + p.green() / 2, 128 + p.blue() / 2));
            }
        }
    }
    return out;
}

bool matches_front_picture(const QImage& grab, const QImage& reference) {
    const PictureDifference difference = picture_difference(grab, reference);
    return difference.total > 0 && static_cast<double>(difference.pixels) <=
                                       kPictureSlack * static_cast<double>(difference.total);
}

// The front page's picture (docs/window.png): the window on the plate once
// Generate has drawn its toolpaths and the status bar's notice of it has
// gone (it shows for notice::kNoticeDuration; with it the panel lays out
// otherwise, so a picture taken while it shows matches only a grab taken
// within those seconds, which a slow machine misses). The test fails when
// the window no longer draws that picture: a change to what it shows
// redraws the picture in the same commit, with
//     VELLORAN_README_PICTURE=$PWD/docs/window.png ctest --test-dir build/test -R WholeWindow
// which writes the grab there instead of comparing. The grab and, on a
// mismatch, the pixels that differ are left in the test's output folder.
TEST_F(WholeWindow, ShowsThePlateWithItsGeneratedToolpaths) {
    const fs::path plate = root_.path() / "plate.vlrn";
    ASSERT_NO_FATAL_FAILURE(write_plate_with_operations(plate));
    ASSERT_NO_FATAL_FAILURE(choose_the_plates_machine(home_));

    ServerProcess program(VELLORAN_EXE, {"--port", "0", plate.string()},
                          program_environment(home_));
    ASSERT_NO_FATAL_FAILURE(wait_ready(program));
    Display display;
    ASSERT_TRUE(display.ok());
    const std::optional<WindowPlace> window = wait_for_window(display, program, "Velloran - Plate");
    ASSERT_TRUE(window.has_value());
    // A machine is chosen, so the start shows no initial setup.

    // Generate, as the button does: a job on the window's own server.
    const std::optional<uint16_t> port = window_server_port(program);
    ASSERT_TRUE(port.has_value()) << program.output();
    HttpClient http(*port);
    const Json projects = http.get("/projects").json();
    ASSERT_EQ(projects.size(), 1u) << projects.dump();
    const std::string id = projects[0]["id"];
    const auto started = http.post("/projects/" + id + "/toolpaths/jobs");
    ASSERT_EQ(started.status, 200u) << started.body;
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] {
            return http.get("/projects/" + id + "/toolpaths/status").json()["state"] == "ready";
        },
        std::chrono::seconds(120)))
        << http.get("/projects/" + id + "/toolpaths/status").body;

    const fs::path dump = folder_ / "generated-window.xwd";
    QImage screen;
    std::optional<QRect> canvas;
    QRgb background = 0;
    ASSERT_TRUE(grab_until(dump, "-root -screen", screen, [&](const QImage& picture) {
        canvas = canvas_area(picture, *window, background);
        return canvas && toolpath_pixels(picture, *canvas) > 2000;
    })) << (canvas ? "no toolpaths drawn on the canvas" : "no canvas drawn");
    fs::remove(dump);
    QImage picture = screen.copy(window->x, window->y, window->width, window->height);
    if (const char* readme = std::getenv("VELLORAN_README_PICTURE"); readme && *readme) {
        // The picture once the window has settled: the notice gone, then
        // two grabs a moment apart alike.
        std::this_thread::sleep_for(velloran_qt::notice::kNoticeDuration + std::chrono::seconds(2));
        QImage before = picture;
        ASSERT_TRUE(grab_until(dump, "-root -screen", screen, [&](const QImage& grab) {
            QImage now = grab.copy(window->x, window->y, window->width, window->height);
            const bool settled = now == before;
            before = std::move(now);
            return settled;
        })) << "the window did not settle";
        fs::remove(dump);
        picture = before;
        ASSERT_TRUE(picture.save(QString::fromUtf8(readme), "PNG")) << readme;
    } else {
        // The panel and the canvas settle a moment after the toolpaths are
        // drawn (the statistics, the last repaint, the notice's end): the
        // grab is taken again until it matches, and judged by the last one.
        const QImage reference(QString::fromUtf8(VELLORAN_FRONT_PICTURE));
        ASSERT_FALSE(reference.isNull()) << VELLORAN_FRONT_PICTURE << " cannot be read";
        QImage last = picture;
        const bool matched = grab_until(dump, "-root -screen", screen, [&](const QImage& grab) {
            last = grab.copy(window->x, window->y, window->width, window->height);
            return matches_front_picture(last, reference);
        });
        fs::remove(dump);
        picture = last;
        if (!matched) {
            const PictureDifference difference = picture_difference(picture, reference);
            if (!difference.marked.isNull())
                difference.marked.save(
                    QString::fromStdString((folder_ / "front-picture-difference.png").string()),
                    "PNG");
            ADD_FAILURE() << VELLORAN_FRONT_PICTURE << " is no longer what the window draws: "
                          << (difference.total == 0
                                  ? "the window is " + std::to_string(picture.width()) + " x " +
                                        std::to_string(picture.height()) + ", the picture " +
                                        std::to_string(reference.width()) + " x " +
                                        std::to_string(reference.height())
                                  : std::to_string(difference.pixels) + " of " +
                                        std::to_string(difference.total) + " pixels differ")
                          << " (the grab and the difference are in " << folder_.string()
                          << "); if the change is meant, draw the picture again with\n"
                          << "    VELLORAN_README_PICTURE=$PWD/docs/window.png ctest "
                             "--test-dir build/test -R WholeWindow";
        }
    }
    ASSERT_TRUE(
        picture.save(QString::fromStdString((folder_ / "generated-window.png").string()), "PNG"));
    display.ask_to_close(window->id);
    EXPECT_EQ(program.wait(), 0) << program.output();
}

}  // namespace
}  // namespace velloran::whole_window_test
