/*
 * Exercises preset files, the User Default and the two A/B slots through real files in a preset
 * folder prepared by the shared fixture. A preset is made by saving a default instance and editing
 * its XML, then loaded into another instance whose values differ from it, so that kept and
 * replaced parameters can be told apart. Three things are watched around a load or slot switch:
 * the parameter values, stateGeneration, which goes up by one when the sound is replaced, and
 * switchRequest, which asks for a crossfade. Message boxes are caught by Boxes, which records the
 * texts and gives the prepared answer.
 */
#include "AssertionLog.h"
#include "ProcessorTestUtils.h"
#include "StateTestSupport.h"

#include <atomic>
#include <thread>

using namespace statetest;

namespace
{
using PresetTest = CleanPresetFolder;
using AbSlotTest = CleanPresetFolder;

// Compared as whole texts, so a change of wording in the processor has to be repeated here.
const juce::String loadFailedEn =
    "The preset could not be loaded.\n\nThe file is damaged or is not a preset for this product.";
// Goes through CharPointer_UTF8 because a juce::String built from a plain char pointer expects
// ASCII.
const juce::String loadFailedJa = juce::String (juce::CharPointer_UTF8 (
    u8"プリセットを読み込めませんでした。\n\nファイルが壊れているか、この製品のプリセットではありません。"));

// Each call empties the folder again. A test that needs several files must keep the returned
// folder and not call this twice.
juce::File scratchFolder()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

// Written in place: replacing a file with no text would delete it instead.
juce::File writeText (const juce::File& file, const juce::String& text)
{
    // The stream would otherwise append to an existing file. It is a temporary, so the text is
    // written out and the file closed before the return.
    file.deleteFile();
    juce::FileOutputStream (file).writeText (text, false, false, nullptr);
    return file;
}

// The preset a default instance would save, with some values replaced.
juce::String presetText (const std::vector<std::pair<const char*, juce::String>>& values)
{
    LumoraProcessor source;
    auto xml = source.apvts.copyState().createXml();
    // The result of findParam is used unchecked, so the id must be a real parameter. Values are
    // given as text so that malformed numbers can be stored too.
    for (const auto& [id, value] : values)
        findParam (*xml, id)->setAttribute ("value", value);
    return xml->toString();
}

juce::StringArray fileNames (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    // Sorted, so comparisons do not depend on the order in which the disk lists the files.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (PresetTest, PresetsLiveInTheApplicationDataFolderUnderHome)
{
    // Must come first: constructing the instance is what writes the User Default read below.
    LumoraProcessor p;
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto dir = LumoraProcessor::getUserPresetDirectory();
    EXPECT_EQ (dir, home.getChildFile (".config").getChildFile ("Quillfen").getChildFile ("VELKON").getChildFile ("Presets"));

    // The first instance writes the User Default from its defaults and says it plays it.
    const auto userDefault = juce::parseXML (dir.getChildFile ("User Default.qfpd"));
    ASSERT_NE (userDefault, nullptr);
    EXPECT_EQ (userDefault->getTagName(), "Parameters");
    // One child per parameter and nothing else; the interface settings are attributes of the root.
    EXPECT_EQ (userDefault->getNumChildElements(), (int) p.getParameters().size());
    juce::StringArray attributes;
    for (int i = 0; i < userDefault->getNumAttributes(); ++i)
        attributes.add (userDefault->getAttributeName (i));
    // The lists are compared in order, so moving an attribute fails as well as adding or losing
    // one.
    EXPECT_EQ (attributes, juce::StringArray ({ "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible", "uiHelpMode",
                                                "uiPeakMode", "uiFftEnabled", "uiFftSize", "uiOctCorr", "uiDbScale",
                                                "uiFftViewCycle", "editWhileBypassed", "uiLanguageJa" }));
    const auto sel = p.getPresetSelection();
    // 1000 is the id of the User Default and 1 that of the Factory Default, which the unused slot
    // B still carries.
    EXPECT_EQ (sel.currentId, 1000);
    EXPECT_EQ (sel.slotId[0], 1000);
    EXPECT_EQ (sel.slotId[1], 1);
}

TEST_F (PresetTest, EachKindOfLoadKeepsItsOwnList)
{
    const auto file = writeText (scratchFolder().getChildFile ("Other.qfpd"), presetText ({ { "lmfGain", "-4" } }));
    // None of these match the file or the factory values, so a kept parameter shows its value from
    // here and a replaced one shows 0, or the preset's own lmfGain.
    const std::vector<std::pair<const char*, float>> session {
        { "bypass", 1.0f }, { "oversample", 2.0f }, { "gpuProcessing", 1.0f }, { "mode", 1.0f },
        { "hybridMode", 2.0f }, { "input", 1.0f },  { "lmfGain", 3.0f },
    };
    struct Case
    {
        const char* name;
        std::function<void (LumoraProcessor&)> load;
        juce::StringArray kept;
        float lmfGain;
    };
    // The second argument of the load marks the file as the User Default, the third allows a
    // warning box. The kept list shrinks for the User Default, which also brings oversampling and
    // GPU, and grows for the factory default, which leaves the mode and input choices alone.
    const Case cases[] = {
        { "preset file", [&file] (LumoraProcessor& p) { EXPECT_TRUE (p.loadPresetFromPath (file, false, true)); },
          { "bypass", "oversample", "gpuProcessing" }, -4.0f },
        { "user default", [&file] (LumoraProcessor& p) { EXPECT_TRUE (p.loadPresetFromPath (file, true, true)); },
          { "bypass" }, -4.0f },
        { "factory default", [] (LumoraProcessor& p) { p.applyFactoryPreset ({}); },
          { "bypass", "oversample", "gpuProcessing", "mode", "hybridMode", "input" }, 0.0f },
    };
    for (const auto& c : cases)
    {
        LumoraProcessor p;
        for (const auto& [id, v] : session)
            setParam (p, id, v);
        const int generation = p.stateGeneration.load();
        // The sets above may have raised the request, so it is cleared to make sure the load
        // itself raises it.
        p.switchRequest = false;
        c.load (p);
        for (const auto& [id, v] : session)
            if (juce::String (id) != "lmfGain")
                EXPECT_EQ (param (p, id), c.kept.contains (id) ? v : 0.0f) << c.name << ": " << id;
        EXPECT_EQ (param (p, "lmfGain"), c.lmfGain) << c.name;
        EXPECT_EQ (param (p, "presetAB"), 0.0f) << c.name;
        // Exactly one step per load, however many parameters it changes.
        EXPECT_EQ (p.stateGeneration.load(), generation + 1) << c.name;
        EXPECT_TRUE (p.switchRequest.load()) << c.name;
    }
}

TEST_F (PresetTest, ACraftedPresetCannotSwitchKeptParameters)
{
    auto xml = juce::parseXML (presetText ({ { "bypass", "0" }, { "oversample", "0" } }));
    // The same ids are added a second time behind the regular entries. Filtering just the first
    // entry of an id would let the second one through.
    for (const auto& [id, value] : { std::pair { "bypass", "1" }, std::pair { "oversample", "2" },
                                     std::pair { "presetAB", "1" } })
    {
        auto* repeated = xml->createNewChildElement ("PARAM");
        repeated->setAttribute ("id", id);
        repeated->setAttribute ("value", value);
    }
    const auto file = writeText (scratchFolder().getChildFile ("Crafted.qfpd"), xml->toString());

    for (const bool userDefault : { false, true })
    {
        LumoraProcessor p;
        setParam (p, "oversample", 1.0f);
        ASSERT_TRUE (p.loadPresetFromPath (file, userDefault, true));
        EXPECT_EQ (param (p, "bypass"), 0.0f);
        EXPECT_EQ (param (p, "presetAB"), 0.0f);
        EXPECT_FALSE (p.currentSlot.load());
        // A plain preset keeps the session's 1. The User Default takes 0 from the first entry, not
        // 2 from the repeated one.
        EXPECT_EQ (param (p, "oversample"), userDefault ? 0.0f : 1.0f);
    }
}

TEST_F (PresetTest, BadFilesAreRefusedWithAMessageAndChangeNothing)
{
    const auto dir = scratchFolder();
    // The structure stays valid and each id gets an "x" in front, so the refusal can come only
    // from the ids being unknown.
    auto unknownOnly = juce::parseXML (presetText ({}));
    for (auto* child : unknownOnly->getChildIterator())
        child->setAttribute ("id", "x" + child->getStringAttribute ("id"));
    const auto valid = presetText ({ { "lmfGain", "5" } });
    // The text after the XML header, so that a DOCTYPE can be put in front of otherwise valid
    // content.
    const auto body = valid.fromFirstOccurrenceOf ("?>", false, false);

    // Each file is wrong in one respect. The oversized one, for instance, is a valid preset with
    // an attribute of 1 << 20 (1048576) characters added, so its size alone has to be the reason
    // for refusing it.
    const std::vector<std::pair<const char*, juce::String>> files {
        { "all unknown", unknownOnly->toString() },
        { "wrong root", "<Other><PARAM id=\"lmfGain\" value=\"5\"/></Other>" },
        { "no children", "<Parameters uiScalePercent=\"150\"/>" },
        { "not xml", "lmfGain=5" },
        { "doctype", "<!DOCTYPE Parameters [<!ENTITY a \"5\">]>" + body },
        { "oversized", valid.replace ("<Parameters", "<Parameters pad=\"" + juce::String::repeatedString ("x", 1 << 20) + "\"") },
        { "only bad values", "<Parameters><PARAM id=\"lmfGain\" value=\"nan\"/><PARAM id=\"hfGain\" value=\"2 dB\"/></Parameters>" },
        { "root in other letter case", "<PARAMETERS><PARAM id=\"lmfGain\" value=\"5\"/></PARAMETERS>" },
        { "entries in other letter case", "<Parameters><param id=\"lmfGain\" value=\"5\"/></Parameters>" },
        { "empty", {} },
    };
    // Opened before the loads so that it covers them; the check at the end of the test expects no
    // failures from these bad files.
    const AssertionLog assertions;

    for (const bool ja : { false, true })
        for (const auto& [name, text] : files)
        {
            LumoraProcessor p;
            Boxes boxes;
            boxes.attach (p);
            p.uiLanguageJa = ja;
            // Away from the default, so that a refused load which still reset something would
            // change the saved block.
            setParam (p, "hfGain", 1.5f);
            const auto before = saveBlock (p);
            const int generation = p.stateGeneration.load();
            p.switchRequest = false;

            const auto file = writeText (dir.getChildFile (juce::String (name) + ".qfpd"), text);
            // Both kinds of load are tried, one with a warning and one without, and together they
            // may leave a single box.
            EXPECT_FALSE (p.loadPresetFromPath (file, true, true)) << name;
            EXPECT_FALSE (p.loadPresetFromPath (file, false, false)) << name;
            ASSERT_EQ (boxes.warnings.size(), 1u) << name << ": only the warned load shows a box";
            EXPECT_EQ (boxes.warnings[0], ja ? loadFailedJa : loadFailedEn) << name;
            EXPECT_EQ (p.stateGeneration.load(), generation) << name;
            EXPECT_FALSE (p.switchRequest.load()) << name;
            // Comparing the whole saved block also catches changes outside the parameters, such as
            // slots or interface settings.
            EXPECT_EQ (saveBlock (p), before) << name;
        }

    LumoraProcessor p;
    Boxes boxes;
    boxes.attach (p);
    // A file that does not exist is treated like a damaged one and gets one warning.
    EXPECT_FALSE (p.loadPresetFromPath (dir.getChildFile ("missing.qfpd"), false, true));
    EXPECT_EQ (boxes.warnings.size(), 1u);
    EXPECT_EQ (assertions.failures(), "");
}

TEST_F (PresetTest, UnknownIdsAreDroppedAndMissingOnesKeepTheirValues)
{
    auto xml = juce::parseXML (presetText ({ { "lmfGain", "2" } }));
    // The file now has no word on hfGain, so the instance must keep its 1.5. lfGain is still in
    // the file with 0 and has to replace the -1 set below.
    xml->removeChildElement (findParam (*xml, "hfGain"), true);
    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "retiredKnob");
    unknown->setAttribute ("value", 1.0);
    const auto file = writeText (scratchFolder().getChildFile ("Partial.qfpd"), xml->toString());

    LumoraProcessor p;
    setParam (p, "hfGain", 1.5f);
    setParam (p, "lfGain", -1.0f);
    ASSERT_TRUE (p.loadPresetFromPath (file, false, true));
    EXPECT_EQ (param (p, "lmfGain"), 2.0f);
    EXPECT_EQ (param (p, "hfGain"), 1.5f);
    EXPECT_EQ (param (p, "lfGain"), 0.0f);
    // Dropped means dropped from the state as well; otherwise the unknown entry would be written
    // into later saves.
    EXPECT_EQ (findParam (*stateXml (p), "retiredKnob"), nullptr);
}

// What a load gives must be what loading its own save gives, whatever the instance held before.
TEST_F (PresetTest, ALoadedPresetSavesToOneThatLoadsTheSame)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> before;
        std::vector<std::pair<const char*, juce::String>> values;
        std::vector<const char*> dropped;
    };
    // In the first case the file turns stepping on without naming lmfFreq, so the kept 250 has to
    // be fitted to a step during the load, or loading the save would move it. In the second,
    // 1234.5 is limited to 1200, where the parameter already stands. Since the value does not
    // change, nothing else would correct the number stored in the tree. 234.5 and 0.5 both count
    // as a switch turned on.
    const Case cases[] = {
        { "a kept free frequency under stepping turned on", { { "stepFreq", 0.0f }, { "lmfFreq", 250.0f } },
          { { "stepFreq", "1" } }, { "lmfFreq" } },
        { "a frequency beyond its range, already at the top", { { "stepFreq", 0.0f }, { "lmfFreq", 1200.0f } },
          { { "stepFreq", "0" }, { "lmfFreq", "1234.5" } }, {} },
        { "a switch stored as a large number", { { "stepFreq", 0.0f }, { "lmfFreq", 250.0f } },
          { { "stepFreq", "234.5" } }, { "lmfFreq" } },
        { "a switch stored half way, which turns it on", { { "stepFreq", 0.0f }, { "lmfFreq", 250.0f } },
          { { "stepFreq", "0.5" } }, { "lmfFreq" } },
    };
    const auto dir = scratchFolder();
    for (const auto& c : cases)
    {
        auto xml = juce::parseXML (presetText (c.values));
        for (const auto* id : c.dropped)
            xml->removeChildElement (findParam (*xml, id), true);
        const auto file = writeText (dir.getChildFile ("In.qfpd"), xml->toString());

        LumoraProcessor p;
        for (const auto& [id, value] : c.before)
            setParam (p, id, value);
        ASSERT_TRUE (p.loadPresetFromPath (file, false, false)) << c.name;
        // The tree's text is kept, not the parameter values, because the tree is what a save
        // writes and it could hold a number the parameter does not.
        const auto loaded = p.apvts.copyState().toXmlString();
        const auto saved = dir.getChildFile ("Out.qfpd");
        ASSERT_TRUE (p.apvts.copyState().createXml()->writeTo (saved)) << c.name;
        ASSERT_TRUE (p.loadPresetFromPath (saved, false, false)) << c.name;
        EXPECT_EQ (p.apvts.copyState().toXmlString(), loaded) << c.name;
    }
}

