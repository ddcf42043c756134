#include "velloran_qt/generation_panel.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt_app.hpp"

namespace velloran_qt::generation_panel_test {
namespace {

using testing::EventRecord;
using testing::RecordingEvents;

const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kRed(0xF4, 0x43, 0x36);

// The panel's labels in their construction order: title, count, detail,
// notice, pending.
class GenerationPanelTest : public testing::QtApp {
  protected:
    void SetUp() override {
        QtApp::SetUp();
        events = std::make_unique<RecordingEvents>(record);
        panel = std::make_unique<GenerationPanel>(events.get(), nullptr);
        const auto labels = panel->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 5);
        title = labels[0];
        count = labels[1];
        detail = labels[2];
        notice = labels[3];
        pending = labels[4];
        progress = panel->findChild<QProgressBar*>();
        generate = panel->findChild<QPushButton*>("generate-button");
        export_button = panel->findChild<QPushButton*>("export-button");
        ASSERT_NE(progress, nullptr);
        ASSERT_NE(generate, nullptr);
        ASSERT_NE(export_button, nullptr);
    }
    void TearDown() override {
        panel.reset();
        events.reset();
        QtApp::TearDown();
    }

    QWidget* issues_box() const { return title->parentWidget(); }
    QWidget* notice_box() const { return notice->parentWidget(); }
    static QColor text_colour(const QLabel* label) {
        return label->palette().brush(QPalette::Active, QPalette::WindowText).color();
    }

