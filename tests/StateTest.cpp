/*
 * Checks how a processor's saved state survives being written, edited, refused and loaded again.
 * Most tests take the state of one LumoraProcessor as XML, change a few attributes or elements,
 * restore it and then compare parameters, flags, slots or the next saved block with what is
 * expected. Several tests first give the live instance values that differ from the defaults,
 * because a restore must replace what was held before and a leftover would otherwise go unnoticed.
 * Blocks that are not a valid state must leave the instance as it was, down to the bytes of its
 * next save.
 */
#include "AssertionLog.h"
#include "StateTestSupport.h"

using namespace statetest;

namespace
{
using StateTest = CleanPresetFolder;

// An instance whose every stored field differs from the defaults, with both slots filled.
void makeEverythingNonDefault (LumoraProcessor& p)
{
    // The order matters. What is set before switchPreset (true) ends up in slot A, and slot B
    // starts out with the same sound, so the later hfGain edit is the only parameter value, apart
    // from the switch itself, that sets the two slots apart.
    setParam (p, "lmfGain", 4.5f);
    setParam (p, "mode", 1.0f);
    // A new stored field needs a line here with a value other than its default. Otherwise the
    // tests that use this helper would still pass if the field were lost on the way.
    p.uiScalePercent = 150;
    p.uiEqCurveExpanded = true;
    p.uiEqKnobVisible = false;
    p.uiLanguageJa = true;
    p.uiHelpMode = true;
    p.uiPeakMode = true;
    p.uiFftEnabled = false;
    p.uiFftSize = 2;
    p.uiOctCorr = 0;
    p.uiDbScale = 6;
    p.uiFftViewCycle = 2;
    p.editWhileBypassed = true;
    // -3.5 has an exact float representation, so the tests can compare both its text and its
    // restored value without a tolerance.
    p.refCalInDb = -3.5f;
    // The mask has a mix of set and clear bits and includes bit 16, the highest of the 17 flags,
    // so a restore that handled only 16 bits would show up.
    setMuteMask (p, 0x1A5A5);

    // A selection applies to the slot that is current at the time: this one names slot A, and the
    // one after the switch names slot B.
    p.setPresetSelection (1003, "Warm");
    p.switchPreset (true);
    setParam (p, "hfGain", -2.25f);
    // Characters outside ASCII make the name prove that text keeps its encoding through XML and
    // the binary block.
    p.setPresetSelection (1004, juce::String (juce::CharPointer_UTF8 (u8"Bright \u00fc \u97f3")));
}
} // namespace

TEST_F (StateTest, SaveRestoreSaveIsByteIdentical)
{
    LumoraProcessor a;
    makeEverythingNonDefault (a);
    const auto first = saveBlock (a);
    EXPECT_EQ (saveBlock (a), first) << "saving must not change what the next save writes";

    auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("refCalInDb"), "-3.5");
    EXPECT_EQ (xml->getIntAttribute ("muteFlags"), 0x1A5A5);
    EXPECT_EQ (xml->getStringAttribute ("abPresetNameA"), "Warm");
    ASSERT_NE (xml->getChildByName ("abSlotA"), nullptr);
    ASSERT_NE (xml->getChildByName ("abSlotB"), nullptr);
    // The order of the attributes is part of what is checked, since byte-identical saves depend on
    // it. Adding or moving a stored key means changing this list too.
    const juce::StringArray expectedOrder { "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible", "uiLanguageJa",
                                            "uiHelpMode",     "uiPeakMode",        "uiFftEnabled",    "uiFftSize",
                                            "uiOctCorr",      "uiDbScale",         "uiFftViewCycle",  "editWhileBypassed",
                                            "refCalInDb",     "muteFlags",         "abPresetNameA",   "abPresetNameB" };
    juce::StringArray order;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    EXPECT_EQ (order, expectedOrder);

    // The second instance starts from defaults, so an equal block means that everything in it was
    // read as well as written.
    LumoraProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (saveBlock (b), first);

    EXPECT_EQ (b.uiScalePercent.load(), 150);
    EXPECT_TRUE (b.uiLanguageJa.load());
    EXPECT_FALSE (b.uiEqKnobVisible.load());
    EXPECT_EQ (b.uiDbScale.load(), 6);
    EXPECT_TRUE (b.editWhileBypassed.load());
    EXPECT_EQ (b.refCalInDb.load(), -3.5f);
    EXPECT_EQ (muteMask (b), 0x1A5A5);
    EXPECT_EQ (param (b, "lmfGain"), 4.5f);
    EXPECT_EQ (param (b, "hfGain"), -2.25f);

    const auto sel = b.getPresetSelection();
    EXPECT_TRUE (sel.slotB);
    EXPECT_EQ (sel.slotName[0], "Warm");
    // Comparing with the name held by the first instance avoids spelling out the non-ASCII text
    // again.
    EXPECT_EQ (sel.slotName[1], a.getPresetSelection().slotName[1]);

    // Slot A still holds the sound before the B edit.
    const auto slotA = b.getSlotState (0);
    // The slot's parameters are children with an id and a value. hfGain is still 0 here although
    // the live sound has -2.25, while lmfGain was set before the switch and is 4.5 in both.
    EXPECT_EQ ((float) slotA.getChildWithProperty ("id", "hfGain")["value"], 0.0f);
    EXPECT_EQ ((float) slotA.getChildWithProperty ("id", "lmfGain")["value"], 4.5f);
}

