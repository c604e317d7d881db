#include <gtest/gtest.h>

#include <QLabel>

#include "app/ContentView.hpp"
#include "platform/ui/Renderer.hpp"
#include "platform/ui/View.hpp"
#include "tests/app/Scripted.hpp"

using namespace platform::ui;
using app_test::Log;
using app_test::ScriptedInstaller;
using app_test::ScriptedPlatform;

namespace {

using Content = app::BasicContentView<ScriptedInstaller, ScriptedPlatform>;

struct Rig {
    Log log;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>(log);
    Content view{installer};
};

}  // namespace

TEST(ContentView, TheTreeHoldsTheLogoAndTheStatusInAMarginWithAnOnAppearAction) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        Rig rig;
        rig.installer->installed = installed;
        const AnyView body = rig.view.body();
        EXPECT_EQ(rig.installer->statusQueries, 1);

        const auto* onAppear = body.as<OnAppear>();
        ASSERT_TRUE(onAppear);
        ASSERT_TRUE(onAppear->action);
        const auto* padding = onAppear->content.as<Padding>();
        ASSERT_TRUE(padding);
        EXPECT_EQ(padding->edges, EdgeSet::all());
        EXPECT_EQ(padding->length, 32);
        const auto* stack = padding->content.as<VStack>();
        ASSERT_TRUE(stack);
        EXPECT_EQ(stack->alignment, HorizontalAlignment::center);
        EXPECT_FALSE(stack->spacing);
        ASSERT_EQ(stack->children.size(), 2u);

        const auto* frame = stack->children[0].as<Frame>();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 128);
        EXPECT_EQ(frame->height, 128);
        EXPECT_EQ(frame->alignment, Alignment::center());
        const auto* logo = frame->content.as<Image>();
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->name, "Launcher_logo");
        EXPECT_TRUE(logo->isResizable);
        EXPECT_EQ(logo->capInsets, EdgeInsets{});
        EXPECT_EQ(logo->resizingMode, ResizingMode::stretch);

        const auto* status = stack->children[1].as<Text>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->key, installed ? "Обновление..." : "Установка...");
        EXPECT_EQ(status->style, Font::title2);
    }
}

TEST(ContentView, TheStatusIsJudgedAtEachBuildAndTheErrorTextIsShownNowhere) {
    Rig rig;
    const Content copy = rig.view;
    copy.errorText.set("Ошибка при создании папки");
    EXPECT_EQ(rig.view.errorText.get(), "Ошибка при создании папки");

    const auto widget = render(rig.view.body());
    rig.installer->installed = true;
    const auto rebuilt = render(rig.view.body());
    EXPECT_EQ(rig.installer->statusQueries, 2);

    for (const auto* root : {widget.get(), rebuilt.get()}) {
        const auto labels = root->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text().toStdString(),
                  root == widget.get() ? "Установка..." : "Обновление...");
    }
}

TEST(ContentView, TheContentMeasuresTheLogoAndTheStatusWithTheMarginAround) {
    Rig rig;
    const auto widget = render(rig.view.body());
    View(widget.get()).layoutSubtreeIfNeeded();
    const QLabel* status = widget->findChild<QLabel*>();
    ASSERT_TRUE(status);
    const QSize text = status->sizeHint();
    EXPECT_EQ(View(widget.get()).fittingSize(),
              (Size{static_cast<double>(std::max(128, text.width()) + 64),
                    static_cast<double>(128 + kDefaultStackSpacing + text.height() + 64)}));
}