    std::shared_ptr<EventRecord> record = std::make_shared<EventRecord>();
    std::unique_ptr<RecordingEvents> events;
    std::unique_ptr<GenerationPanel> panel;
    QLabel* title = nullptr;
    QLabel* count = nullptr;
    QLabel* detail = nullptr;
    QLabel* notice = nullptr;
    QLabel* pending = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* generate = nullptr;
    QPushButton* export_button = nullptr;
};

TEST_F(GenerationPanelTest, StartsWithBothBoxesHiddenAndExportDisabled) {
    EXPECT_TRUE(issues_box()->isHidden());
    EXPECT_TRUE(notice_box()->isHidden());
    EXPECT_EQ(generate->text(), "Generate");
    EXPECT_EQ(generate->accessibleName(), "Generate");
    EXPECT_EQ(export_button->text(), "Export");
    EXPECT_EQ(export_button->accessibleName(), "Export");
    EXPECT_FALSE(export_button->isEnabled());
    EXPECT_EQ(notice_box()->accessibleName(), "Notice");
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

struct StateCase {
    const char* name;
    GenerationPanelState state;
    bool box_shown;
    bool count_shown;
    QString count_text;
    QColor count_colour;
    QString tooltip;
    bool detail_shown;
};

TEST_F(GenerationPanelTest, StatesShowTheirBoxCountAndDetail) {
    const std::vector<StateCase> cases = {
        {"nothing", {}, false, false, {}, {}, {}, false},
        {"title alone",
         {.title = "Toolpaths ready", .title_tone = kToneGreen},
         true,
         false,
         {},
         {},
         {},
         false},
        {"detail alone", {.detail = "3 operations"}, true, false, {}, {}, {}, true},
        {"one issue",
         {.title = "Check", .issues = {{"No tool chosen", 0}}},
         true,
         true,
         QStringLiteral("\u26A0 1 issue"),
         kOrange,
         "No tool chosen",
         false},
        {"two issues",
         {.title = "Check", .issues = {{"No tool chosen", 0}, {"Depth is 0", 0}}},
         true,
         true,
         QStringLiteral("\u26A0 2 issues"),
         kOrange,
         "No tool chosen\nDepth is 0",
         false},
        {"a critical one",
         {.any_critical = 1, .issues = {{"Outside the machine", 1}, {"Slow", 0}}},
         true,
         true,
         QStringLiteral("\u26A0 2 issues"),
         kRed,
         "Outside the machine\nSlow",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->set_state(c.state);
        EXPECT_EQ(!issues_box()->isHidden(), c.box_shown);
        EXPECT_EQ(!count->isHidden(), c.count_shown);
        EXPECT_EQ(!detail->isHidden(), c.detail_shown);
        EXPECT_EQ(title->text(), QString::fromStdString(c.state.title));
        if (!c.count_shown)
            continue;
        EXPECT_EQ(count->text(), c.count_text);
        EXPECT_EQ(text_colour(count), c.count_colour);
        EXPECT_EQ(count->toolTip(), c.tooltip);
    }
}

TEST_F(GenerationPanelTest, TitleTonesColourTheHeadingAndOtherValuesRestoreTheDefault) {
    const QColor plain = text_colour(title);
    const std::vector<std::pair<Tone, QColor>> tones = {
        {1, QColor(0x4C, 0xAF, 0x50)}, {2, kOrange}, {3, kRed}, {4, QColor(0x21, 0x96, 0xF3)},
        {5, QColor(0x88, 0x88, 0x88)},
    };
    for (const auto& [tone, colour] : tones) {
        panel->set_state({.title = "Heading", .title_tone = tone});
        EXPECT_EQ(text_colour(title), colour) << int(tone);
        panel->set_state({.title = "Heading", .title_tone = 0});
        EXPECT_EQ(text_colour(title), plain) << "tone 0 after " << int(tone);
    }
    panel->set_state({.title = "Heading", .title_tone = kToneRed});
    panel->set_state({.title = "Heading", .title_tone = 6});
    EXPECT_EQ(text_colour(title), plain);
}

struct NoticeCase {
    const char* name;
    std::string text;
    bool busy;
    float fraction;
    int32_t pending;
    bool bar_shown;
    int maximum;
    int value;
    bool pending_shown;
    bool box_shown;
};

TEST_F(GenerationPanelTest, NoticesShowTextProgressAndPendingChanges) {
    const std::vector<NoticeCase> cases = {
        {"busy without a value", "Generating", true, -1.0F, 0, true, 0, -1, false, true},
        {"a quarter", "Generating", true, 0.25F, 0, true, 1000, 250, false, true},
        {"truncated", "", true, 0.9999F, 0, true, 1000, 999, false, true},
        {"not busy hides the bar", "Saved", false, 0.5F, 0, false, 1000, 500, false, true},
        {"pending alone", "", false, 0.0F, 3, false, 1000, 0, true, true},
        {"nothing", "", false, 0.0F, 0, false, 1000, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->set_notice(c.text, c.busy, c.fraction, c.pending);
        EXPECT_EQ(notice->text(), QString::fromStdString(c.text));
        EXPECT_EQ(!notice->isHidden(), !c.text.empty());
        EXPECT_EQ(!progress->isHidden(), c.bar_shown);
        EXPECT_EQ(progress->minimum(), 0);
        EXPECT_EQ(progress->maximum(), c.maximum);
        if (c.maximum > 0) {
            EXPECT_EQ(progress->value(), c.value);
        }
        EXPECT_EQ(!pending->isHidden(), c.pending_shown);
        EXPECT_EQ(!notice_box()->isHidden(), c.box_shown);
    }
    panel->set_notice("", false, 0.0F, 3);
    EXPECT_EQ(pending->text(), QStringLiteral("Receiving changes\u2026 (3)"));
}

TEST_F(GenerationPanelTest, GenerateRaisesItsActionWhateverItsCaptionAndExportOnlyOnceEnabled) {
    panel->set_buttons("Stop", false);
    EXPECT_EQ(generate->text(), "Stop");
    generate->click();
    export_button->click();
    EXPECT_EQ(record->calls, std::vector<std::string>{"action generate"});

    panel->set_buttons("Generate", true);
    export_button->click();
    generate->click();
    EXPECT_EQ(record->calls, (std::vector<std::string>{"action generate", "action export-gcode",
                                                       "action generate"}));
}

// The count opens the list of issues, by a click or from the keyboard.
TEST_F(GenerationPanelTest, TheIssueCountRaisesShowIssues) {
    panel->set_state({.title = "Check", .issues = {{"No tool chosen", 0}}});
    EXPECT_EQ(count->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(count, Qt::LeftButton);
    QTest::mouseClick(count, Qt::RightButton);
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(record->calls,
              (std::vector<std::string>{"action show-issues", "action show-issues"}));
}

TEST_F(GenerationPanelTest, TintedIconsAreTheColourAtEveryRatioAndKeepTheAlpha) {
    const QIcon icon = tinted_icon("test-mark", Qt::red, 24);
    ASSERT_FALSE(icon.isNull());
    for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = icon.pixmap(QSize(24, 24), ratio).toImage();
        ASSERT_EQ(image.width(), static_cast<int>(24 * ratio));
        const QColor inside = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(inside, QColor(Qt::red));
        EXPECT_EQ(inside.alpha(), 255);
        // The mark leaves a margin of 2 of 24: that stays transparent.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    EXPECT_TRUE(tinted_icon("no-such-icon", Qt::red, 24).availableSizes().isEmpty());
}

}  // namespace
}  // namespace velloran_qt::generation_panel_test