TEST_F (StateTest, RestoreClampsUiFields)
{
    struct Case
    {
        const char* key;
        const char* stored;
        int expected;
    };
    // Most fields are clamped to their range: 75 to 200 for the scale, 0 to 2 for the three index
    // fields. uiDbScale goes to the nearest of 3, 6 and 12, and a tie takes the lower one, so 9
    // gives 6. Fractions count before the choice is made: 4.6 gives 6, although a value cut to 4
    // would give 3, and 9.2 gives 12.
    const Case cases[] = {
        { "uiScalePercent", "50", 75 }, { "uiScalePercent", "250", 200 }, { "uiScalePercent", "125", 125 },
        { "uiFftSize", "-1", 0 },       { "uiFftSize", "7", 2 },           { "uiOctCorr", "3", 2 },
        { "uiFftViewCycle", "-4", 0 },  { "uiDbScale", "9", 6 },           { "uiDbScale", "4", 3 },
        { "uiDbScale", "5", 6 },        { "uiDbScale", "20", 12 },         { "uiDbScale", "-7", 3 },
        { "uiDbScale", "4.6", 6 },      { "uiDbScale", "4.4", 3 },         { "uiDbScale", "9.2", 12 },
    };
    LumoraProcessor p;
    for (const auto& c : cases)
    {
        // One instance serves all cases. Each block is its present state with only the key under
        // test overwritten, so results of earlier cases stay in the other fields.
        auto xml = stateXml (p);
        xml->setAttribute (c.key, c.stored);
        restore (p, *xml);
        // The map links each key to the member it restores into. A case with a key that is not
        // listed makes at() throw, so new keys need an entry here as well.
        const std::map<juce::String, const std::atomic<int>*> fields {
            { "uiScalePercent", &p.uiScalePercent }, { "uiFftSize", &p.uiFftSize },
            { "uiOctCorr", &p.uiOctCorr },           { "uiFftViewCycle", &p.uiFftViewCycle },
            { "uiDbScale", &p.uiDbScale },
        };
        EXPECT_EQ (fields.at (c.key)->load(), c.expected) << c.key << " " << c.stored;
    }
}

TEST_F (StateTest, MuteFlagsRestoreFromTheirBits)
{
    LumoraProcessor p;
    auto withMask = [&p] (const juce::String& mask)
    {
        auto xml = stateXml (p);
        // An empty string stands for a block without the attribute, which is a different case from
        // a stored 0.
        if (mask.isEmpty())
            xml->removeAttribute ("muteFlags");
        else
            xml->setAttribute ("muteFlags", mask);
        restore (p, *xml);
    };

    // Some flags are set first, so the zero expected next has to come from the restore and not
    // from a fresh instance.
    setMuteMask (p, 0x0F0F);
    withMask ({});
    EXPECT_EQ (muteMask (p), 0) << "a block without the key gives the flags of a new instance";

    withMask ("0");
    EXPECT_EQ (muteMask (p), 0);

    // 65536 is 1 << 16, the 17th flag alone, which ties muteLecf to bit 16 of the stored number.
    withMask ("65536");
    EXPECT_TRUE (p.muteFlags[LumoraProcessor::muteLecf].load());
    EXPECT_EQ (muteMask (p), 0x10000);

    // -1 has all its bits set. The low 17 are kept, and the next save writes them as the positive
    // number 131071 rather than as -1.
    withMask ("-1");
    EXPECT_EQ (muteMask (p), 0x1FFFF) << "bits above 16 are ignored";
    EXPECT_EQ (stateXml (p)->getIntAttribute ("muteFlags"), 0x1FFFF);
}

