/*
 * Moves the processor's state between the live parameter tree, the host's binary block, preset XML
 * files and the two A/B slots. Incoming XML is first reduced by readParameterTree to known
 * parameters with finite numbers; then the step flags are taken from it, and replaceParameterState
 * fills the gaps, converts each value and installs the tree. The flags come first because the
 * conversion snaps values according to them. Replacing the tree happens under workLock, while
 * slotLock is held only briefly around the slot trees, names and ids. Interface settings travel as
 * root attributes and are kept in atomics, so they are removed before a tree is installed.
 */
#include "PluginProcessor.h"
#include "SessionUi.h"
#include "VendorDataFolder.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace velkon
{
namespace
{
// These three must match the node type and property names that AudioProcessorValueTreeState uses,
// because trees built here are handed to its replaceState.
const juce::Identifier paramType ("PARAM");
const juce::Identifier idKey ("id");
const juce::Identifier valueKey ("value");
// Index 0 is slot A and index 1 slot B, here and in each two-element slot array below.
const juce::Identifier slotKeys[2] { "abSlotA", "abSlotB" };
const juce::Identifier slotNameKeys[2] { "abPresetNameA", "abPresetNameB" };

constexpr const char* boxTitle = "VELKON Lumora";
constexpr const char* userDefaultName = "User Default";
constexpr const char* factoryDefaultName = "Factory Default";
// Kept with its dot so that it can be appended to a name; presetExtension + 1 gives the bare
// extension.
constexpr const char* presetExtension = ".qfpd";

// juce::String built from a plain const char* expects ASCII, so the Japanese texts must pass
// through CharPointer_UTF8. The parameter type fits u8 literals as they are before C++20, where
// they are still plain char.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::String loadFailedText (bool ja)
{
    return ja ? utf8 (u8"プリセットを読み込めませんでした。\n\nファイルが壊れているか、この製品のプリセットではありません。")
              : juce::String ("The preset could not be loaded.\n\nThe file is damaged or is not a preset for this product.");
}

juce::String writeFailedText (bool ja, const juce::String& path)
{
    return ja ? utf8 (u8"プリセットを保存できませんでした。\n\n") + path
                    + utf8 (u8"\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロックしていないか確認してください。")
              : "Could not save the preset.\n\n" + path
                    + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) "
                      "is locking the file.";
}

juce::String nameEmptyText (bool ja)
{
    return ja ? utf8 (u8"その名前ではプリセットを保存できません。\n\n末尾の空白とピリオドは取り除かれるため、名前が空になります。")
              : juce::String ("That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, "
                              "which leaves the name empty.");
}

juce::String nameReservedText (bool ja)
{
    return ja ? utf8 (u8"その名前はメニューの組み込み項目 (Factory Default) 用に予約されています。")
              : juce::String ("That name is reserved for the built-in menu entry (Factory Default).");
}

juce::String replaceQuestionText (bool ja, const juce::String& path)
{
    return ja ? utf8 (u8"同じ名前のプリセットが既にあります。\n\n") + path + utf8 (u8"\n\n置き換えますか?")
              : "A preset with this name already exists.\n\n" + path + "\n\nReplace it?";
}

// A stored number must be the whole text (spaces around it aside) and finite; "0.5abc", "nan", ""
// and numbers beyond a double are refused. Read with the standard library: the framework's reader
// overflows an int on a long run of exponent digits, and the C library's depends on the locale.
bool readFiniteNumber (const juce::var& v, double& out)
{
    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
    {
        // A bool gives 1 or 0. In this branch out is written before the finite test, so a caller
        // may use it only after a true result.
        out = (double) v;
        return std::isfinite (out);
    }
    if (! v.isString())
        return false;

    const auto text = v.toString().trim();
    const char* begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    // std::from_chars takes no leading plus sign, so one is skipped: "+3" reads as 3. The plus
    // stays in "+-3" and in a lone "+", which makes the parser refuse both.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value);
    // "0.5abc" fails because parsing stops before the end, "1e999" through the range error, and
    // "nan" only through the last test, as from_chars itself accepts it.
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return false;
    out = value;
    return true;
}

// A root attribute as this instance reads it: names as text, every other key as a number within
// the range of an int (the fields are ints and flags), "true" and "yes" as 1, "false" and "no" as 0.
// Anything else reads as if the key were absent.
juce::var readRootAttribute (const juce::String& key, const juce::String& text)
{
    // Names are tested first so that a preset called "12" or "yes" stays text instead of becoming
    // a number.
    if (key == slotNameKeys[0].toString() || key == slotNameKeys[1].toString())
        return text;
    double number = 0.0;
    // The result stays a double, so a fraction such as -1.5 survives, while "1e12" is cut to
    // 2147483647 and can later be cast to int.
    if (readFiniteNumber (text, number))
        return juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
    const auto word = text.trim();
    if (word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes"))
        return 1;
    if (word.equalsIgnoreCase ("false") || word.equalsIgnoreCase ("no"))
        return 0;
    // The void value is the mark for "absent": readParameterTree then sets no property for the
    // key.
    return {};
}

// The cast drops any fraction before the limits apply: with 75 to 200, a stored 90.7 gives 90 and
// a stored 300 gives 200.
int restoredInt (const juce::var& v, int low, int high)
{
    return juce::jlimit (low, high, (int) v);
}

// Returns the first match, or an invalid tree if there is none. A ValueTree is a handle to shared
// data, so setting a property on the result changes the tree that was searched;
// setStateInformation relies on this for "presetAB".
juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (paramType) && child[idKey].toString() == id)
            return child;
    return {};
}
} // namespace

