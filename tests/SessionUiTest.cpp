// The session store is process-wide and never becomes invalid again: this runs in its own process.
#include "StateTestSupport.h"
#include "processor/SessionUi.h"
#include "ui/editor/LumoraEditor.h"

using namespace statetest;

TEST (SessionUi, NewInstancesOpenWithTheLastCapturedSettings)
{
    LumoraProcessor::getUserPresetDirectory().deleteRecursively();
    {
        LumoraProcessor first;
        first.uiScalePercent = 100;
        ASSERT_TRUE (first.saveUserDefault (false));
    }
    ASSERT_FALSE (qfui::sessionUi.valid.load());
    LumoraProcessor before;
    EXPECT_EQ (before.uiScalePercent.load(), 100);

    before.uiScalePercent = 125;
    before.uiLanguageJa = true;
    before.uiFftSize = 2;
    before.uiDbScale = 3;
    before.uiEqKnobVisible = false;
    before.editWhileBypassed = true;
    before.captureSessionUi();
    EXPECT_TRUE (qfui::sessionUi.valid.load());

    // The record wins over the User Default file; "edit while bypassed" is not part of it.
    LumoraProcessor after;
    EXPECT_EQ (after.uiScalePercent.load(), 125);
    EXPECT_TRUE (after.uiLanguageJa.load());
    EXPECT_EQ (after.uiFftSize.load(), 2);
    EXPECT_EQ (after.uiDbScale.load(), 3);
    EXPECT_FALSE (after.uiEqKnobVisible.load());
    EXPECT_FALSE (after.editWhileBypassed.load());

    // A host restore wins over both for every key it carries.
    auto xml = stateXml (after);
    xml->setAttribute ("uiScalePercent", 175);
    xml->removeAttribute ("uiLanguageJa");
    LumoraProcessor restored;
    restore (restored, *xml);
    EXPECT_EQ (restored.uiScalePercent.load(), 175);
    EXPECT_TRUE (restored.uiLanguageJa.load());

    // A reopened editor reads its own instance's fields: capturing elsewhere does not touch them.
    after.uiScalePercent = 150;
    after.captureSessionUi();
    EXPECT_EQ (restored.uiScalePercent.load(), 175);
}

// A host may impose any size on the editor; the scale it stands for is kept within the menu's
// 75-200 %, in the instance, in the process-wide record and in the next editor opened from it.
TEST (SessionUi, HostImposedSizesAreKeptWithinTheScaleRange)
{
    struct Case
    {
        int width, height, percent, nextWidth;
    };
    for (const auto& c : { Case { 0, 0, 75, 825 }, Case { 5000, 3600, 200, 2200 }, Case { 600, 400, 75, 825 },
                           Case { 1650, 1191, 150, 1650 } })
    {
        LumoraProcessor first;
        {
            velkon::LumoraEditor editor (first);
            editor.setSize (c.width, c.height);
            EXPECT_EQ (first.uiScalePercent.load(), c.percent) << c.width;
            editor.timerCallback();
            EXPECT_EQ (editor.getWidth(), c.width) << "the poll does not fight the host's size";
            first.captureSessionUi();
            EXPECT_EQ (qfui::sessionUi.scalePercent.load(), c.percent) << c.width;
            first.editorBeingDeleted (&editor);
        }
        LumoraProcessor next;
        EXPECT_EQ (next.uiScalePercent.load(), c.percent) << c.width;
        velkon::LumoraEditor editor (next);
        EXPECT_EQ (editor.getWidth(), c.nextWidth) << c.width;
        next.editorBeingDeleted (&editor);
    }

    // An out-of-range copy (a record written before the clamp) still opens a usable editor.
    for (const auto& [percent, width] : { std::pair { 0, 825 }, { 455, 2200 } })
    {
        LumoraProcessor p;
        p.uiScalePercent.store (percent);
        velkon::LumoraEditor editor (p);
        EXPECT_EQ (editor.getWidth(), width) << percent;
        p.editorBeingDeleted (&editor);
    }
}