TEST_F (StateTest, StepFlagsFollowTheBlockBeforeItsValuesApply)
{
    // lmfFreq comes before the step switch in the block, so only aligning first keeps 250.
    auto blockWith = [] (LumoraProcessor& source, float stepFreq)
    {
        auto xml = stateXml (source);
        auto* lmf = findParam (*xml, "lmfFreq");
        // The element is copied before the original is removed, because removeChildElement with
        // true deletes it and lmf must not be used afterwards. The inserted copy belongs to xml.
        auto* moved = new juce::XmlElement (*lmf);
        xml->removeChildElement (lmf, true);
        moved->setAttribute ("value", 250.0);
        xml->insertChildElement (moved, 0);
        findParam (*xml, "stepFreq")->setAttribute ("value", stepFreq);
        return xml;
    };

    // Stepping is on here and the block turns it off. If 250 were applied while the old flag still
    // held, it would snap to a step and not come back as 250.
    LumoraProcessor snapping;
    ASSERT_TRUE (snapping.stepFreqFlag.load());
    restore (snapping, *blockWith (snapping, 0.0f));
    EXPECT_FALSE (snapping.stepFreqFlag.load());
    EXPECT_FLOAT_EQ (param (snapping, "lmfFreq"), 250.0f);

    // The opposite direction: stepping is off and the block turns it on. The flag has to be set
    // before lmfFreq is applied, so that 250 lands on the step at 270.
    LumoraProcessor free;
    setParam (free, "stepFreq", 0.0f);
    ASSERT_FALSE (free.stepFreqFlag.load());
    restore (free, *blockWith (free, 1.0f));
    EXPECT_TRUE (free.stepFreqFlag.load());
    EXPECT_FLOAT_EQ (param (free, "lmfFreq"), 270.0f);
}

TEST_F (StateTest, PresetABSelectsTheCurrentSlotAndItsId)
{
    LumoraProcessor p;
    // Slot B gets an ID of its own and the instance goes back to slot A. The restore below then
    // has to change the slot, and the 1007 left in B must not survive it.
    p.switchPreset (true);
    p.setPresetSelection (1007, "Vox");
    p.switchPreset (false);
    ASSERT_EQ (p.currentPresetId.load(), 1000);

    // The block is taken while slot A is current, then rewritten to say slot B. Without slot
    // trees, only the PARAM entries are left to give the sound.
    auto xml = stateXml (p);
    findParam (*xml, "presetAB")->setAttribute ("value", 1.0);
    findParam (*xml, "lmfGain")->setAttribute ("value", 2.0);
    xml->deleteAllChildElementsWithTagName ("abSlotA");
    xml->deleteAllChildElementsWithTagName ("abSlotB");
    // The live value is moved to 3 after the block was taken, so the 2 expected below can come
    // only from the block.
    setParam (p, "lmfGain", 3.0f);
    restore (p, *xml);

    EXPECT_TRUE (p.currentSlot.load());
    // The block names no preset, so B's ID is the one a new instance gives it.
    EXPECT_EQ (p.currentPresetId.load(), velkon::factoryDefaultPresetId);
    EXPECT_EQ (param (p, "presetAB"), 1.0f);
    EXPECT_EQ (param (p, "lmfGain"), 2.0f);
    // The live slot takes the restored parameters; slot A, absent from the block, is empty as in a
    // new instance.
    EXPECT_EQ ((float) p.getSlotState (1).getChildWithProperty ("id", "lmfGain")["value"], 2.0f);
    EXPECT_FALSE (p.getSlotState (0).isValid());
}

