#include "lib_qt/application.hpp"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QFileOpenEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace lib_qt {
namespace {

std::atomic<uint64_t> paint_events{0};

// QApplication keeps references to the count and the vector for its whole
// life, so both live as long as the process.
struct Arguments {
    int count = 1;
    std::string name;
    std::string platform_flag = "-platform";
    std::string platform;
    std::array<char*, 4> vector{};
};

Arguments& arguments() {
    static Arguments args;
    return args;
}

// The scheme set_color_scheme chose: 1 light, 2 dark; nothing while the
// style's own palette is in use.
std::optional<int> chosen_scheme;

class PaintCounter : public QObject {
  public:
    using QObject::QObject;
    ~PaintCounter() override = default;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paint_events.fetch_add(1, std::memory_order_relaxed);
        return QObject::eventFilter(watched, event);
    }
};

class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    ~FileOpenFilter() override = default;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FileOpen)
            return QObject::eventFilter(watched, event);
        auto* open = dynamic_cast<QFileOpenEvent*>(event);
        if (open == nullptr)
            return QObject::eventFilter(watched, event);
        auto path = open->file();
        if (path.isEmpty())
            path = open->url().toLocalFile();
        if (path.isEmpty())
            return QObject::eventFilter(watched, event);
        bridge::ffi::file_opened(path.toUtf8().toStdString());
        return true;
    }
};

// Every dialog fits the screen it opens on: one that opened wider or
// taller than it would show neither its far side nor its buttons.
class ScreenFit : public QObject {
  public:
    using QObject::QObject;
    ~ScreenFit() override = default;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown, and again whenever a shown dialog changes its size (a
        // form that builds its rows once open).
        const bool shown = event->type() == QEvent::Show;
        if (shown || event->type() == QEvent::Resize)
            if (auto* dialog = qobject_cast<QDialog*>(watched);
                dialog && dialog->isWindow() && (shown || dialog->isVisible()))
                fit_window_to_screen(*dialog);
        return QObject::eventFilter(watched, event);
    }
};

QPalette dark_palette() {
    QPalette palette;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(230, 230, 230);
    const QColor disabled(127, 127, 127);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 66));
    palette.setColor(QPalette::Mid, QColor(40, 40, 40));
    palette.setColor(QPalette::Dark, QColor(25, 25, 25));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

QPalette light_palette() {
    QPalette palette;
    const QColor window(239, 239, 239);
    const QColor text(0, 0, 0);
    const QColor disabled(160, 160, 160);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(202, 202, 202));
    palette.setColor(QPalette::Mid, QColor(184, 184, 184));
    palette.setColor(QPalette::Dark, QColor(159, 159, 159));
    palette.setColor(QPalette::Shadow, QColor(118, 118, 118));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

}  // namespace

void start_application(const std::string& name, const std::string& desktop_file_name,
                       const std::string& icon_path, const std::string& platform) {
    if (QCoreApplication::instance() != nullptr)
        return;
    auto& args = arguments();
    args.name = name;
    args.vector = {args.name.data(), nullptr, nullptr, nullptr};
    args.count = 1;
    if (!platform.empty()) {
        args.platform = platform;
        args.vector[1] = args.platform_flag.data();
        args.vector[2] = args.platform.data();
        args.count = 3;
    }
    auto* application = new QApplication(args.count, args.vector.data());
    QCoreApplication::setApplicationName(QString::fromStdString(name));
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktop_file_name));
    if (!icon_path.empty())
        QGuiApplication::setWindowIcon(QIcon(QString::fromStdString(icon_path)));
    application->installEventFilter(new PaintCounter(application));
    application->installEventFilter(new FileOpenFilter(application));
    application->installEventFilter(new ScreenFit(application));
}

void fit_window_to_screen(QWidget& window) {
    // The screen it opens on: its parent's, where it has one.
    QScreen* screen =
        window.parentWidget() != nullptr ? window.parentWidget()->screen() : window.screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame, as far as it is known yet.
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const int frame_x = std::max(0, outer.width() - inner.width());
    const int frame_y = std::max(0, outer.height() - inner.height());
    const int max_width = std::max(1, area.width() - frame_x);
    const int max_height = std::max(1, area.height() - frame_y);
    QSize size = window.size();
    if (size.width() > max_width) {
        // A line of text that does not wrap holds the window at its width:
        // its labels wrap from here on, the widest first, until none does.
        for (const int over : {max_width, max_width / 2, 0}) {
            if (window.minimumSizeHint().width() <= max_width)
                break;
            for (QLabel* label : window.findChildren<QLabel*>())
                if (!label->wordWrap() && label->minimumSizeHint().width() > over)
                    label->setWordWrap(true);
            if (QLayout* layout = window.layout(); layout != nullptr)
                layout->activate();
        }
        size.setWidth(max_width);
        // Wrapped text takes the height the narrower width needs.
        if (QLayout* layout = window.layout(); layout != nullptr && layout->hasHeightForWidth())
            size.setHeight(std::max(size.height(), layout->totalHeightForWidth(max_width)));
    }
    size.setHeight(std::min(size.height(), max_height));
    if (size != window.size()) {
        window.setMinimumSize(window.minimumSize().boundedTo(size));
        window.resize(size);
    }
    const QPoint at = window.pos();
    const int x = std::clamp(at.x(), area.left(),
                             std::max(area.left(), area.right() + 1 - frame_x - window.width()));
    const int y = std::clamp(at.y(), area.top(),
                             std::max(area.top(), area.bottom() + 1 - frame_y - window.height()));
    if (QPoint(x, y) != at)
        window.move(x, y);
}

int exec_application() {
    return QApplication::exec();
}

void quit_application() {
    // Not quit(): in Qt 6 it first asks every window to close, and the main
    // window refuses, since closing is the logic's decision (which ends by
    // calling this), so the loop would never return.
    QCoreApplication::exit(0);
}

void shutdown_application() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete application;
}

void show_error_box(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

// Qt 6.4 has no colour scheme of its own to set: the choice is a palette,
// and the answer of is_dark_color_scheme follows the choice. The choice is
// stored before the palette changes, since widgets that hear of the change
// ask is_dark_color_scheme at once.
void set_color_scheme(int mode) {
    if (mode == 1) {
        chosen_scheme = 1;
        QApplication::setPalette(light_palette());
        return;
    }
    if (mode == 2) {
        chosen_scheme = 2;
        QApplication::setPalette(dark_palette());
        return;
    }
    chosen_scheme.reset();
    QApplication::setPalette(QApplication::style()->standardPalette());
}

bool is_dark_color_scheme() {
    if (chosen_scheme)
        return *chosen_scheme == 2;
    const auto window = QGuiApplication::palette().brush(QPalette::Current, QPalette::Window);
    return window.color().lightness() < 128;
}

uint64_t paint_count() {
    return paint_events.load(std::memory_order_relaxed);
}

std::vector<WindowCapture> grab_window_png(const std::string& excluded) {
    std::vector<WindowCapture> captures;
    const auto excluded_name = QString::fromStdString(excluded);
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (!excluded_name.isEmpty() && widget->objectName() == excluded_name)
            continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!widget->grab().save(&buffer, "PNG"))
            continue;
        auto name = widget->windowTitle();
        if (name.isEmpty())
            name = widget->objectName();
        if (name.isEmpty())
            name = QStringLiteral("window");
        const auto utf8 = name.toUtf8();
        captures.push_back({std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                            std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return captures;
}

}  // namespace lib_qt