//==============================================================================
const juce::StringArray uiStateKeys { "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible", "uiHelpMode",
                                      "uiPeakMode",     "uiFftEnabled",      "uiFftSize",       "uiOctCorr",
                                      "uiDbScale",      "uiFftViewCycle",    "editWhileBypassed", "uiLanguageJa" };
// Built from uiStateKeys, which must stay defined above it: objects in one source file are
// initialised in the order of their definitions.
const juce::StringArray stateRootKeys = []
{
    auto keys = uiStateKeys;
    keys.addArray ({ "refCalInDb", "muteFlags", "abPresetNameA", "abPresetNameB" });
    return keys;
}();

// Drops control characters, surrogates, U+FFFE and U+FFFF, so that the name can be stored as an
// XML 1.0 attribute; "A", tab, "B" becomes "AB". The length limit counts the code points kept, not
// those dropped.
juce::String cleanPresetName (const juce::String& name)
{
    juce::String clean;
    int kept = 0;
    for (auto p = name.getCharPointer(); ! p.isEmpty() && kept < maxPresetNameLength;)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 0x20 && c < 0xd800) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff))
        {
            clean += c;
            ++kept;
        }
    }
    return clean;
}

// Builds a new tree instead of converting the XML wholesale, so unknown ids, unreadable numbers,
// other child nodes and root attributes outside rootKeys never reach the parameters. Parameters
// missing from the XML are missing from the result too, and the caller decides how to fill them.
juce::ValueTree readParameterTree (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& apvts,
                                   const juce::StringArray& rootKeys)
{
    // Takes the live state's type, so that the result can replace that state.
    juce::ValueTree tree (apvts.state.getType());
    for (const auto& key : rootKeys)
        if (xml.hasAttribute (key))
            if (const auto value = readRootAttribute (key, xml.getStringAttribute (key)); ! value.isVoid())
                tree.setProperty (key, value, nullptr);

    std::set<juce::String> seen;
    for (const auto* child : xml.getChildIterator())
    {
        if (! hasExactTag (*child, paramType.toString()))
            continue;
        const auto id = child->getStringAttribute (idKey);
        double value = 0.0;
        if (apvts.getParameter (id) == nullptr || seen.count (id) != 0
            || ! readFiniteNumber (child->getStringAttribute (valueKey), value))
            continue;
        // An id counts as seen only once an entry has passed every test. A first entry with an
        // unreadable number therefore does not block a good one after it; among good ones the
        // first wins.
        seen.insert (id);
        juce::ValueTree param (paramType);
        param.setProperty (idKey, id, nullptr);
        param.setProperty (valueKey, value, nullptr);
        tree.appendChild (param, nullptr);
    }
    return tree;
}

// Edits the given tree in place. A parameter the tree lacks gets an entry with its present value,
// so a partial tree changes only what it names.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree)
{
    for (auto* p : apvts.processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! findParam (tree, param->paramID).isValid())
            {
                juce::ValueTree child (paramType);
                child.setProperty (idKey, param->paramID, nullptr);
                child.setProperty (valueKey, apvts.getRawParameterValue (param->paramID)->load(), nullptr);
                tree.appendChild (child, nullptr);
            }

    // Each value becomes one its parameter can hold under the step flags now in force (clamped,
    // stepped, snapped), kept ones included: the framework keeps a value's text in its tree when
    // the parameter does not change, so an instance already at 1200 Hz would go on saving an
    // out-of-range 1234.5 Hz, and a kept free frequency would be saved unstepped under "stepFreq" on.
    for (auto child : tree)
        if (child.hasType (paramType))
            if (auto* param = apvts.getParameter (child[idKey].toString()))
            {
                const auto& range = param->getNormalisableRange();
                // Limited while still a double: 1e300 is finite and gets this far, but casting it
                // to float first would be undefined. For "clipperDrive", with a range of -36 to
                // 36, a stored 50 becomes 36, and 3.14159 then snaps to 3.14.
                const auto value = (float) juce::jlimit ((double) range.start, (double) range.end, (double) child[valueKey]);
                child.setProperty (valueKey, param->convertFrom0to1 (param->convertTo0to1 (value)), nullptr);
            }
    // The tree passed in becomes the live state itself, not a copy of it, so a caller that wants
    // to keep its own tree must hand over a copy.
    apvts.replaceState (tree);
}

// Call this before replaceParameterState, whose conversion snaps frequencies and gains by these
// flags. With a stale flag, a free frequency would be stepped on its way in, or a stepped setting
// would keep free values.
void alignStepSnapToTree (const juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& tree,
                          std::atomic<bool>& stepFreq, std::atomic<bool>& stepGain)
{
    // The switch as its parameter will hold it (replaceParameterState's conversion): a stored 0.5
    // turns it on, and a flag read as off would leave the frequencies unstepped under it.
    const auto align = [&apvts, &tree] (const char* id, std::atomic<bool>& flag)
    {
        const auto child = findParam (tree, id);
        auto* param = apvts.getParameter (id);
        // A tree without the switch leaves the flag alone, which agrees with replaceParameterState
        // keeping the parameter's present value in that case.
        if (! child.isValid() || param == nullptr)
            return;
        const auto& range = param->getNormalisableRange();
        const auto value = (float) juce::jlimit ((double) range.start, (double) range.end,
                                                 (double) child.getProperty (valueKey, 1.0));
        flag.store (param->convertFrom0to1 (param->convertTo0to1 (value)) > 0.5f);
    };
    align ("stepFreq", stepFreq);
    align ("stepGain", stepGain);
}