TEST_F (StateTest, ForeignBlocksChangeNothing)
{
    LumoraProcessor p;
    setParam (p, "lmfGain", 4.5f);
    p.uiScalePercent = 150;
    setMuteMask (p, 0x5);
    // A successful restore raises this flag, so clearing it first lets the loop below see whether
    // a refused block got that far.
    p.switchRequest = false;
    const auto before = saveBlock (p);
    const int generation = p.stateGeneration.load();

    std::vector<juce::MemoryBlock> blocks;
    {
        // Well-formed XML in a proper binary wrapper, but with another root tag. Its attributes
        // use real keys with values unlike the live ones, so reading them would show in the next
        // save.
        juce::XmlElement other ("Other");
        other.setAttribute ("uiScalePercent", 80);
        other.setAttribute ("muteFlags", 0);
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (other, b);
        blocks.push_back (b);
    }
    {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        juce::Random rng (7);
        juce::MemoryBlock b (4096);
        rng.fillBitsRandomly (b.getData(), b.getSize());
        blocks.push_back (b);
    }
    {
        auto valid = stateXml (p)->toString (juce::XmlElement::TextFormat().singleLine());
        // A document type declaration could expand entities without bound.
        valid = "<!DOCTYPE Parameters [<!ENTITY x \"y\">]>" + valid.fromFirstOccurrenceOf ("?>", false, false);
        // The block is put together by hand to carry the document type declaration. It follows the
        // layout of copyXmlToBinary: a marker, the length of the text in bytes, the text and a
        // closing zero byte.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) valid.getNumBytesAsUTF8());
        out << valid;
        out.writeByte (0);
        blocks.push_back (out.getMemoryBlock());
    }
    {
        auto xml = stateXml (p);
        xml->setAttribute ("muteFlags", 0);
        // The padding alone is 1048577 characters, one more than 1 << 20. The 900000 characters
        // used in a later test still load, so the size limit lies between the two.
        xml->setAttribute ("padding", juce::String::repeatedString ("x", (1 << 20) + 1));
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*xml, b);
        blocks.push_back (b);
    }
    // Twenty bytes hold the two leading integers and only the first 12 bytes of the text, so the
    // stated length is greater than what follows.
    blocks.push_back (juce::MemoryBlock (before.getData(), 20)); // truncated
    {
        auto xml = stateXml (p);
        // Tag names are matched by letter case, so this otherwise complete state counts as
        // foreign.
        xml->setTagName ("PARAMETERS");
        xml->setAttribute ("muteFlags", 0);
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*xml, b);
        blocks.push_back (b);
    }

    // The log starts after the blocks are built, so what it gathers comes from the restores and
    // the saves that check them.
    const AssertionLog assertions;

    for (const auto& b : blocks)
    {
        // The three checks cover different traces of a load: the generation counter, the crossfade
        // request and the stored content itself.
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (p.stateGeneration.load(), generation);
        EXPECT_FALSE (p.switchRequest.load());
        EXPECT_EQ (saveBlock (p), before);
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveBlock (p), before);
    EXPECT_EQ (assertions.failures(), "");
}

TEST_F (StateTest, RestoreKeepsOnlyKnownFiniteParameters)
{
    LumoraProcessor p;
    setParam (p, "outputTrim", 1.5f);
    setParam (p, "bypass", 0.0f);
    auto xml = stateXml (p);
    // Three values that are refused: not a number, a number followed by other text, and infinity.
    // Each falls back to the default of its parameter.
    findParam (*xml, "outputTrim")->setAttribute ("value", "nan");
    findParam (*xml, "lmfGain")->setAttribute ("value", "3.0 dB");
    findParam (*xml, "hfGain")->setAttribute ("value", "inf");
    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "noSuchParameter");
    unknown->setAttribute ("value", 1.0);
    // The copy is added at the end, after the real bypass entry with 0, so a load in which the
    // last entry won would give 1.
    auto* duplicate = xml->createNewChildElement ("PARAM");
    duplicate->setAttribute ("id", "bypass");
    duplicate->setAttribute ("value", 1.0);
    // This has the ID of a real parameter but not the PARAM tag, so it must neither set bypass nor
    // appear in the next save.
    xml->createNewChildElement ("Junk")->setAttribute ("id", "bypass");
    xml->setAttribute ("refCalInDb", "nan");
    // Set after the block was taken, so that a restore which merely skipped the unreadable value
    // would leave 2 and fail the check for 0.
    p.refCalInDb = 2.0f;
    restore (p, *xml);

    // Refused values are what a new instance has, not what the instance held before.
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);
    EXPECT_EQ (param (p, "lmfGain"), 0.0f);
    EXPECT_EQ (param (p, "hfGain"), 0.0f);
    EXPECT_EQ (param (p, "bypass"), 0.0f) << "the first entry of an ID wins";
    EXPECT_EQ (p.refCalInDb.load(), 0.0f);

    const auto saved = stateXml (p);
    EXPECT_EQ (findParam (*saved, "noSuchParameter"), nullptr);
    EXPECT_EQ (saved->getChildByName ("Junk"), nullptr);
    // Slot B has not been used in this instance, so it is empty and no element is written for it.
    EXPECT_EQ (saved->getNumChildElements(), (int) p.getParameters().size() + 1) << "PARAMs and slot A";

    // A finite number out of range is limited, here from 1000 to 36, whereas an unreadable one
    // gives the default of 0.
    auto offset = stateXml (p);
    offset->setAttribute ("refCalInDb", 1000.0);
    restore (p, *offset);
    EXPECT_EQ (p.refCalInDb.load(), 36.0f);
}