TEST_F (PresetTest, InterfaceSettingsComeOnlyFromTheUserDefault)
{
    auto xml = juce::parseXML (presetText ({}));
    // Both numbers are outside what the settings accept: a scale of 250 ends as 200 and a dB scale
    // of 5 as 6.
    xml->setAttribute ("uiScalePercent", 250);
    xml->setAttribute ("uiDbScale", 5);
    xml->setAttribute ("uiLanguageJa", true);
    xml->setAttribute ("editWhileBypassed", true);
    const auto file = writeText (scratchFolder().getChildFile ("Ui.qfpd"), xml->toString());

    LumoraProcessor p;
    // The plain load has to come first. After the User Default load the settings would already
    // hold the file's values and prove nothing.
    ASSERT_TRUE (p.loadPresetFromPath (file, false, true));
    EXPECT_EQ (p.uiScalePercent.load(), 100);
    EXPECT_FALSE (p.uiLanguageJa.load());
    EXPECT_FALSE (p.editWhileBypassed.load());

    ASSERT_TRUE (p.loadPresetFromPath (file, true, true));
    EXPECT_EQ (p.uiScalePercent.load(), 200);
    EXPECT_EQ (p.uiDbScale.load(), 6);
    EXPECT_TRUE (p.uiLanguageJa.load());
    EXPECT_TRUE (p.editWhileBypassed.load());
}

