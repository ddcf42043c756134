#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

#include "velloran_qt/dialogs.hpp"

namespace velloran_qt::dialogs {
namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The process is started directly with the target as its own argument: a
// shell would re-read "&", "|" or ";" in a file name as commands. Nothing
// waits for the handler; a detached process is reaped by the system.
class DesktopOpener final : public ExternalOpener {
  public:
    DesktopOpener(QString program, QStringList leading)
        : program_(std::move(program)), leading_(std::move(leading)) {}

    std::optional<std::string> open_external(std::string_view target) override {
        QProcess process;
        process.setProgram(program_);
        process.setArguments(QStringList(leading_) << from_utf8(target));
        if (process.startDetached())
            return std::nullopt;
        const QByteArray error = process.errorString().toUtf8();
        return std::string(error.constData(), static_cast<size_t>(error.size()));
    }

  private:
    QString program_;
    QStringList leading_;
};

}  // namespace

std::shared_ptr<ExternalOpener> make_external_opener() {
#if defined(_WIN32)
    // `start` takes its first quoted argument as a window title: an empty
    // one keeps a quoted target from being read as the title.
    return std::make_shared<DesktopOpener>(QStringLiteral("cmd"), QStringList{"/C", "start", ""});
#elif defined(__APPLE__)
    return std::make_shared<DesktopOpener>(QStringLiteral("open"), QStringList{});
#else
    return std::make_shared<DesktopOpener>(QStringLiteral("xdg-open"), QStringList{});
#endif
}

std::shared_ptr<ExternalOpener> make_external_opener(std::string program) {
    return std::make_shared<DesktopOpener>(from_utf8(program), QStringList{});
}

velloran_ui_app::services::help::Opener make_url_opener() {
    return [](std::string_view address) -> std::expected<void, std::string> {
        const std::string text(address);
        // Strict parsing refuses what tolerant parsing would repair, so the
        // handler gets exactly the address that was checked.
        const QUrl url(from_utf8(address), QUrl::StrictMode);
        if (!url.isValid())
            return std::unexpected(text + " is not a valid address");
        const QString scheme = url.scheme().toLower();
        if (scheme != QStringLiteral("https") && scheme != QStringLiteral("file"))
            return std::unexpected(text + " is neither an https nor a file address");
        if (!QDesktopServices::openUrl(url))
            return std::unexpected("no application opened " + text);
        return {};
    };
}

}  // namespace velloran_qt::dialogs
