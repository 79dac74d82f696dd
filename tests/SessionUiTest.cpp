// The session store is process-wide and never becomes invalid again: this runs in its own process.
#include "StateTestSupport.h"
#include "processor/SessionUi.h"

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