TEST_F (StateTest, RestoreRefreshesTheEqualiserAndRequestsACrossfade)
{
    LumoraProcessor p;
    // The block is the instance's own state, so no parameter changes. The refresh and the
    // crossfade request must come from the restore itself.
    const auto xml = stateXml (p);
    int refreshes = 0;
    p.onAsyncRefresh = [&refreshes] { ++refreshes; };
    p.switchRequest = false;
    restore (p, *xml);
    // At least one refresh is needed; the exact number is left open.
    EXPECT_GE (refreshes, 1);
    EXPECT_TRUE (p.switchRequest.load());
}

TEST_F (StateTest, RestoredMutesTakeEffectEvenWhenNoValueChanges)
{
    LumoraProcessor p;
    setParam (p, "clipperDrive", 6.0f);
    setParam (p, "analogExpansion", 100.0f);
    setParam (p, "lmfGain", 8.0f);
    // 6 dB is a gain of 10^(6/20), about 1.995.
    ASSERT_NEAR (p.clipDriveGain.load(), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);
    // Gives the largest difference in dB between the left and right equaliser curves at four
    // frequencies, so one number tells whether the channels match.
    const auto channelsDifferDb = [&p]
    {
        const auto left = p.eq.snapshotResponse (0);
        const auto right = p.eq.snapshotResponse (1);
        float most = 0.0f;
        for (const float hz : { 100.0f, 330.0f, 1000.0f, 5000.0f })
            most = std::max (most, std::abs (velkon::CookbookEQ::evalResponseDb (left, hz)
                                             - velkon::CookbookEQ::evalResponseDb (right, hz)));
        return most;
    };
    ASSERT_GT (channelsDifferDb(), 1e-3f) << "analog expansion makes the channels differ";

    auto xml = stateXml (p);
    // Bits 3 and 2 make the mask 12. The parameter values in the block equal the live ones, so no
    // value change can trigger the update: the restore has to work out the drive gain and the
    // curves again after setting the flags.
    xml->setAttribute ("muteFlags", (1 << 3) | (1 << 2));
    restore (p, *xml);
    // With the mutes on, the drive gain is exactly 1, which is 0 dB, and the channels match,
    // although both parameters keep their values.
    EXPECT_EQ (p.clipDriveGain.load(), 1.0f);
    EXPECT_LT (channelsDifferDb(), 1e-4f);

    // Clearing the flags in the same block must bring both effects back, which shows that muting
    // did not overwrite the parameters.
    xml->setAttribute ("muteFlags", 0);
    restore (p, *xml);
    EXPECT_NEAR (p.clipDriveGain.load(), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);
    EXPECT_GT (channelsDifferDb(), 1e-3f);
}

