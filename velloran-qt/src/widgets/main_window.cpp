#include "velloran_qt/main_window.hpp"

#include <QByteArray>
#include <QHBoxLayout>
#include <QList>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "lib_qt/application.hpp"
#include "lib_qt/canvas_window.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/field_form.hpp"
#include "velloran_qt/generation_panel.hpp"
#include "velloran_qt/project_tree_view.hpp"
#include "widgets/frame.hpp"
#include "widgets/whole_frame.hpp"

namespace velloran_qt {
namespace {

// The outline's height before the user or the preferences set one.
constexpr int kDefaultOutlineHeight = 280;
constexpr int kLeftColumnWidth = 360;
constexpr int kCanvasColumnWidth = 1080;

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void report_scheme(bridge::ffi::Events& events) {
    const bool dark = lib_qt::is_dark_color_scheme();
    bridge::call_receiver("velloran_qt::bridge::ffi::Events::scheme_changed",
                          [&] { events.scheme_changed(dark); });
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<bridge::ffi::Events> events) : events_(std::move(events)) {
    // Qt 6.4's style hints announce no colour-scheme change of their own: the
    // frame's theme and palette changes are the only road. The icons take the
    // new colours before the logic hears of the scheme.
    frame_ = new Frame(*events_, [this] {
        recolor_icons();
        report_scheme(*events_);
    });
    build_menus();
    build_toolbar();

    auto* central = new QSplitter(Qt::Horizontal, frame_);
    central->addWidget(build_left());
    central->addWidget(build_canvas());
    central->setStretchFactor(0, 0);
    central->setStretchFactor(1, 1);
    central->setSizes({kLeftColumnWidth, kCanvasColumnWidth});
    central->setChildrenCollapsible(false);
    frame_->setCentralWidget(central);
}

MainWindow::~MainWindow() {
    // Every widget goes with the frame, the canvas window with its
    // container; the receiver they report to goes last.
    delete frame_;
    frame_ = nullptr;
    canvas_container_.clear();
    events_.reset();
}

QWidget* MainWindow::build_left() {
    auto* column = new QWidget(frame_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    outline_splitter_ = new QSplitter(Qt::Vertical, column);
    tree_ = new ProjectTreeView(events_.get(), outline_splitter_);
    properties_ = new QScrollArea(outline_splitter_);
    widgets::keep_frame_whole(*tree_);
    widgets::keep_frame_whole(*properties_);
    properties_->setWidgetResizable(true);
    properties_->setAccessibleName(QStringLiteral("Properties"));
    property_form_ = new FieldForm(
        true,
        [this](FormReport kind, const QString& key, const QString& value) {
            bridge::report_property_form(*events_, kind, key, value);
        },
        nullptr);
    properties_->setWidget(property_form_);
    outline_splitter_->addWidget(tree_);
    outline_splitter_->addWidget(properties_);
    outline_splitter_->setStretchFactor(0, 0);
    outline_splitter_->setStretchFactor(1, 1);
    outline_splitter_->setChildrenCollapsible(false);
    QObject::connect(outline_splitter_, &QSplitter::splitterMoved, frame_,
                     [this](int position, int) {
                         outline_height_ = position;
                         bridge::call_receiver("velloran_qt::bridge::ffi::Events::outline_resized",
                                               [&] { events_->outline_resized(position); });
                     });
    layout->addWidget(outline_splitter_, 1);

    generation_panel_ = new GenerationPanel(events_.get(), column);
    layout->addWidget(generation_panel_, 0);
    return column;
}

void MainWindow::set_property_form(std::vector<FieldRow> rows,
                                   const std::vector<std::string>& captions, bool rebuild) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(captions.size()));
    for (const std::string& caption : captions)
        texts.push_back(QString::fromStdString(caption));
    property_form_->set_fields(std::move(rows), texts, rebuild);
}

void MainWindow::set_tree(std::vector<TreeRow> rows, int32_t scroll_to) {
    tree_->set_tree(std::move(rows), scroll_to);
}

QWidget* MainWindow::build_canvas() {
    auto* column = new QWidget(frame_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bridge::ffi::Events* events = events_.get();
    canvas_window_ = new lib_qt::CanvasWindow({
        .resized =
            [events](int width, int height, double ratio) {
                bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_resized",
                                      [&] { events->canvas_resized(width, height, ratio); });
            },
        .exposed =
            [events](bool exposed) {
                bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_exposed",
                                      [&] { events->canvas_exposed(exposed); });
            },
        .pressed =
            [events](double x, double y, int button, bool ctrl, bool shift) {
                bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_pressed",
                                      [&] { events->canvas_pressed(x, y, button, ctrl, shift); });
            },
        .moved =
            [events](double x, double y, bool) {
                bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_moved",
                                      [&] { events->canvas_moved(x, y); });
            },
        .released =
            [events](double x, double y, int button, bool ctrl, bool shift) {
                bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_released",
                                      [&] { events->canvas_released(x, y, button, ctrl, shift); });
            },
        .scrolled =
            [events](double x, double y, double delta) {
                return bridge::call_receiver("velloran_qt::bridge::ffi::Events::canvas_scrolled",
                                             [&] { return events->canvas_scrolled(x, y, delta); });
            },
        .key_pressed =
            [events](int key, const QString& text, bool ctrl, bool shift, bool alt) {
                const QByteArray utf8 = text.toUtf8();
                return bridge::call_receiver("velloran_qt::bridge::ffi::Events::key_pressed", [&] {
                    return events->key_pressed(key,
                                               {utf8.constData(), static_cast<size_t>(utf8.size())},
                                               ctrl, shift, alt);
                });
            },
    });
    canvas_container_ = QWidget::createWindowContainer(canvas_window_, column);
    canvas_container_->setFocusPolicy(Qt::StrongFocus);
    canvas_container_->setAccessibleName(QStringLiteral("Canvas"));
    layout->addWidget(canvas_container_, 1);

    auto* tab_row = new QHBoxLayout();
    tab_row->setContentsMargins(0, 0, 0, 0);
    tab_bar_ = new QTabBar(column);
    tab_bar_->setTabsClosable(true);
    tab_bar_->setExpanding(false);
    tab_bar_->setDocumentMode(true);
    tab_bar_->setShape(QTabBar::RoundedSouth);
    auto* new_tab = new QToolButton(column);
    new_tab->setObjectName(QStringLiteral("new-tab"));
    new_tab->setText(QStringLiteral("+"));
    new_tab->setAutoRaise(true);
    new_tab->setToolTip(QStringLiteral("New tab"));
    new_tab->setAccessibleName(QStringLiteral("New tab"));
    tab_row->addWidget(tab_bar_);
    tab_row->addWidget(new_tab);
    tab_row->addStretch(1);
    layout->addLayout(tab_row, 0);

    // Closing the last tab moves the current index to -1: nothing to report.
    QObject::connect(tab_bar_, &QTabBar::currentChanged, frame_, [this](int index) {
        if (index < 0)
            return;
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::tab_activated",
                              [&] { events_->tab_activated(static_cast<uint64_t>(index)); });
    });
    QObject::connect(tab_bar_, &QTabBar::tabCloseRequested, frame_, [this](int index) {
        if (index < 0)
            return;
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::tab_close_requested",
                              [&] { events_->tab_close_requested(static_cast<uint64_t>(index)); });
    });
    QObject::connect(new_tab, &QToolButton::clicked, frame_, [this] {
        bridge::call_receiver("velloran_qt::bridge::ffi::Events::new_tab",
                              [&] { events_->new_tab(); });
    });
    return column;
}