// Overwrites the listed parameters in the tree with their live values, so that loading the tree
// leaves them where they are. A listed id the tree lacks needs nothing here, because
// replaceParameterState fills it with the live value as well.
void alignPreservedToCurrent (const juce::AudioProcessorValueTreeState& apvts, juce::ValueTree& tree,
                              const juce::StringArray& ids)
{
    for (const auto& id : ids)
    {
        const auto* raw = apvts.getRawParameterValue (id);
        if (raw == nullptr)
            continue;
        // Every PARAM with the ID, so that a repeated entry cannot slip a value past the list.
        for (auto child : tree)
            if (child.hasType (paramType) && child[idKey].toString() == id)
                child.setProperty (valueKey, raw->load(), nullptr);
    }
}

void replaceStatePreservingSession (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& slot,
                                    std::atomic<bool>& stepFreq, std::atomic<bool>& stepGain)
{
    alignStepSnapToTree (apvts, slot, stepFreq, stepGain);
    // The stored slot must survive unchanged, while the next two calls edit the tree and then make
    // it the live state.
    auto copy = slot.createCopy();
    alignPreservedToCurrent (apvts, copy, presetPreservedIds);
    replaceParameterState (apvts, copy);
}

// The limits are the midpoints between the scales 3, 6 and 12, and a tie goes to the smaller one:
// 4.5 gives 3, 9 gives 6 and 9.1 gives 12.
int nearestDbScale (double db)
{
    if (db <= 4.5)
        return 3;
    if (db <= 9.0)
        return 6;
    return 12;
}

// Only the preset extension is removed, so "Mix 1.5" keeps its ".5". Trailing periods and spaces
// then go, since Windows does not keep them at the end of a name: "Kick. .qfpd" gives "Kick", and
// a name of periods alone gives an empty string, which the caller must handle.
juce::String presetNameForChosenFile (const juce::File& chosen)
{
    auto name = chosen.hasFileExtension (presetExtension + 1) ? chosen.getFileNameWithoutExtension()
                                                             : chosen.getFileName();
    while (name.isNotEmpty()
           && (name.getLastCharacter() == '.' || juce::CharacterFunctions::isWhitespace (name.getLastCharacter())))
        name = name.dropLastCharacters (1);
    return name;
}

// Decides where a save goes without touching the disk. The comparisons use the cleaned name and
// ignore case, so "user default .qfpd" still means the User Default.
PresetSaveTarget resolvePresetSaveTarget (const juce::File& chosen, const juce::File& presetDirectory)
{
    if (chosen == juce::File())
        return {};

    const auto name = presetNameForChosenFile (chosen);
    if (name.isEmpty())
        return { PresetSaveTarget::emptyName, {} };
    // The User Default goes to the preset directory whatever folder was chosen, because
    // loadUserDefaultIfExists looks for it only there.
    if (name.equalsIgnoreCase (userDefaultName))
        return { PresetSaveTarget::userDefault, presetDirectory.getChildFile (juce::String (userDefaultName) + presetExtension) };
    if (name.equalsIgnoreCase (factoryDefaultName))
        return { PresetSaveTarget::reservedName, {} };
    // The extension is added again after cleaning: "Vox" and "Vox.qfpd" both give "Vox.qfpd", and
    // "Vox.txt" gives "Vox.txt.qfpd". The result can thus differ from the file the dialog
    // returned.
    return { PresetSaveTarget::presetFile, chosen.getParentDirectory().getChildFile (name + presetExtension) };
}

//==============================================================================
void LumoraProcessor::stripNonSoundProperties (juce::ValueTree& tree)
{
    // Left in the tree, these settings would ride along into the slots and the preset files made
    // from copyState(). The caller's tree is edited directly.
    for (const auto& key : uiStateKeys)
        tree.removeProperty (key, nullptr);
}

// A key missing from the tree leaves its setting as it is. setStateInformation completes the tree
// first, so there every setting is replaced; a User Default may change only some of them.
void LumoraProcessor::applyUiAttributes (const juce::ValueTree& tree)
{
    const auto apply = [&tree] (const char* key, auto&& store)
    {
        if (tree.hasProperty (key))
            store (tree[key]);
    };
    apply ("uiScalePercent", [this] (const juce::var& v) { uiScalePercent.store (restoredInt (v, 75, 200)); });
    apply ("uiEqCurveExpanded", [this] (const juce::var& v) { uiEqCurveExpanded.store ((bool) v); });
    apply ("uiEqKnobVisible", [this] (const juce::var& v) { uiEqKnobVisible.store ((bool) v); });
    apply ("uiLanguageJa", [this] (const juce::var& v) { uiLanguageJa.store ((bool) v); });
    apply ("uiHelpMode", [this] (const juce::var& v) { uiHelpMode.store ((bool) v); });
    apply ("uiPeakMode", [this] (const juce::var& v) { uiPeakMode.store ((bool) v); });
    apply ("uiFftEnabled", [this] (const juce::var& v) { uiFftEnabled.store ((bool) v); });
    apply ("uiFftSize", [this] (const juce::var& v) { uiFftSize.store (restoredInt (v, 0, 2)); });
    apply ("uiOctCorr", [this] (const juce::var& v) { uiOctCorr.store (restoredInt (v, 0, 2)); });
    apply ("uiDbScale", [this] (const juce::var& v) { uiDbScale.store (nearestDbScale ((double) v)); });
    apply ("uiFftViewCycle", [this] (const juce::var& v) { uiFftViewCycle.store (restoredInt (v, 0, 2)); });
    apply ("editWhileBypassed", [this] (const juce::var& v) { editWhileBypassed.store ((bool) v); });
}