TEST_F (PresetTest, SaveNamesFollowTheNameRules)
{
    const juce::String emptyEn = "That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, "
                                 "which leaves the name empty.";
    const juce::String reservedEn = "That name is reserved for the built-in menu entry (Factory Default).";
    struct Case
    {
        const char* typed;
        const char* written; // nullptr: no file in the chosen folder
        juce::String warning;
    };
    // Trailing spaces and periods go first, so "Warm. . " is saved as Warm and ". . ." has nothing
    // left. The reserved name is found in any letter case and with the preset extension. Another
    // extension belongs to the name ("Warm.txt.qfpd"), while .qfpd is not added twice.
    const Case cases[] = {
        { "Warm. . ", "Warm.qfpd", {} },
        { ". . .", nullptr, emptyEn },
        { "FACTORY default", nullptr, reservedEn },
        { "Factory Default.qfpd", nullptr, reservedEn },
        { "Warm.txt", "Warm.txt.qfpd", {} },
        { "Warm.qfpd", "Warm.qfpd", {} },
        { "Warm", "Warm.qfpd", {} },
    };
    for (const auto& c : cases)
    {
        LumoraProcessor p;
        Boxes boxes;
        boxes.attach (p);
        // Emptied for each case, so the listing shows this case's file alone and no older
        // Warm.qfpd leads to a question.
        const auto dir = scratchFolder();
        p.completePresetSave (dir.getChildFile (c.typed));

        EXPECT_EQ (fileNames (dir), c.written != nullptr ? juce::StringArray (c.written) : juce::StringArray())
            << c.typed;
        // The list is marked for a refresh only when a file was written, not after a refused name.
        EXPECT_EQ (p.presetListDirty.load(), c.written != nullptr) << c.typed;
        EXPECT_TRUE (boxes.questions.empty()) << c.typed;
        if (c.warning.isEmpty())
            EXPECT_TRUE (boxes.warnings.empty()) << c.typed;
        else
            EXPECT_EQ (boxes.warnings, std::vector<juce::String> { c.warning }) << c.typed;
        if (c.written != nullptr)
        {
            // Exactly the live parameter state, nothing else.
            const auto saved = juce::parseXML (dir.getChildFile (c.written));
            // False keeps the order of attributes significant. Interface settings written along
            // with the preset would fail here, since the live parameter state does not hold them.
            EXPECT_TRUE (saved->isEquivalentTo (p.apvts.copyState().createXml().get(), false)) << c.typed;
        }
    }

    LumoraProcessor p;
    Boxes boxes;
    boxes.attach (p);
    p.uiLanguageJa = true;
    p.completePresetSave (scratchFolder().getChildFile ("factory DEFAULT"));
    EXPECT_EQ (boxes.warnings, std::vector<juce::String> { juce::String (juce::CharPointer_UTF8 (
                                   u8"その名前はメニューの組み込み項目 (Factory Default) 用に予約されています。")) });

    boxes.warnings.clear();
    // An empty File is what a cancelled dialog hands over, and it must not be reported as a bad
    // name.
    p.completePresetSave ({});
    EXPECT_TRUE (boxes.warnings.empty()) << "a cancelled dialog does nothing";
}

