#include "velloran_qt/generation_panel.hpp"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <array>
#include <optional>

#include "lib_base/saturate.hpp"
#include "velloran_qt/bridge.hpp"

namespace velloran_qt {
namespace {

constexpr int kProgressSteps = 1000;

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QColor> tone_colour(Tone tone) {
    switch (tone) {
        case kToneGreen:
            return QColor(0x4C, 0xAF, 0x50);
        case kToneOrange:
            return QColor(0xFF, 0x98, 0x00);
        case kToneRed:
            return QColor(0xF4, 0x43, 0x36);
        case kToneBlue:
            return QColor(0x21, 0x96, 0xF3);
        case kToneGrey:
            return QColor(0x88, 0x88, 0x88);
        default:
            return std::nullopt;
    }
}

void set_tone(QLabel& label, Tone tone) {
    const auto colour = tone_colour(tone);
    if (!colour) {
        label.setPalette(QPalette());
        return;
    }
    QPalette palette = label.palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(*colour));
    label.setPalette(palette);
}

void raise_action(bridge::ffi::Events* events, std::string_view name) {
    bridge::call_receiver("velloran_qt::bridge::ffi::Events::action",
                          [&] { events->action(name); });
}

}  // namespace

GenerationPanel::GenerationPanel(bridge::ffi::Events* events, QWidget* parent)
    : QWidget(parent),
      events_(events),
      issues_box_(new QWidget(this)),
      title_label_(new QLabel(issues_box_)),
      count_label_(new QLabel(issues_box_)),
      detail_label_(new QLabel(issues_box_)),
      notice_box_(new QWidget(this)),
      notice_label_(new QLabel(notice_box_)),
      progress_bar_(new QProgressBar(notice_box_)),
      pending_label_(new QLabel(notice_box_)),
      generate_button_(new QPushButton(QStringLiteral("Generate"), this)),
      export_button_(new QPushButton(QStringLiteral("Export"), this)) {
    auto* layout = new QVBoxLayout(this);

    auto* issues_layout = new QVBoxLayout(issues_box_);
    issues_layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QHBoxLayout();
    heading->addWidget(title_label_, 1);
    heading->addWidget(count_label_, 0);
    issues_layout->addLayout(heading);
    issues_layout->addWidget(detail_label_);
    QFont title_font = title_label_->font();
    title_font.setWeight(QFont::Bold);
    title_label_->setFont(title_font);
    title_label_->setTextFormat(Qt::PlainText);
    // The count opens the list of issues, each selecting its operation.
    count_label_->setObjectName(QStringLiteral("velloran-issue-count"));
    count_label_->setAccessibleName(QStringLiteral("Issues"));
    count_label_->setCursor(Qt::PointingHandCursor);
    count_label_->setFocusPolicy(Qt::TabFocus);
    count_label_->installEventFilter(this);
    detail_label_->setWordWrap(true);
    detail_label_->setForegroundRole(QPalette::PlaceholderText);
    issues_box_->hide();
    layout->addWidget(issues_box_);

    auto* notice_layout = new QHBoxLayout(notice_box_);
    notice_layout->setContentsMargins(0, 0, 0, 0);
    notice_label_->setWordWrap(true);
    notice_layout->addWidget(notice_label_, 1);
    progress_bar_->setTextVisible(false);
    notice_layout->addWidget(progress_bar_, 0);
    notice_layout->addWidget(pending_label_, 0);
    notice_box_->setAccessibleName(QStringLiteral("Notice"));
    notice_box_->hide();
    layout->addWidget(notice_box_);

    auto* buttons = new QHBoxLayout();
    generate_button_->setAccessibleName(QStringLiteral("Generate"));
    generate_button_->setObjectName(QStringLiteral("generate-button"));
    export_button_->setAccessibleName(QStringLiteral("Export"));
    export_button_->setObjectName(QStringLiteral("export-button"));
    export_button_->setEnabled(false);
    buttons->addWidget(generate_button_, 0);
    buttons->addWidget(export_button_, 0);
    layout->addLayout(buttons);

    // The caption never changes the action: what "generate" does in the
    // current state is the action dispatcher's to decide.
    connect(generate_button_, &QPushButton::clicked, this,
            [this] { raise_action(events_, "generate"); });
    connect(export_button_, &QPushButton::clicked, this,
            [this] { raise_action(events_, "export-gcode"); });
}

GenerationPanel::~GenerationPanel() = default;

bool GenerationPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == count_label_) {
        const bool clicked = event->type() == QEvent::MouseButtonRelease &&
                             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const bool keyed = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        if (clicked || keyed) {
            raise_action(events_, "show-issues");
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GenerationPanel::set_buttons(std::string_view text, bool export_enabled) {
    generate_button_->setText(from_utf8(text));
    export_button_->setEnabled(export_enabled);
}

void GenerationPanel::set_state(const GenerationPanelState& state) {
    const size_t count = state.issues.size();
    issues_box_->setVisible(!state.title.empty() || !state.detail.empty() || count > 0);

    title_label_->setText(from_utf8(state.title));
    set_tone(*title_label_, state.title_tone);

    count_label_->setVisible(count > 0);
    count_label_->setText(
        QStringLiteral("\u26A0 %1 %2")
            .arg(count)
            .arg(count == 1 ? QStringLiteral("issue") : QStringLiteral("issues")));
    set_tone(*count_label_, state.any_critical != 0 ? kToneRed : kToneOrange);

    detail_label_->setText(from_utf8(state.detail));
    detail_label_->setVisible(!state.detail.empty());

    QStringList texts;
    texts.reserve(static_cast<qsizetype>(count));
    for (const auto& issue : state.issues)
        texts.push_back(from_utf8(issue.text));
    count_label_->setToolTip(texts.join(QLatin1Char('\n')));
}

void GenerationPanel::set_notice(std::string_view text, bool busy, float fraction,
                                 int32_t pending) {
    notice_label_->setText(from_utf8(text));
    notice_label_->setVisible(!text.empty());

    progress_bar_->setVisible(busy);
    if (fraction < 0.0F) {
        progress_bar_->setRange(0, 0);
    } else {
        progress_bar_->setRange(0, kProgressSteps);
        progress_bar_->setValue(
            lib_base::saturating_cast<int>(static_cast<double>(fraction) * kProgressSteps));
    }

    pending_label_->setVisible(pending > 0);
    pending_label_->setText(QStringLiteral("Receiving changes\u2026 (%1)").arg(pending));

    notice_box_->setVisible(!text.empty() || busy || pending > 0);
}

QIcon tinted_icon(const QString& name, const QColor& colour, int size) {
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    QIcon tinted;
    // Asked of a missing resource, the SVG engine warns on every draw.
    if (!QFile::exists(path))
        return tinted;
    const QIcon source(path);
    for (const double ratio : std::array{1.0, 1.25, 1.5, 2.0, 3.0}) {
        QPixmap pixmap = source.pixmap(QSize(size, size), ratio, QIcon::Normal, QIcon::Off);
        if (pixmap.isNull())
            continue;
        {
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colour);
        }
        tinted.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return tinted;
}

}  // namespace velloran_qt