// Copies this instance's interface settings into the shared session object, from which
// applySessionUi takes them. editWhileBypassed is not among them.
void LumoraProcessor::captureSessionUi()
{
    auto& s = qfui::sessionUi;
    s.scalePercent.store (juce::jlimit (75, 200, uiScalePercent.load()));
    s.eqCurveExpanded.store (uiEqCurveExpanded.load());
    s.eqKnobVisible.store (uiEqKnobVisible.load());
    s.languageJa.store (uiLanguageJa.load());
    s.helpMode.store (uiHelpMode.load());
    s.peakMode.store (uiPeakMode.load());
    s.fftEnabled.store (uiFftEnabled.load());
    s.fftSize.store (uiFftSize.load());
    s.octCorr.store (uiOctCorr.load());
    s.dbScale.store (uiDbScale.load());
    s.fftViewCycle.store (uiFftViewCycle.load());
    // Stored last, with release order, to pair with the acquire load in applySessionUi: whoever
    // sees valid set also sees the values stored before it.
    s.valid.store (true, std::memory_order_release);
}

void LumoraProcessor::applySessionUi()
{
    const auto& s = qfui::sessionUi;
    // Until some capture has happened the session object holds nothing to take over, so the
    // instance keeps its own settings.
    if (! s.valid.load (std::memory_order_acquire))
        return;
    uiScalePercent.store (juce::jlimit (75, 200, s.scalePercent.load()));
    uiEqCurveExpanded.store (s.eqCurveExpanded.load());
    uiEqKnobVisible.store (s.eqKnobVisible.load());
    uiLanguageJa.store (s.languageJa.load());
    uiHelpMode.store (s.helpMode.load());
    uiPeakMode.store (s.peakMode.load());
    uiFftEnabled.store (s.fftEnabled.load());
    uiFftSize.store (s.fftSize.load());
    uiOctCorr.store (s.octCorr.load());
    uiDbScale.store (s.dbScale.load());
    uiFftViewCycle.store (s.fftViewCycle.load());
}

//==============================================================================
void LumoraProcessor::setStoredRootProperties (juce::ValueTree& state) const
{
    // Covers each key of stateRootKeys except the two slot names, which both callers add
    // themselves from values read under slotLock. A new key must go into that list as well, or a
    // restore will not read it.
    state.setProperty ("uiScalePercent", uiScalePercent.load(), nullptr);
    state.setProperty ("uiEqCurveExpanded", uiEqCurveExpanded.load(), nullptr);
    state.setProperty ("uiEqKnobVisible", uiEqKnobVisible.load(), nullptr);
    state.setProperty ("uiLanguageJa", uiLanguageJa.load(), nullptr);
    state.setProperty ("uiHelpMode", uiHelpMode.load(), nullptr);
    state.setProperty ("uiPeakMode", uiPeakMode.load(), nullptr);
    state.setProperty ("uiFftEnabled", uiFftEnabled.load(), nullptr);
    state.setProperty ("uiFftSize", uiFftSize.load(), nullptr);
    state.setProperty ("uiOctCorr", uiOctCorr.load(), nullptr);
    state.setProperty ("uiDbScale", uiDbScale.load(), nullptr);
    state.setProperty ("uiFftViewCycle", uiFftViewCycle.load(), nullptr);
    state.setProperty ("editWhileBypassed", editWhileBypassed.load(), nullptr);
    state.setProperty ("refCalInDb", (double) refCalInDb.load(), nullptr);
    state.setProperty ("muteFlags", getMuteFlagMask(), nullptr);
}

// Takes the baseline that completeFromFreshState fills gaps from, so it must run while the
// instance is still new and before the first restore.
void LumoraProcessor::captureFreshState()
{
    freshState = apvts.copyState().createCopy();
    setStoredRootProperties (freshState);
    const juce::ScopedLock sl (slotLock);
    for (int s = 0; s < 2; ++s)
    {
        freshState.setProperty (slotNameKeys[s], slotPresetName[s], nullptr);
        // The ids are kept beside the tree because they are not part of the saved state; a restore
        // takes them from here.
        freshSlotPresetId[s] = slotPresetId[s];
    }
}

void LumoraProcessor::completeFromFreshState (juce::ValueTree& tree) const
{
    for (const auto& key : stateRootKeys)
        if (! tree.hasProperty (key))
            tree.setProperty (key, freshState[key], nullptr);

    // Copied because a ValueTree node can have only one parent; appending the original would
    // involve freshState itself.
    for (const auto& child : freshState)
        if (child.hasType (paramType) && ! findParam (tree, child[idKey].toString()).isValid())
            tree.appendChild (child.createCopy(), nullptr);
}

void LumoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Held throughout so that no slot switch comes between copying the live state and reading
    // currentSlot, which would file the sound under the wrong slot.
    const std::lock_guard<WorkLock> work (workLock);
    const auto live = apvts.copyState();
    auto state = live.createCopy();
    setStoredRootProperties (state);

    juce::ValueTree slots[2];
    juce::String names[2];
    {
        const juce::ScopedLock sl (slotLock);
        for (int s = 0; s < 2; ++s)
        {
            // Only handles are taken under slotLock and the deep copies follow after it. That
            // works because slot trees are replaced as a whole, not edited in place.
            slots[s] = slotTree[s];
            names[s] = slotPresetName[s];
        }
        // The stored tree of the slot in use dates from the last switch, copy or restore, so the
        // live state stands in for it in the output. slotTree itself stays as it was.
        slots[currentSlot.load() ? 1 : 0] = live;
    }

    for (int s = 0; s < 2; ++s)
        if (slots[s].isValid())
        {
            // The holder node tells A from B, as both slot trees have the same type as the root. A
            // slot never filled gets no holder, and so comes back unfilled.
            juce::ValueTree holder (slotKeys[s]);
            holder.appendChild (slots[s].createCopy(), nullptr);
            state.appendChild (holder, nullptr);
        }

    state.setProperty (slotNameKeys[0], names[0], nullptr);
    state.setProperty (slotNameKeys[1], names[1], nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LumoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const std::lock_guard<WorkLock> work (workLock);
    const auto xml = readUntrustedStateBlock (data, sizeInBytes);
    // Nothing has been changed up to here, so a block that does not parse or has another root
    // leaves the instance as it was.
    if (xml == nullptr || ! hasExactTag (*xml, apvts.state.getType().toString()))
        return;

    // Hosts restore into live instances (undo, compare, older or partial blocks): whatever the block
    // leaves out comes from this instance as it was new, never from the state it had until now, so
    // that a restore gives the same result into a live instance as into a fresh one.
    auto tree = readParameterTree (*xml, apvts, stateRootKeys);
    completeFromFreshState (tree);
    // Runs on the completed tree, so an interface setting the block leaves out goes back to its
    // value in freshState.
    applyUiAttributes (tree);

    double offset = 0.0;
    if (readFiniteNumber (tree["refCalInDb"], offset))
        refCalInDb.store ((float) juce::jlimit (-36.0, 36.0, offset));
    // Bits above the 17 flags are ignored.
    applyMuteFlagMask ((int) ((juce::int64) tree["muteFlags"] & 0x1FFFF));

    stateGeneration.fetch_add (1);

    // A slot absent from the block stays invalid and thereby empties the slot of this instance.
    // Slot trees are not completed here: a parameter missing in one takes its live value when the
    // slot is switched to.
    juce::ValueTree restoredSlots[2];
    for (int s = 0; s < 2; ++s)
        if (const auto* holder = findChildWithExactTag (*xml, slotKeys[s].toString()))
            if (const auto* slot = holder->getFirstChildElement(); slot != nullptr && hasExactTag (*slot, apvts.state.getType().toString()))
                restoredSlots[s] = readParameterTree (*slot, apvts, {});

    // The switch follows the slot chosen, so that both always name the same slot.
    auto presetAB = findParam (tree, "presetAB");
    const bool slotB = (double) presetAB[valueKey] > 0.5;
    // A stored 0.5 picks slot A in the line above, yet would turn the parameter on in
    // replaceParameterState. Writing back a plain 0 or 1 keeps the two in step.
    presetAB.setProperty (valueKey, slotB ? 1.0 : 0.0, nullptr);
    {
        const juce::ScopedLock sl (slotLock);
        for (int s = 0; s < 2; ++s)
        {
            slotTree[s] = restoredSlots[s];
            slotPresetName[s] = cleanPresetName (tree[slotNameKeys[s]].toString());
            slotPresetId[s] = freshSlotPresetId[s];
        }
        // Set before the tree goes in. Replacing the tree can make "presetAB" report a change and
        // queue slot work; performWork then finds the slot already current and loads nothing over
        // the restored sound.
        currentSlot.store (slotB);
        currentPresetId.store (slotPresetId[slotB ? 1 : 0]);
    }

    alignStepSnapToTree (apvts, tree, stepFreqFlag, stepGainFlag);
    // The keys read above stay out of the parameter tree.
    stripNonSoundProperties (tree);
    for (const char* key : { "refCalInDb", "muteFlags" })
        tree.removeProperty (key, nullptr);
    for (const auto& key : slotNameKeys)
        tree.removeProperty (key, nullptr);

    replaceParameterState (apvts, tree);
    // Needed even if no parameter changed, because the restored refCalInDb enters the input gain
    // and has no parameter callback of its own.
    updateInputGainTarget();
    refreshAllEQ();

    // Read back after the replacement, so that the current slot stores the clamped and snapped
    // values instead of those in the block.
    const auto applied = apvts.copyState();
    {
        const juce::ScopedLock sl (slotLock);
        slotTree[currentSlot.load() ? 1 : 0] = applied;
    }
    switchRequest.store (true);
}

//==============================================================================
juce::File LumoraProcessor::getUserPresetDirectory()
{
    const auto vendor = vendorDataFolder();
    // An empty File means there is no folder to use; callers test for it before building a path.
    return vendor == juce::File() ? juce::File() : vendor.getChildFile ("VELKON").getChildFile ("Presets");
}

void LumoraProcessor::showWarningBoxAsync (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void LumoraProcessor::showConfirmBoxAsync (const juce::String& title, const juce::String& message,
                                           const juce::String& confirmText, const juce::String& cancelText,
                                           std::function<void (bool)> onResult)
{
    // Returns at once because a callback is passed. The OK button reports 1, so a cancelled box
    // counts as a refusal.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, confirmText,
                                        cancelText, nullptr,
                                        juce::ModalCallbackFunction::create ([onResult] (int button)
                                                                             { onResult (button == 1); }));
}

void LumoraProcessor::warnPresetLoadFailed (bool japanese)
{
    if (showWarningBox)
        showWarningBox (boxTitle, loadFailedText (japanese));
}

void LumoraProcessor::warnPresetNameReserved (bool japanese)
{
    if (showWarningBox)
        showWarningBox (boxTitle, nameReservedText (japanese));
}

bool LumoraProcessor::writePresetOrWarn (const juce::XmlElement& xml, const juce::File& file, bool japanese, bool warn)
{
    // writeTo goes through a temporary file that then replaces the target, so a failed write does
    // not leave a half-written preset in its place.
    const bool written = xml.writeTo (file);
    if (! written && warn && showWarningBox)
        showWarningBox (boxTitle, writeFailedText (japanese, file.getFullPathName()));
    return written;
}