TEST_F (PresetTest, TheNameUserDefaultWritesTheUserDefaultAfterAsking)
{
    LumoraProcessor p;
    Boxes boxes;
    boxes.attach (p);
    const auto userDefault = LumoraProcessor::getUserPresetDirectory().getChildFile ("User Default.qfpd");
    const auto original = userDefault.loadFileAsString();
    const auto dir = scratchFolder();
    // A value to recognise the save by: it appears in the User Default if the file was really
    // written after the yes.
    p.uiScalePercent = 130;

    boxes.answer = false;
    p.completePresetSave (dir.getChildFile ("uSeR dEfAuLt"));
    ASSERT_EQ (boxes.questions.size(), 1u);
    // The question names the real User Default, not the file picked in the dialog, because that is
    // the one to be replaced.
    EXPECT_TRUE (boxes.questions[0].contains (userDefault.getFullPathName()));
    EXPECT_EQ (userDefault.loadFileAsString(), original);

    boxes.answer = true;
    p.completePresetSave (dir.getChildFile ("uSeR dEfAuLt"));
    EXPECT_EQ (juce::parseXML (userDefault)->getIntAttribute ("uiScalePercent"), 130);
    // The chosen folder stays empty. The typed name selects the User Default, wherever the dialog
    // stood.
    EXPECT_TRUE (fileNames (dir).isEmpty());
    EXPECT_FALSE (p.presetListDirty.load());
}