TEST_F (StateTest, ASavedStateHoldsOnlyWhatTheFormatDefinesAndLoadsAgain)
{
    // Each case spoils a valid block through edit, or, with an edit that does nothing, puts the
    // difficult text in the name of the live slot.
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        juce::String liveName = "Bright"; // the name the top bar gives the live slot
    };
    const std::vector<Case> cases {
        { "unknown root attribute near the size limit",
          [] (juce::XmlElement& x) { x.setAttribute ("padding", juce::String::repeatedString ("x", 900000)); } },
        { "content nested in a PARAM",
          [] (juce::XmlElement& x)
          {
              // Nested content and an extra attribute go into two separate PARAMs, so both kinds
              // of surplus are tried in one load.
              auto* inner = findParam (x, "lmfGain")->createNewChildElement ("inner");
              inner->setAttribute ("blob", juce::String::repeatedString ("y", 200000));
              findParam (x, "hfGain")->setAttribute ("extra", "1");
          } },
        { "encoded twin of an attribute",
          [] (juce::XmlElement& x) { findParam (x, "lmfGain")->setAttribute ("base64:value", "MS4w"); } },
        { "junk in a slot",
          [] (juce::XmlElement& x)
          {
              // The slot element wraps a parameter tree, and the junk goes into that inner tree,
              // one level below what a check of the root would see.
              auto* slot = x.getChildByName ("abSlotA")->getFirstChildElement();
              slot->setAttribute ("uiScalePercent", 80);
              slot->createNewChildElement ("Junk")->createNewChildElement ("Deeper");
          } },
        { "a name too long for a file",
          [] (juce::XmlElement& x) { x.setAttribute ("abPresetNameA", juce::String::repeatedString ("n", 300000)); } },
        // XML has no way to carry these characters, escaped or not.
        { "a file name with characters XML cannot hold", [] (juce::XmlElement&) {},
          "Tab" + juce::String::charToString (0x01) + juce::String::charToString (0xfffe) + "End" },
    };

    for (const auto& c : cases)
    {
        LumoraProcessor source;
        makeEverythingNonDefault (source);
        // The helper leaves slot B current, so this renames B, while slot A keeps the name Warm.
        source.setPresetSelection (1004, c.liveName);
        auto xml = stateXml (source);
        c.edit (*xml);
        LumoraProcessor p;
        restore (p, *xml);
        // The surplus must not make the whole block fail. For the encoded twin, 4.5 also shows
        // that the plain value attribute is the one that counts.
        ASSERT_EQ (param (p, "lmfGain"), 4.5f) << c.name << ": the block loads";

        const auto saved = saveBlock (p);
        // The edits add up to 900000 characters, so a save below 65536 bytes shows that surplus
        // content and overlong names are not carried along.
        EXPECT_LT (saved.getSize(), 64u * 1024u) << c.name;
        const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (savedXml, nullptr) << c.name;
        for (int i = 0; i < savedXml->getNumAttributes(); ++i)
            EXPECT_TRUE (velkon::stateRootKeys.contains (savedXml->getAttributeName (i)))
                << c.name << ": " << savedXml->getAttributeName (i);
        // The same checks run on the root and on the tree inside slot A. The root has the 16 known
        // attributes, the slot's tree has none, and a PARAM in either holds just its two
        // attributes and no children.
        for (const auto* tree : { savedXml.get(), savedXml->getChildByName ("abSlotA")->getFirstChildElement() })
        {
            EXPECT_EQ (tree == savedXml.get() ? 16 : 0, tree->getNumAttributes()) << c.name;
            for (const auto* param : tree->getChildWithTagNameIterator ("PARAM"))
            {
                EXPECT_EQ (param->getNumAttributes(), 2) << c.name;
                EXPECT_EQ (param->getNumChildElements(), 0) << c.name;
            }
        }

        // A cleaned state has to be stable: a new instance that loads it must write the same
        // bytes.
        LumoraProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (saveBlock (again), saved) << c.name << ": save, load and save again agree";
    }
}