bool LumoraProcessor::loadPresetFromPath (const juce::File& file, bool isUserDefault, bool warn)
{
    const std::lock_guard<WorkLock> work (workLock);
    // Used only before the first change below, so a failed load leaves both sound and settings
    // alone.
    const auto fail = [this, warn]
    {
        if (warn)
            warnPresetLoadFailed (uiLanguageJa.load());
        return false;
    };

    const auto xml = readUntrustedXmlFile (file);
    if (xml == nullptr || ! hasExactTag (*xml, apvts.state.getType().toString()))
        return fail();

    const auto& preserved = isUserDefault ? userDefaultPreservedIds : presetPreservedIds;
    // An ordinary preset gets an empty key list, so interface settings in its root are ignored;
    // only the User Default may set them.
    auto tree = readParameterTree (*xml, apvts, isUserDefault ? uiStateKeys : juce::StringArray());
    // Without this test a file with no usable parameter would count as loaded:
    // replaceParameterState would fill every entry from the live values and nothing would change.
    if (tree.getNumChildren() == 0)
        return fail();

    if (isUserDefault)
        applyUiAttributes (tree);
    stripNonSoundProperties (tree);
    stateGeneration.fetch_add (1);
    alignStepSnapToTree (apvts, tree, stepFreqFlag, stepGainFlag);
    alignPreservedToCurrent (apvts, tree, preserved);

    // Parameters the file lacks keep their present values here, unlike in setStateInformation,
    // which takes them from freshState.
    replaceParameterState (apvts, tree);
    refreshAllEQ();
    switchRequest.store (true);
    return true;
}

// Adds the settings of uiStateKeys to the parameters, matching what loadPresetFromPath reads back
// for a User Default. The reference offset, the mute flags and the slots are not included.
juce::XmlElement LumoraProcessor::makeUserDefaultXml()
{
    auto state = apvts.copyState();
    state.setProperty ("uiScalePercent", uiScalePercent.load(), nullptr);
    state.setProperty ("uiEqCurveExpanded", uiEqCurveExpanded.load(), nullptr);
    state.setProperty ("uiEqKnobVisible", uiEqKnobVisible.load(), nullptr);
    state.setProperty ("uiHelpMode", uiHelpMode.load(), nullptr);
    state.setProperty ("uiPeakMode", uiPeakMode.load(), nullptr);
    state.setProperty ("uiFftEnabled", uiFftEnabled.load(), nullptr);
    state.setProperty ("uiFftSize", uiFftSize.load(), nullptr);
    state.setProperty ("uiOctCorr", uiOctCorr.load(), nullptr);
    state.setProperty ("uiDbScale", uiDbScale.load(), nullptr);
    state.setProperty ("uiFftViewCycle", uiFftViewCycle.load(), nullptr);
    state.setProperty ("editWhileBypassed", editWhileBypassed.load(), nullptr);
    state.setProperty ("uiLanguageJa", uiLanguageJa.load(), nullptr);
    return *state.createXml();
}

bool LumoraProcessor::saveUserDefault (bool warn)
{
    const auto xml = makeUserDefaultXml();
    const auto dir = getUserPresetDirectory();
    const auto name = juce::String (userDefaultName) + presetExtension;
    if (dir == juce::File())
    {
        // Without a folder there is no path to show, so the message carries the file name alone.
        if (warn && showWarningBox)
            showWarningBox (boxTitle, writeFailedText (uiLanguageJa.load(), name));
        return false;
    }
    // The result is not tested: if the folder cannot be made, the write below fails and gives the
    // warning.
    dir.createDirectory();
    return writePresetOrWarn (xml, dir.getChildFile (name), uiLanguageJa.load(), warn);
}

void LumoraProcessor::loadUserDefaultIfExists()
{
    {
        // Starts from the assumption that the User Default will play, and falls back to the
        // factory id below if there is no folder or the file cannot be loaded. Only slot A's id is
        // set, so this belongs to a time when A is the current slot.
        const juce::ScopedLock sl (slotLock);
        currentPresetId.store (userDefaultPresetId);
        slotPresetId[0] = userDefaultPresetId;
    }

    const auto dir = getUserPresetDirectory();
    if (dir == juce::File())
    {
        const juce::ScopedLock sl (slotLock);
        currentPresetId.store (factoryDefaultPresetId);
        slotPresetId[0] = factoryDefaultPresetId;
        return;
    }

    const auto file = dir.getChildFile (juce::String (userDefaultName) + presetExtension);
    if (! file.existsAsFile())
    {
        // With no file yet, the present settings become the User Default, without a warning if
        // that fails.
        saveUserDefault (false);
        return;
    }

    // A User Default that cannot be read is left alone, and the instance says it plays the defaults.
    if (! loadPresetFromPath (file, true, false))
    {
        const juce::ScopedLock sl (slotLock);
        currentPresetId.store (factoryDefaultPresetId);
        slotPresetId[0] = factoryDefaultPresetId;
    }
}

void LumoraProcessor::savePresetToFile()
{
    // Opening a second dialog would replace presetChooser and destroy the one still on screen.
    if (presetChooserOpen)
        return;

    const auto dir = getUserPresetDirectory();
    if (dir != juce::File())
        dir.createDirectory();
    // Held in a member because launchAsync returns at once and the chooser must outlive the call.
    presetChooser = std::make_unique<juce::FileChooser> ("Save Preset", dir, "*.qfpd", true);
    presetChooserOpen = true;

    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;
    presetChooser->launchAsync (flags,
                                [this, alive = aliveFlag] (const juce::FileChooser& chooser)
                                {
                                    // The callback holds its own handle to the flag and tests it
                                    // before touching any member, as the processor may be gone by
                                    // the time the dialog answers.
                                    if (! alive->load())
                                        return;
                                    // Cleared for a dismissed dialog too, otherwise no further
                                    // dialog could be opened.
                                    presetChooserOpen = false;
                                    completePresetSave (chooser.getResult());
                                });
}