void MainWindow::show_window(int width, int height) {
    frame_->resize(width, height);
    frame_->show();
    apply_outline_height();
    report_scheme(*events_);
}

void MainWindow::raise_window() {
    frame_->setWindowState((frame_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
}

void MainWindow::set_window_title(std::string_view title) {
    frame_->setWindowTitle(from_utf8(title));
}

void MainWindow::set_tabs(std::vector<std::string> titles, int current) {
    const QSignalBlocker blocker(tab_bar_);
    const int wanted = static_cast<int>(titles.size());
    while (tab_bar_->count() > wanted)
        tab_bar_->removeTab(tab_bar_->count() - 1);
    for (int i = 0; i < wanted; ++i) {
        const QString text = from_utf8(titles[static_cast<size_t>(i)]);
        if (i < tab_bar_->count())
            tab_bar_->setTabText(i, text);
        else
            tab_bar_->addTab(text);
    }
    tab_bar_->setCurrentIndex(current);
}

void MainWindow::set_outline_height(int height) {
    outline_height_ = height;
    apply_outline_height();
}

void MainWindow::apply_outline_height() {
    const int height = outline_height_ > 0 ? outline_height_ : kDefaultOutlineHeight;
    const int total = outline_splitter_->height();
    if (total - height <= 0)
        return;
    const QSignalBlocker blocker(outline_splitter_);
    outline_splitter_->setSizes({height, total - height});
}

void MainWindow::set_generation_buttons(std::string_view text, bool export_enabled) {
    generation_panel_->set_buttons(text, export_enabled);
}

void MainWindow::set_generation_panel(const GenerationPanelState& state) {
    generation_panel_->set_state(state);
}

void MainWindow::set_status(std::string_view text, bool busy, float fraction, int32_t pending) {
    generation_panel_->set_notice(text, busy, fraction, pending);
}

QMainWindow* MainWindow::frame() const {
    return frame_;
}

}  // namespace velloran_qt