TEST_F (PresetTest, NeverOverwritesAPresetTheUserDidNotConfirm)
{
    const auto dir = scratchFolder();
    // Text that no save would produce, so both a missing and an unwanted overwrite show in the
    // content.
    const auto existing = writeText (dir.getChildFile ("Warm.qfpd"), "precious");

    LumoraProcessor p;
    Boxes boxes;
    boxes.attach (p);

    // The dialog confirmed "Warm. " (which does not exist); the file written would be Warm.qfpd.
    boxes.answer = false;
    p.completePresetSave (dir.getChildFile ("Warm. "));
    ASSERT_EQ (boxes.questions.size(), 1u);
    EXPECT_TRUE (boxes.questions[0].contains (existing.getFullPathName()));
    EXPECT_EQ (existing.loadFileAsString(), "precious");
    EXPECT_FALSE (p.presetListDirty.load());

    boxes.answer = true;
    p.completePresetSave (dir.getChildFile ("Warm. "));
    EXPECT_NE (existing.loadFileAsString(), "precious");
    EXPECT_TRUE (p.presetListDirty.exchange (false));

    // Choosing the file itself was confirmed by the dialog.
    writeText (existing, "precious");
    p.completePresetSave (existing);
    // Still two questions, the ones for "Warm. ". The name picked here is the name written, so
    // asking again would repeat the dialog.
    EXPECT_EQ (boxes.questions.size(), 2u);
    EXPECT_NE (existing.loadFileAsString(), "precious");
}

TEST_F (PresetTest, AFailedWriteShowsThePath)
{
    // A plain file stands where the folder should be, so the write fails whatever rights the user
    // running the tests has.
    const auto blocker = writeText (scratchFolder().getChildFile ("notAFolder"), "x");
    const auto target = blocker.getChildFile ("Name.qfpd");
    for (const bool ja : { false, true })
    {
        LumoraProcessor p;
        Boxes boxes;
        boxes.attach (p);
        p.uiLanguageJa = ja;
        p.completePresetSave (target);
        ASSERT_EQ (boxes.warnings.size(), 1u);
        const auto expected =
            ja ? juce::String (juce::CharPointer_UTF8 (u8"プリセットを保存できませんでした。\n\n")) + target.getFullPathName()
                     + juce::String (juce::CharPointer_UTF8 (u8"\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロックしていないか確認してください。"))
               : "Could not save the preset.\n\n" + target.getFullPathName()
                     + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) "
                       "is locking the file.";
        EXPECT_EQ (boxes.warnings[0], expected);
        // Nothing was written, so there is no reason to read the preset list again.
        EXPECT_FALSE (p.presetListDirty.load());
    }
}