void LumoraProcessor::loadPresetFromFile()
{
    if (presetChooserOpen)
        return;

    const auto dir = getUserPresetDirectory();
    // Loading does not create the preset folder, so a missing or empty one sends the dialog to the
    // documents folder.
    const auto start = dir.isDirectory() ? dir : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    presetChooser = std::make_unique<juce::FileChooser> ("Load Preset", start, "*.qfpd", true);
    presetChooserOpen = true;

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    presetChooser->launchAsync (flags,
                                [this, alive = aliveFlag] (const juce::FileChooser& chooser)
                                {
                                    if (! alive->load())
                                        return;
                                    presetChooserOpen = false;
                                    completePresetLoad (chooser.getResult());
                                });
}

void LumoraProcessor::completePresetLoad (const juce::File& chosen)
{
    // A dismissed dialog returns an empty File; that is no failure and gets no warning.
    if (chosen != juce::File())
        loadPresetFromPath (chosen, false, true);
}

void LumoraProcessor::completePresetSave (const juce::File& chosen)
{
    // Captured before any question is asked, so a preset confirmed later holds the sound of the
    // moment the file was chosen.
    const auto state = apvts.copyState().createXml();
    if (state == nullptr || chosen == juce::File())
        return;

    const bool ja = uiLanguageJa.load();
    const auto target = resolvePresetSaveTarget (chosen, getUserPresetDirectory());
    switch (target.kind)
    {
        case PresetSaveTarget::cancelled:
            return;
        case PresetSaveTarget::emptyName:
            if (showWarningBox)
                showWarningBox (boxTitle, nameEmptyText (ja));
            return;
        case PresetSaveTarget::reservedName:
            warnPresetNameReserved (ja);
            return;
        case PresetSaveTarget::userDefault:
        case PresetSaveTarget::presetFile:
            break;
    }

    // The dialog only confirmed overwriting the file it showed; a different existing file is asked for.
    if (target.file != chosen && target.file.exists())
    {
        // Reached, for example, when "Vox" was chosen and "Vox.qfpd" already exists. With no way
        // to ask, nothing is overwritten.
        if (! askToConfirm)
            return;
        // The answer can come after this method has returned, so the lambda owns copies of the XML
        // and the target instead of referring to the locals.
        askToConfirm (boxTitle, replaceQuestionText (ja, target.file.getFullPathName()),
                      ja ? utf8 (u8"置き換える") : juce::String ("Replace"),
                      ja ? utf8 (u8"キャンセル") : juce::String ("Cancel"),
                      [this, alive = aliveFlag, xml = *state, target] (bool confirmed)
                      {
                          if (confirmed && alive->load())
                              writeConfirmedPreset (xml, target);
                      });
        return;
    }
    writeConfirmedPreset (*state, target);
}

void LumoraProcessor::writeConfirmedPreset (const juce::XmlElement& xml, const PresetSaveTarget& target)
{
    if (target.kind == PresetSaveTarget::userDefault)
    {
        // The captured XML is not used here: the User Default also needs the interface settings,
        // so saveUserDefault builds its own from the state at this moment.
        saveUserDefault (true);
        return;
    }
    // The list is marked for renewal only after a successful write, so a failed save does not set
    // the flag.
    if (writePresetOrWarn (xml, target.file, uiLanguageJa.load(), true))
        presetListDirty.store (true);
}

// Sets parameters one at a time instead of replacing the tree, so the host is notified of each.
// Each id should be listed once: valueAfter takes the first finite entry, while the loop below
// ends on the last.
void LumoraProcessor::applyFactoryPreset (const std::vector<std::pair<juce::String, float>>& values)
{
    const std::lock_guard<WorkLock> work (workLock);
    stateGeneration.fetch_add (1);

    // Works out ahead of time the normalised value a parameter will end with: the listed value,
    // else the present one for a preserved id, else the default.
    const auto valueAfter = [this, &values] (const juce::String& id)
    {
        auto* param = apvts.getParameter (id);
        for (const auto& [listedId, value] : values)
            if (listedId == id && std::isfinite (value))
                return param->convertTo0to1 (value);
        return factoryPreservedIds.contains (id) ? param->getValue() : param->getDefaultValue();
    };
    // Both flags must hold their final state before the loops run, because convertTo0to1 snaps
    // step frequencies and gains by them. Waiting for the switches' own callbacks would make the
    // result depend on parameter order.
    stepFreqFlag.store (valueAfter ("stepFreq") > 0.5f);
    stepGainFlag.store (valueAfter ("stepGain") > 0.5f);

    // Everything not preserved goes to its default first, so a parameter the preset does not list
    // keeps nothing of the earlier sound.
    for (auto* p : getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! factoryPreservedIds.contains (param->paramID))
                param->setValueNotifyingHost (param->getDefaultValue());

    // The preserved list guards only against the reset above; a value listed for a preserved id is
    // still applied. Values that are not finite are skipped, which leaves the default or the
    // preserved value.
    for (const auto& [id, value] : values)
        if (auto* param = apvts.getParameter (id); param != nullptr && std::isfinite (value))
            param->setValueNotifyingHost (param->convertTo0to1 (value));

    refreshAllEQ();
    switchRequest.store (true);
}

//==============================================================================
LumoraProcessor::PresetSelection LumoraProcessor::getPresetSelection() const
{
    // One lock around the whole copy, so that slot, ids and names belong to the same moment.
    const juce::ScopedLock sl (slotLock);
    PresetSelection s;
    s.slotB = currentSlot.load();
    s.currentId = currentPresetId.load();
    for (int i = 0; i < 2; ++i)
    {
        s.slotId[i] = slotPresetId[i];
        s.slotName[i] = slotPresetName[i];
        // This tells whether a tree is stored, not whether the slot is playing: the current slot
        // can read as unfilled until a switch, copy or restore stores one.
        s.slotFilled[i] = slotTree[i].isValid();
    }
    return s;
}