// Hosts restore into live instances (undo, compare, older blocks): what a block leaves out must come
// out as in a new instance given the same block, never from what the live instance held.
TEST_F (StateTest, RestoringIntoALiveInstanceEqualsRestoringIntoANewOne)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
    };
    const auto drop = [] (std::vector<const char*> ids)
    {
        // ids is captured by value because the returned function runs after drop has returned,
        // when its parameter no longer exists.
        return [ids] (juce::XmlElement& x)
        {
            for (const auto* id : ids)
                x.removeChildElement (findParam (x, id), true);
        };
    };
    const auto dropSlots = [] (juce::XmlElement& x)
    {
        x.deleteAllChildElementsWithTagName ("abSlotA");
        x.deleteAllChildElementsWithTagName ("abSlotB");
    };
    const std::vector<Case> cases {
        { "no presetAB and no slot trees",
          [&] (juce::XmlElement& x)
          {
              drop ({ "presetAB" }) (x);
              dropSlots (x);
          } },
        { "no presetAB", drop ({ "presetAB" }) },
        { "presetAB neither 0 nor 1", [] (juce::XmlElement& x) { findParam (x, "presetAB")->setAttribute ("value", 0.75); } },
        { "no slot trees and no names",
          [&] (juce::XmlElement& x)
          {
              dropSlots (x);
              x.removeAttribute ("abPresetNameA");
              x.removeAttribute ("abPresetNameB");
          } },
        { "no mutes, calibration or UI fields",
          [] (juce::XmlElement& x)
          {
              // The root keys include both slot names, so this case removes those too while the
              // parameters and slot trees stay.
              for (const auto& key : velkon::stateRootKeys)
                  x.removeAttribute (key);
          } },
        { "parameters missing or unreadable",
          [&] (juce::XmlElement& x)
          {
              drop ({ "lmfGain", "stepFreq", "bypass", "mode" }) (x);
              findParam (x, "hfGain")->setAttribute ("value", "nan");
              x.setAttribute ("refCalInDb", "inf");
          } },
        { "only the root", [] (juce::XmlElement& x) { x.deleteAllChildElements(); x.removeAllAttributes(); } },
        // The live instance is at the top of the range already; the stored text must not outlive the load.
        { "a value beyond its range", [] (juce::XmlElement& x) { findParam (x, "lmfFreq")->setAttribute ("value", 1234.5); } },
        // Tags match exactly: these are no slot trees.
        { "slot trees tagged in other letter case",
          [] (juce::XmlElement& x)
          {
              // Slot A has its outer tag changed and slot B the tag of its inner tree, so the
              // exact match is tried at both levels.
              x.getChildByName ("abSlotA")->setTagName ("ABSLOTA");
              x.getChildByName ("abSlotB")->getFirstChildElement()->setTagName ("parameters");
          } },
    };
    const AssertionLog assertions;

    for (const auto& c : cases)
    {
        LumoraProcessor source;
        makeEverythingNonDefault (source);
        // This puts lmfFreq at the top of its range in the live sound, which the case with 1234.5
        // relies on: limiting that number gives the value already held.
        setParam (source, "lmfFreq", 1200.0f);
        auto xml = stateXml (source);
        c.edit (*xml);

        // The live instance first loads the complete state, so both slots, the names and the flags
        // are filled when the edited block arrives. Anything it fails to reset will differ from
        // fresh, which sees the edited block alone.
        LumoraProcessor live;
        makeEverythingNonDefault (live);
        setParam (live, "outputTrim", -4.0f);
        restore (live, *stateXml (source)); // on slot B, both slots and names filled
        ASSERT_TRUE (live.currentSlot.load());
        restore (live, *xml);

        LumoraProcessor fresh;
        restore (fresh, *xml);

        // For a stored 0.75 the test does not say which slot is right, only that the parameter and
        // the current slot agree on one side of 0.5.
        EXPECT_EQ (live.currentSlot.load(), param (live, "presetAB") > 0.5f) << c.name << ": switch and slot agree";
        EXPECT_EQ (fresh.currentSlot.load(), param (fresh, "presetAB") > 0.5f) << c.name;
        EXPECT_EQ (stateXml (live)->toString(), stateXml (fresh)->toString()) << c.name;
        // The saved text has no attributes for preset IDs, so the selection is compared as well as
        // the XML.
        const auto a = live.getPresetSelection();
        const auto b = fresh.getPresetSelection();
        EXPECT_EQ (a.slotB, b.slotB) << c.name;
        EXPECT_EQ (a.currentId, b.currentId) << c.name;
        for (int s = 0; s < 2; ++s)
        {
            EXPECT_EQ (a.slotId[s], b.slotId[s]) << c.name << " slot " << s;
            EXPECT_EQ (a.slotName[s], b.slotName[s]) << c.name << " slot " << s;
            EXPECT_EQ (a.slotFilled[s], b.slotFilled[s]) << c.name << " slot " << s;
        }
        // These flags are held apart from the parameters, so equal parameter values alone would
        // not prove that they were updated.
        EXPECT_EQ (live.stepFreqFlag.load(), fresh.stepFreqFlag.load()) << c.name;
        EXPECT_EQ (muteMask (live), muteMask (fresh)) << c.name;
    }
    EXPECT_EQ (assertions.failures(), "");
}