TEST_F (PresetTest, FactoryDefaultResetsAllButTheSessionParameters)
{
    LumoraProcessor p;
    // Stepping goes off before the frequency is set; with it on, 250 would be moved to a step.
    setParam (p, "stepFreq", 0.0f);
    setParam (p, "stepGain", 0.0f);
    setParam (p, "lmfFreq", 250.0f);
    setParam (p, "clipper", 2.0f);
    setParam (p, "hybridMode", 1.0f);
    ASSERT_FALSE (p.stepFreqFlag.load());

    p.applyFactoryPreset ({});
    EXPECT_TRUE (p.stepFreqFlag.load());
    EXPECT_TRUE (p.stepGainFlag.load());
    // The mode is one of the parameters the factory preset leaves to the session.
    EXPECT_EQ (param (p, "hybridMode"), 1.0f);
    // Compared as normalised values. The other session parameters pass too, since this test did
    // not move them from their defaults.
    for (auto* prm : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        if (ranged->paramID != "hybridMode")
            EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->paramID;
    }

    // A listed value arrives as given; the step flags follow what the list sets.
    p.applyFactoryPreset ({ { "stepFreq", 0.0f }, { "lmfFreq", 250.0f }, { "noSuchId", 1.0f } });
    // The defaults had turned stepping on again, so the flag must follow the listed 0, or 250
    // would be moved to a step. The unknown id is skipped without harm to the other entries.
    EXPECT_FALSE (p.stepFreqFlag.load());
    EXPECT_FLOAT_EQ (param (p, "lmfFreq"), 250.0f);
}

TEST_F (PresetTest, TheUserDefaultOpensEveryNewInstance)
{
    {
        LumoraProcessor first;
        setParam (first, "lmfGain", 2.0f);
        setParam (first, "bypass", 1.0f);
        first.uiScalePercent = 130;
        ASSERT_TRUE (first.saveUserDefault (false));
    }
    LumoraProcessor second;
    EXPECT_EQ (param (second, "lmfGain"), 2.0f);
    // The first instance was saved while bypassed, yet a new one opens with bypass off, as it is
    // kept out of User Default loads.
    EXPECT_EQ (param (second, "bypass"), 0.0f);
    EXPECT_EQ (second.uiScalePercent.load(), 130);
    EXPECT_EQ (second.currentPresetId.load(), 1000);

    // A damaged User Default is neither loaded nor replaced, and the instance does not claim to play it.
    const auto file = LumoraProcessor::getUserPresetDirectory().getChildFile ("User Default.qfpd");
    writeText (file, "damaged");
    LumoraProcessor third;
    EXPECT_EQ (param (third, "lmfGain"), 0.0f);
    // The id falls back to 1, the factory entry, in the selection and in slot A, because the
    // instance runs on its defaults.
    EXPECT_EQ (third.currentPresetId.load(), 1);
    EXPECT_EQ (third.getPresetSelection().slotId[0], 1);
    // Writing a fresh User Default is for a folder without one; a file that is present but
    // unreadable stays as the user left it.
    EXPECT_EQ (file.loadFileAsString(), "damaged");
}

//==============================================================================
TEST_F (AbSlotTest, EachSlotKeepsItsOwnSound)
{
    LumoraProcessor p;
    setParam (p, "lmfGain", 1.0f);
    const int generation = p.stateGeneration.load();
    // Cleared because setting lmfGain may already have raised it.
    p.switchRequest = false;

    // Slot B holds no sound yet, so the switch moves the selection but not the sound: no new
    // generation and no crossfade.
    p.switchPreset (true);
    EXPECT_TRUE (p.currentSlot.load());
    EXPECT_EQ (param (p, "presetAB"), 1.0f);
    EXPECT_EQ (param (p, "lmfGain"), 1.0f) << "the sound carries into a slot never filled";
    EXPECT_EQ (p.stateGeneration.load(), generation);
    EXPECT_FALSE (p.switchRequest.load());

    setParam (p, "lmfGain", 3.0f);
    // Leaving B stores its edited 3 dB, and A comes back with 1 dB. This time the sound changes,
    // so the generation goes up and a crossfade is requested.
    p.switchPreset (false);
    EXPECT_EQ (param (p, "lmfGain"), 1.0f);
    EXPECT_EQ (param (p, "presetAB"), 0.0f);
    EXPECT_EQ (p.stateGeneration.load(), generation + 1);
    EXPECT_TRUE (p.switchRequest.exchange (false));

    p.switchPreset (false);
    EXPECT_FALSE (p.switchRequest.load()) << "switching to the live slot does nothing";

    p.switchPreset (true);
    EXPECT_EQ (param (p, "lmfGain"), 3.0f);
    EXPECT_TRUE (p.switchRequest.load());
}