// Changes only the label, not the sound. currentPresetId repeats the id of the current slot, so
// the two are always written together.
void LumoraProcessor::setPresetSelection (int presetId, const juce::String& name)
{
    const juce::ScopedLock sl (slotLock);
    const int slot = currentSlot.load() ? 1 : 0;
    currentPresetId.store (presetId);
    slotPresetId[slot] = presetId;
    slotPresetName[slot] = cleanPresetName (name);
}

juce::ValueTree LumoraProcessor::getSlotState (int slot) const
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock sl (slotLock);
        // The mask keeps any argument within the two slots: 2 means A, and 3 means B.
        tree = slotTree[slot & 1];
    }
    // A deep copy, so the caller can edit it without altering the stored slot; for an unfilled
    // slot the result is invalid as well.
    return tree.createCopy();
}

void LumoraProcessor::switchPreset (bool toB)
{
    const std::lock_guard<WorkLock> work (workLock);
    // Must precede the switch: switchSlot ends by bringing the parameter to slotAsked, and an old
    // value there would queue a switch straight back.
    slotAsked.store (toB);
    switchSlot (toB);
}

void LumoraProcessor::switchSlot (bool toB)
{
    // switchPreset already holds this lock on the same thread, so it has to allow being taken
    // again.
    const std::lock_guard<WorkLock> work (workLock);
    // The second test stops a switch from starting inside another, as a callback set off by the
    // replacement below might otherwise do.
    if (toB == currentSlot.load() || slotSwitchInProgress)
        return;

    const juce::ScopedValueSetter<bool> inProgress (slotSwitchInProgress, true);
    const int from = toB ? 0 : 1;
    const int to = toB ? 1 : 0;

    // Taken before anything is replaced, since this copy is what the slot being left will keep.
    const auto live = apvts.copyState();
    juce::ValueTree target;
    {
        const juce::ScopedLock sl (slotLock);
        slotTree[from] = live;
        slotPresetId[from] = currentPresetId.load();
        target = slotTree[to];
        // A slot never filled takes over the sound that carries into it, and with it the name.
        if (! target.isValid())
        {
            // On a first switch from A to B, A stores the live state, B receives A's id and name,
            // and the sound runs on because no tree is loaded. B's own tree stays empty until it
            // is left or copied to.
            slotPresetId[to] = slotPresetId[from];
            slotPresetName[to] = slotPresetName[from];
        }
        currentSlot.store (toB);
        currentPresetId.store (slotPresetId[to]);
    }

    if (target.isValid())
    {
        stateGeneration.fetch_add (1);
        replaceStatePreservingSession (apvts, target, stepFreqFlag, stepGainFlag);
        refreshAllEQ();
    }

    // The slot parameter ends at the slot asked for last. A switch the parameter asked for leaves
    // it alone (the host has the value), unless the tree just replaced, read before a host set the
    // slot again on another thread, set it back: the slot asked for is then put back, and switched
    // to in the next pass of the work.
    if (auto* ab = apvts.getParameter ("presetAB"))
    {
        const bool asked = slotAsked.load();
        // The callback this sets off returns early in parameterChanged while slotSwitchInProgress
        // is set, so it cannot alter slotAsked.
        if ((ab->getValue() > 0.5f) != asked)
            ab->setValueNotifyingHost (asked ? 1.0f : 0.0f);
        // For example, B was switched to but A has been asked for in the meantime: the parameter
        // goes back to 0 and the queued work performs the switch to A.
        if (asked != toB)
            pendingWork.fetch_or (workPresetAB);
    }

    // Without a loaded tree the sound has not changed, so there is nothing to fade.
    if (target.isValid())
        switchRequest.store (true);
}

void LumoraProcessor::copyPresetAToB()
{
    const std::lock_guard<WorkLock> work (workLock);
    copySlot (0, 1);
}

void LumoraProcessor::copyPresetBToA()
{
    const std::lock_guard<WorkLock> work (workLock);
    copySlot (1, 0);
}

// Takes no workLock itself; both callers hold it, so the current slot cannot change between the
// steps.
void LumoraProcessor::copySlot (int from, int to)
{
    const bool sourceLive = (currentSlot.load() ? 1 : 0) == from;
    // Copied before slotLock is taken, as elsewhere here, so that the parameter tree's own lock is
    // not requested inside it.
    const auto live = sourceLive ? apvts.copyState() : juce::ValueTree();

    juce::ValueTree copied;
    {
        const juce::ScopedLock sl (slotLock);
        if (sourceLive)
            slotTree[from] = live;
        // A source that holds no sound of its own has no name to give either.
        if (! slotTree[from].isValid())
            return;
        // A copy of its own for the target, so that the two slots do not share one tree.
        slotTree[to] = slotTree[from].createCopy();
        slotPresetId[to] = slotPresetId[from];
        slotPresetName[to] = slotPresetName[from];
        // A target that is not playing is finished with its stored data. Otherwise the copied
        // sound must also go into the live parameters, which happens after slotLock is released.
        if ((currentSlot.load() ? 1 : 0) != to)
            return;
        currentPresetId.store (slotPresetId[to]);
        copied = slotTree[to];
    }

    stateGeneration.fetch_add (1);
    replaceStatePreservingSession (apvts, copied, stepFreqFlag, stepGainFlag);
    refreshAllEQ();
    switchRequest.store (true);
}

} // namespace velkon