TEST_F (AbSlotTest, SwitchingKeepsTheSessionParameters)
{
    LumoraProcessor p;
    // Going to B and back fills both slots. Without it the switch below would carry the current
    // sound over, and mode would stay at 1 for the wrong reason.
    p.switchPreset (true);
    p.switchPreset (false);
    setParam (p, "oversample", 2.0f);
    setParam (p, "bypass", 1.0f);
    setParam (p, "gpuProcessing", 1.0f);
    setParam (p, "mode", 1.0f);
    p.switchPreset (true);
    EXPECT_EQ (param (p, "oversample"), 2.0f);
    EXPECT_EQ (param (p, "bypass"), 1.0f);
    EXPECT_EQ (param (p, "gpuProcessing"), 1.0f);
    // Mode belongs to the slot's sound when switching, although the factory default treats it as a
    // session parameter. B was stored with 0.
    EXPECT_EQ (param (p, "mode"), 0.0f);
}

TEST_F (AbSlotTest, ASlotNeverFilledShowsTheNameOfWhatPlays)
{
    LumoraProcessor p;
    p.setPresetSelection (1005, "Warm");
    // B was not filled, so it takes over the sound from A and therefore its id and name too.
    p.switchPreset (true);
    auto sel = p.getPresetSelection();
    EXPECT_EQ (sel.currentId, 1005);
    EXPECT_EQ (sel.slotId[1], 1005);
    EXPECT_EQ (sel.slotName[1], "Warm");

    p.setPresetSelection (1, "Factory Default");
    // What is chosen while B is live belongs to B. Back on A, the selection shows Warm again and B
    // remembers Factory Default.
    p.switchPreset (false);
    sel = p.getPresetSelection();
    EXPECT_EQ (sel.currentId, 1005);
    EXPECT_EQ (sel.slotName[0], "Warm");
    EXPECT_EQ (sel.slotId[1], 1);
    EXPECT_EQ (sel.slotName[1], "Factory Default");
}

TEST_F (AbSlotTest, CopyOntoTheOtherSlotLeavesTheSoundAlone)
{
    LumoraProcessor p;
    setParam (p, "lmfGain", 2.0f);
    p.setPresetSelection (1002, "Deep");
    const int generation = p.stateGeneration.load();
    p.switchRequest = false;

    p.copyPresetAToB();
    auto sel = p.getPresetSelection();
    EXPECT_EQ (sel.slotId[1], 1002);
    EXPECT_EQ (sel.slotName[1], "Deep");
    // B must match the live tree completely, not just in the value checked here.
    EXPECT_TRUE (p.getSlotState (1).isEquivalentTo (p.apvts.copyState()));
    EXPECT_EQ (param (p, "lmfGain"), 2.0f);
    EXPECT_EQ (p.stateGeneration.load(), generation);
    EXPECT_FALSE (p.switchRequest.load());

    // A is changed after the copy. B giving 2 shows that the copy holds the sound of that moment
    // and does not follow A.
    setParam (p, "lmfGain", -1.0f);
    p.switchPreset (true);
    EXPECT_EQ (param (p, "lmfGain"), 2.0f);
    EXPECT_EQ (p.currentPresetId.load(), 1002);
}

TEST_F (AbSlotTest, CopyOntoTheLiveSlotReloadsIt)
{
    LumoraProcessor p;
    p.setPresetSelection (1003, "A sound");
    p.switchPreset (true);
    setParam (p, "lmfGain", 3.0f);
    // A was stored with oversampling 0 and the reload below must not bring that back, since
    // oversampling belongs to the session.
    setParam (p, "oversample", 1.0f);
    p.setPresetSelection (1009, "B sound");
    const int generation = p.stateGeneration.load();
    p.switchRequest = false;

    // B is the slot being played, so the copy cannot just be stored. It is loaded as a switch
    // would be, with a new generation and a crossfade, and takes A's name.
    p.copyPresetAToB();
    EXPECT_EQ (param (p, "lmfGain"), 0.0f);
    EXPECT_EQ (param (p, "oversample"), 1.0f);
    EXPECT_EQ (p.currentPresetId.load(), 1003);
    EXPECT_EQ (p.getPresetSelection().slotName[1], "A sound");
    EXPECT_EQ (p.stateGeneration.load(), generation + 1);
    EXPECT_TRUE (p.switchRequest.load());

    // B to A while on B copies the live B sound.
    setParam (p, "lmfGain", 5.0f);
    p.setPresetSelection (1011, "Edited");
    p.copyPresetBToA();
    // Read from the stored slot without switching to it. 5 is the live edit, not the 0 that B was
    // last loaded with.
    EXPECT_EQ ((float) p.getSlotState (0).getChildWithProperty ("id", "lmfGain")["value"], 5.0f);
    EXPECT_EQ (p.getPresetSelection().slotId[0], 1011);
    EXPECT_EQ (param (p, "lmfGain"), 5.0f);
}

TEST_F (AbSlotTest, CopyFromASlotWithoutASoundDoesNothing)
{
    LumoraProcessor p;
    // Builds a saved state that a session cannot easily reach by switching: B is live and A has no
    // sound. The name for B makes an unwanted copy visible, as it would be replaced.
    auto xml = stateXml (p);
    findParam (*xml, "presetAB")->setAttribute ("value", 1.0);
    xml->deleteAllChildElementsWithTagName ("abSlotA");
    xml->setAttribute ("abPresetNameB", "Only B");
    LumoraProcessor fresh;
    restore (fresh, *xml);
    // Both conditions must hold, or the copy below would be tested on an ordinary pair of slots.
    ASSERT_TRUE (fresh.currentSlot.load());
    ASSERT_FALSE (fresh.getPresetSelection().slotFilled[0]);
    const auto before = saveBlock (fresh);

    fresh.copyPresetAToB();
    EXPECT_EQ (fresh.getPresetSelection().slotName[1], "Only B");
    EXPECT_EQ (saveBlock (fresh), before);
}

// A switch replaces the whole parameter tree from the slot parameter's value as it began. A host
// that sets the slot again on another thread meanwhile (here while the replacement sets "driveMic",
// which it sets before "presetAB") must not lose that set: the switch ends in the slot asked last.
TEST_F (AbSlotTest, ASlotAskedForWhileASwitchReplacesTheTreeIsNotLost)
{
    LumoraProcessor p;
    // Fills both slots with different drives, 0 in A and 80 in B, so that a later switch to B
    // changes the drive and calls the listener.
    p.switchPreset (true);
    setParam (p, "driveMic", 80.0f);
    p.switchPreset (false);

    struct HostSetsSlotADuringTheReplace : juce::AudioProcessorParameter::Listener
    {
        explicit HostSetsSlotADuringTheReplace (juce::AudioProcessorParameter& s) : slot (s) {}
        void parameterValueChanged (int, float) override
        {
            // Exchange disarms the listener at its first call. Going back to A changes the drive
            // again, and that must not set the slot a second time.
            if (! armed.exchange (false))
                return;
            // The set has to come from another thread, as from a host. Joining inside the callback
            // places it wholly in the middle of the replacement, so the test does not depend on
            // timing.
            std::thread host ([this] { slot.setValueNotifyingHost (0.0f); });
            host.join();
        }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter& slot;
        std::atomic<bool> armed { false };
    } listener (*p.apvts.getParameter ("presetAB"));
    auto* drive = p.apvts.getParameter ("driveMic");
    // Added after the slots are filled, and armed just before the switch, so that the setup cannot
    // trigger it.
    drive->addListener (&listener);

    listener.armed = true;
    setParam (p, "presetAB", 1.0f);
    ASSERT_TRUE (lumora_test::settle (p));
    // The listener is declared after the processor and so is destroyed before it; left registered,
    // it would leave the processor with a dangling pointer.
    drive->removeListener (&listener);

    // Shows that the callback ran during the switch. Without this the checks below could pass
    // although the two sets had not overlapped.
    EXPECT_FALSE (listener.armed.load()) << "the switch to B replaced the drive";
    EXPECT_EQ (param (p, "presetAB"), 0.0f) << "the slot asked for last";
    EXPECT_FALSE (p.currentSlot.load());
    EXPECT_EQ (param (p, "driveMic"), 0.0f) << "slot A's sound";
}

TEST_F (AbSlotTest, AHostChangeOfTheSlotParameterSwitchesSlots)
{
    LumoraProcessor p;
    setParam (p, "lmfGain", 1.0f);
    setParam (p, "presetAB", 1.0f);
    // Unlike switchPreset, a change of the parameter is followed up by the message loop, so the
    // slot is checked only after settling.
    ASSERT_TRUE (lumora_test::settle (p));
    EXPECT_TRUE (p.currentSlot.load());
    setParam (p, "lmfGain", 3.0f);
    setParam (p, "presetAB", 0.0f);
    ASSERT_TRUE (lumora_test::settle (p));
    EXPECT_FALSE (p.currentSlot.load());
    EXPECT_EQ (param (p, "lmfGain"), 1.0f);
    // Switching back by the parameter also stores the slot being left, so B keeps the 3 dB set
    // while it was live.
    EXPECT_EQ ((float) p.getSlotState (1).getChildWithProperty ("id", "lmfGain")["value"], 3.0f);
}
