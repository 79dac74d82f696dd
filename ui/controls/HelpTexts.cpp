/*
 * Holds the wording of the help descriptions in a constant array of key and text pairs, and turns
 * it into a lookup table of JUCE strings the first time that table is asked for. The array is
 * plain data with no dependence on run-time state; one function converts it entry by entry, and
 * another keeps the converted result and hands out the same constant object from then on. Each
 * text carries an English half and a Japanese half separated by a blank line, in that order, and
 * some passages sit between {warn} and {/warn} markers. Both the blank line and the markers go
 * into the table untouched, so interpreting them is left to the reader of the table. Changing a
 * description therefore means editing the array and running the program again, as nothing
 * refreshes a table already built.
 */
#include "HelpTexts.h"

#include <iterator>

namespace
{
// One row of the array below, filled by position: the first string in the braces becomes the key,
// the second the text. Both members have the same type, so swapping them compiles and merely
// registers the description under the wrong string. Adjacent literals are joined by the compiler,
// which lets a long text span several source lines; the comma after the key is what separates the
// two members. Without it, as in { "undo" "Undoes..." }, key and text would merge into one long
// key and the text pointer would be null.
struct Entry
{
    // The string a description is looked up by, which must match the caller's spelling exactly,
    // capitals included: "lfQ" and "lfq" are different keys. Renaming one here without renaming it
    // where it is requested breaks the link with no compile error, as the two are tied only by
    // their characters. Keep keys to plain ASCII, because they are converted with the juce::String
    // constructor for char pointers, which is meant for 7-bit characters, and not with fromUTF8
    // like the texts. The pointer refers to a string literal, so nothing has to be freed.
    const char* key;
    // English first, then "\n\n", then Japanese, with that separator once per text. Inside a half,
    // English pieces that continue end in a space, since joined literals get none of their own;
    // Japanese pieces need none. Where a warning occurs, each half opens and closes its own {warn}
    // pair, so cutting the text at the blank line leaves both halves with complete markers.
    // Figures such as "0.25 dB steps" are just words, not linked to any parameter: when the
    // behaviour changes, both languages must be edited by hand. The literals must also be compiled
    // with UTF-8 as the execution character set, or the bytes will not be what the conversion
    // expects.
    const char* text; // UTF-8
};

// Grouped by the panel that registers the keys: top bar, trim and meter row, EQ knob panel,
// mic/line panel, bottom bar.
const Entry kEntries[] = {
    { "bypass",
      "Bypasses the entire plugin processing chain. "
      "The dry signal passes through unprocessed."
      "\n\n"
      "プラグイン全体の処理をバイパスします。"
      "入力信号がそのまま出力されます。" },
    { "polarity",
      "Inverts the polarity of the output signal on both channels. "
      "The meters are not affected."
      "\n\n"
      "出力信号の極性を両チャンネルで反転します。"
      "メーターの表示には影響しません。" },
    { "mode",
      "Selects the analog modeling engine. "
      "Standard uses static waveshaper curves of the preamp; "
      "Hybrid runs neural network models of the preamp. "
      "Clicking the Hybrid side again cycles Hybrid-, Hybrid+ and Professional (right-click cycles backwards). "
      "With v1.0 Mode on in the settings menu, Hybrid uses the v1.0 model."
      "\n\n"
      "アナログモデリングのエンジンを選択します。"
      "Standard はプリアンプの静的なウェーブシェイパーカーブを使い、Hybrid はプリアンプのニューラルネットワークモデルで処理します。"
      "Hybrid 側をもう一度クリックすると Hybrid-、Hybrid+、Professional の順に切り替わります（右クリックで逆順）。"
      "設定メニューの v1.0 Mode がオンのときは、Hybrid で v1.0 のモデルを使用します。" },
    { "oversample",
      "Sets the oversampling of the analog modeling stage: 1x, 2x or 4x. "
      "Higher settings reduce aliasing from the distortion but use more CPU. "
      "Right-click steps backwards."
      "\n\n"
      "アナログモデリング部のオーバーサンプリングを 1x、2x、4x から選択します。"
      "高い設定ほど歪みによるエイリアシングが減りますが、CPU 負荷が増えます。"
      "右クリックで逆順に切り替わります。" },
    { "helpToggle",
      "Toggles the help overlay. "
      "When enabled, hovering over any control shows a description."
      "\n\n"
      "ヘルプオーバーレイの表示を切り替えます。"
      "有効時、各コントロールにマウスを合わせると説明が表示されます。" },
    { "msStereoMode",
      "Switches between L/R and M/S processing. "
      "In M/S the two EQ channels work on mid and side instead of left and right, and Core Hysteresis and the modeling also run on mid and side. "
      "Not available with a mono input."
      "\n\n"
      "L/R 処理と M/S 処理を切り替えます。"
      "M/S では EQ の 2 チャンネルが左右ではなくミッドとサイドに作用し、Core Hysteresis とモデリングもミッド／サイドで処理されます。"
      "モノラル入力では使用できません。" },
    { "copyLR",
      "Copies every EQ setting of the channel being edited, EQ IN included, onto the other channel (L>R, R>L, M>S or S>M). "
      "One undo step reverts the copy. "
      "Available only while Stereo Link is off."
      "\n\n"
      "編集中のチャンネルの EQ 設定を EQ IN も含めてすべてもう一方のチャンネルへコピーします（L>R、R>L、M>S、S>M）。"
      "コピーは 1 回のアンドゥで元に戻せます。"
      "Stereo Link がオフのときのみ使用できます。" },
    { "presetAB",
      "Switches between the two settings slots A and B, so two sounds can be compared. "
      "Oversampling, GPU and bypass keep their current settings when switching."
      "\n\n"
      "2 つの設定スロット A と B を切り替えて、2 つのサウンドを比較できます。"
      "切り替えても、オーバーサンプリング、GPU、バイパスは現在の設定が維持されます。" },
    { "preset",
      "Shows the current preset. "
      "Click to choose User Default, Factory Default or a preset from your preset folder; "
      "sub-folders appear as sections. "
      "User Default is what every new instance starts with; "
      "Factory Default returns the settings to their defaults but keeps the mode, model, input and oversampling."
      "\n\n"
      "現在のプリセットを表示します。"
      "クリックすると User Default、Factory Default、プリセットフォルダー内のプリセットから選択できます。"
      "サブフォルダーはセクションとして表示されます。"
      "User Default は新しいインスタンスの起動時に読み込まれる設定です。"
      "Factory Default はモード、モデル、入力、オーバーサンプリング以外の設定を初期値に戻します。" },
    { "presetSave",
      "Saves the current settings as a preset file; "
      "the dialog opens in the preset folder. "
      "Saving under the name User Default makes these settings the starting point of every new instance."
      "\n\n"
      "現在の設定をプリセットファイルとして保存します。"
      "ダイアログはプリセットフォルダーで開きます。"
      "User Default という名前で保存すると、この設定が新しいインスタンスの初期設定になります。" },
    { "presetLoad",
      "Loads a preset file chosen in a file dialog. "
      "Oversampling, GPU and bypass keep their current settings."
      "\n\n"
      "ファイルダイアログで選んだプリセットファイルを読み込みます。"
      "オーバーサンプリング、GPU、バイパスは現在の設定が維持されます。" },
    { "copyAB",
      "Copies the active slot onto the other one (A > B or B > A), so both slots hold the same sound."
      "\n\n"
      "現在のスロットの設定をもう一方のスロットへコピーします（A > B または B > A）。"
      "両方のスロットが同じサウンドになります。" },
    { "meterMode",
      "Switches the input and output meters and their readouts between peak and RMS level."
      "\n\n"
      "入力・出力メーターと数値表示を、ピークレベルと RMS レベルで切り替えます。" },
    { "undo",
      "Undoes the last parameter change."
      "\n\n"
      "直前のパラメーター変更を取り消します。" },
    { "redo",
      "Redoes the last undone parameter change."
      "\n\n"
      "取り消したパラメーター変更をやり直します。" },
    { "settings",
      "Opens the settings menu: About, help language, x3 Buttons: Range Only, Edit While Bypassed, v1.0 Mode and window size."
      "\n\n"
      "設定メニューを開きます。"
      "About、ヘルプの言語、x3 Buttons: Range Only、Edit While Bypassed、v1.0 Mode、ウィンドウサイズを設定できます。" },
    { "inputTrim",
      "Adjusts the input level within ±36 dB. "
      "Nominal reference: +4 dBu = -18 dBFS."
      "\n\n"
      "入力レベルを ±36 dB の範囲で調整します。"
      "公称リファレンスレベルは +4 dBu = -18 dBFS です。" },
    { "outputTrim",
      "Adjusts the output level within ±36 dB after all processing. "
      "Auto Output sets it so that the output is as loud as the input."
      "\n\n"
      "すべての処理の後で出力レベルを ±36 dB の範囲で調整します。"
      "Auto Output を使うと、出力が入力と同じラウドネスになるよう自動で設定されます。" },
    { "unityGain",
      "Unity: each click steps through Off, Unity and Ref Cal (right-click steps back). "
      "Unity compensates Input Trim at the output, so the trim changes how hard the stages are driven without changing the output level. "
      "Ref Cal adds the offset measured by Auto Input to the input instead of moving Input Trim."
      "\n\n"
      "Unity: クリックするたびに Off、Unity、Ref Cal の順に切り替わります（右クリックで逆順）。"
      "Unity は Input Trim の分を出力で打ち消すため、出力レベルを変えずに各段へのドライブ量だけを変えられます。"
      "Ref Cal は Input Trim を動かさず、Auto Input で測定したオフセットを入力に加えます。" },
    { "unityToClip",
      "Unity > Clip: compensates Input Trim with Clip Gain, just before the clipper, instead of at the output; "
      "Clip Gain follows the opposite of Input Trim. "
      "Turning it on also turns Unity on; "
      "turning it off restores the previous Clip Gain."
      "\n\n"
      "Unity > Clip: Input Trim の補正を出力ではなく、クリッパー直前の Clip Gain で行います。"
      "Clip Gain は Input Trim と逆の値に追従します。"
      "オンにすると Unity もオンになり、オフにすると元の Clip Gain に戻ります。" },
    { "hpfStep",
      "High-pass filter (18 dB/oct), from Off up to 330 Hz. "
      "With Step Freq on it snaps to Off and the hardware positions 36, 60, 105, 185 and 330 Hz; "
      "the cutoff follows the hardware measurements. "
      "Right-click bypasses the filter."
      "\n\n"
      "ハイパスフィルター（18 dB/oct）。"
      "Off から 330 Hz まで設定できます。"
      "Step Freq がオンのときは Off とハードウェアのポジション（36、60、105、185、330 Hz）で段階的に切り替わり、カットオフ周波数はハードウェアの測定値に従います。"
      "右クリックでフィルターをバイパスします。" },
    { "lfStep",
      "Low shelf frequency: 33, 56, 95, 160 or 270 Hz, as on the hardware switch. "
      "The actual corner and shelf shape follow the hardware measurements. "
      "With Step Freq off the knob also sweeps between these positions."
      "\n\n"
      "ローシェルフの周波数。"
      "ハードウェアのスイッチと同じ 33、56、95、160、270 Hz から選択します。"
      "実際のコーナー周波数とシェルフの形はハードウェアの測定値に従います。"
      "Step Freq がオフのときは、その間も連続的に設定できます。" },
    { "lfQ",
      "Low shelf Q (0.40 to 0.71). "
      "Works only while Digital Q is on; "
      "otherwise the shelf keeps the hardware's fixed Q of 0.49 and the knob is disabled."
      "\n\n"
      "ローシェルフの Q（0.40～0.71）。"
      "Digital Q がオンのときのみ有効です。"
      "オフのときはハードウェア固有の Q 0.49 に固定され、ノブは操作できません。" },
    { "lfGain",
      "Low shelf boost or cut, ±16 dB on the knob scale. "
      "Full scale reproduces the shelf level measured on the hardware. "
      "Right-click mutes the band."
      "\n\n"
      "ローシェルフのブースト／カット（ノブ表示で ±16 dB）。"
      "最大値ではハードウェアで測定したシェルフ量を再現します。"
      "右クリックでこのバンドをミュートします。" },
    { "lmfFreq",
      "Low-mid peak frequency, 40 Hz to 1.2 kHz in the hardware's 15 steps. "
      "Unless Digital Freq is on, the centre frequency follows the hardware measurements."
      "\n\n"
      "ローミッドのピーク周波数。"
      "ハードウェアの 15 ステップで 40 Hz～1.2 kHz を設定します。"
      "Digital Freq がオフのときは、中心周波数がハードウェアの測定値に従います。" },
    { "lmfQ",
      "Low-mid bandwidth (Q 0.2 to 1.2). "
      "While Digital Q is off the knob selects the bandwidth measured on the hardware and shows no number; "
      "while it is on, the Q is used exactly as set."
      "\n\n"
      "ローミッドの帯域幅（Q 0.2～1.2）。"
      "Digital Q がオフのときはハードウェアで測定した帯域幅に従い、数値は表示されません。"
      "オンのときは設定した Q がそのまま使われます。" },
    { "lmfGain",
      "Low-mid boost or cut, ±16 dB on the knob scale. "
      "Unless Digital Gain is on, full scale reproduces the gain measured on the hardware. "
      "Right-click mutes the band."
      "\n\n"
      "ローミッドのブースト／カット（ノブ表示で ±16 dB）。"
      "Digital Gain がオフのときは、最大値でハードウェアで測定したゲインを再現します。"
      "右クリックでこのバンドをミュートします。" },
    { "hmfFreq",
      "High-mid peak frequency, 600 Hz to 18 kHz in the hardware's 19 steps. "
      "Unless Digital Freq is on, the centre frequency follows the hardware measurements."
      "\n\n"
      "ハイミッドのピーク周波数。"
      "ハードウェアの 19 ステップで 600 Hz～18 kHz を設定します。"
      "Digital Freq がオフのときは、中心周波数がハードウェアの測定値に従います。" },
    { "hmfQ",
      "High-mid bandwidth (Q 0.2 to 1.2). "
      "While Digital Q is off the knob selects the bandwidth measured on the hardware and shows no number; "
      "while it is on, the Q is used exactly as set."
      "\n\n"
      "ハイミッドの帯域幅（Q 0.2～1.2）。"
      "Digital Q がオフのときはハードウェアで測定した帯域幅に従い、数値は表示されません。"
      "オンのときは設定した Q がそのまま使われます。" },
    { "hmfGain",
      "High-mid boost or cut, ±16 dB on the knob scale. "
      "Unless Digital Gain is on, full scale reproduces the gain measured on the hardware. "
      "Right-click mutes the band."
      "\n\n"
      "ハイミッドのブースト／カット（ノブ表示で ±16 dB）。"
      "Digital Gain がオフのときは、最大値でハードウェアで測定したゲインを再現します。"
      "右クリックでこのバンドをミュートします。" },
    { "hfStep",
      "High shelf frequency: 3.3, 4.7, 6.8, 10 or 15 kHz, as on the hardware switch. "
      "The actual corner and shelf shape follow the hardware measurements. "
      "With Step Freq off the knob also sweeps between these positions."
      "\n\n"
      "ハイシェルフの周波数。"
      "ハードウェアのスイッチと同じ 3.3、4.7、6.8、10、15 kHz から選択します。"
      "実際のコーナー周波数とシェルフの形はハードウェアの測定値に従います。"
      "Step Freq がオフのときは、その間も連続的に設定できます。" },
    { "hfQ",
      "High shelf Q (0.40 to 0.71). "
      "Works only while Digital Q is on; "
      "otherwise the shelf keeps the hardware's fixed Q of 0.49 and the knob is disabled."
      "\n\n"
      "ハイシェルフの Q（0.40～0.71）。"
      "Digital Q がオンのときのみ有効です。"
      "オフのときはハードウェア固有の Q 0.49 に固定され、ノブは操作できません。" },
    { "hfGain",
      "High shelf boost or cut, ±16 dB on the knob scale. "
      "Full scale reproduces the shelf level measured on the hardware. "
      "Right-click mutes the band."
      "\n\n"
      "ハイシェルフのブースト／カット（ノブ表示で ±16 dB）。"
      "最大値ではハードウェアで測定したシェルフ量を再現します。"
      "右クリックでこのバンドをミュートします。" },
    { "lpfStep",
      "Low-pass filter (18 dB/oct), from 3.9 kHz up to Off. "
      "With Step Freq on it snaps to the hardware positions 3.9, 5.6, 8.2, 12 and 16 kHz and Off; "
      "the cutoff follows the hardware measurements. "
      "Right-click bypasses the filter."
      "\n\n"
      "ローパスフィルター（18 dB/oct）。"
      "3.9 kHz から Off まで設定できます。"
      "Step Freq がオンのときはハードウェアのポジション（3.9、5.6、8.2、12、16 kHz）と Off で段階的に切り替わり、カットオフ周波数はハードウェアの測定値に従います。"
      "右クリックでフィルターをバイパスします。" },
    { "eqOn",
      "Engages or bypasses the EQ section. "
      "Mirrors the hardware EQ IN switch."
      "\n\n"
      "EQ セクションを有効／バイパスします。"
      "ハードウェアの EQ IN スイッチに対応しています。" },
    { "stereoLink",
      "When on, the settings of EQ channel A drive both channels (L and R, or M and S). "
      "When off, each channel has its own settings; "
      "choose the one to edit with the L/R (M/S) buttons. "
      "Not available with a mono input."
      "\n\n"
      "オンのときは EQ チャンネル A の設定が両チャンネル（L と R、または M と S）に適用されます。"
      "オフのときは各チャンネルを個別に設定でき、編集するチャンネルを L/R（M/S）ボタンで選びます。"
      "モノラル入力では使用できません。" },
    { "eqChannel",
      "Chooses which EQ channel the knobs edit: L or R, or M or S in M/S mode. "
      "Available only while Stereo Link is off."
      "\n\n"
      "ノブで編集する EQ チャンネルを選びます。"
      "L または R、M/S モードでは M または S です。"
      "Stereo Link がオフのときのみ使用できます。" },
    { "stepMode",
      "Switches Step Freq and Step Gain on or off together. "
      "It lights only while both are on."
      "\n\n"
      "Step Freq と Step Gain をまとめてオン／オフします。"
      "両方がオンのときのみ点灯します。" },
    { "stepFreq",
      "Makes the frequency knobs snap to the positions of the hardware switches. "
      "When off, they sweep continuously, with values between positions interpolated from the hardware measurements."
      "\n\n"
      "周波数ノブをハードウェアのスイッチ位置で段階的に動かします。"
      "オフのときは連続的に動き、ポジション間の値はハードウェアの測定値から補間されます。" },
    { "stepGain",
      "Makes the gain knobs move in 0.25 dB steps. "
      "When off, the gain is continuous."
      "\n\n"
      "ゲインノブを 0.25 dB 単位で動かします。"
      "オフのときは連続的に設定できます。" },
    { "digitalF",
      "Digital Freq: the mid bands (LMF and HMF) use the knob frequency exactly instead of the centre frequency measured on the hardware. "
      "Digital EQ Mode switches Digital Freq, Q and Gain together."
      "\n\n"
      "Digital Freq: ミッドバンド（LMF と HMF）で、ハードウェアで測定した中心周波数の代わりにノブの周波数をそのまま使います。"
      "Digital EQ Mode は Digital Freq、Q、Gain をまとめて切り替えます。" },
    { "digitalQ",
      "Digital Q: the shelf and mid bands (LF, LMF, HMF and HF) use the knob Q exactly instead of the bandwidth measured on the hardware. "
      "The LF and HF Q knobs work only while it is on."
      "\n\n"
      "Digital Q: シェルフとミッドバンド（LF、LMF、HMF、HF）で、ハードウェアで測定した帯域幅の代わりにノブの Q をそのまま使います。"
      "LF と HF の Q ノブはオンのときのみ操作できます。" },
    { "digitalG",
      "Digital Gain: the mid bands (LMF and HMF) use the knob gain exactly instead of scaling the gain measured on the hardware."
      "\n\n"
      "Digital Gain: ミッドバンド（LMF と HMF）で、ハードウェアで測定したゲインの代わりにノブのゲインをそのまま使います。" },
    { "input",
      "Selects the modeled input: Mic In or Line In. "
      "A click on either button switches to the other input. "
      "Each input has its own preamp models and its own Drive setting. "
      "{warn}Switching fades the sound out and back in, and the level and character can change noticeably.{/warn}"
      "\n\n"
      "モデリングする入力を Mic In と Line In から選択します。"
      "どちらかのボタンをクリックするともう一方の入力に切り替わります。"
      "入力ごとに専用のプリアンプモデルと Drive の設定があります。"
      "{warn}切り替え時には音が一旦フェードアウトしてから戻り、レベルや音色が大きく変わることがあります。"
      "{/warn}" },
    { "drive",
      "Drive: how much of the modeled preamp's non-linear character is added to the signal, for the selected input (OFF at 0). "
      "x3 triples the range; "
      "with it off, the knob reaches a third of the full amount. "
      "Right-click mutes the stage. "
      "{warn}High settings produce strong distortion, especially in the low end. "
      "Use LECF to tame it and check the output level.{/warn}"
      "\n\n"
      "Drive: 選択中の入力について、モデリングしたプリアンプの非線形な特性をどれだけ加えるかを設定します（0 で OFF）。"
      "x3 は可変範囲を 3 倍にし、オフのときはノブの最大値が全体の 3 分の 1 になります。"
      "右クリックでこの段をミュートします。"
      "{warn}設定が高いと、特に低域で強い歪みが生じます。"
      "LECF で抑え、出力レベルを確認して下さい。"
      "{/warn}" },
    { "clipperDrive",
      "Clip Gain: gain applied just before the output clipper, 0 to +36 dB (down to -36 dB while Unity > Clip is on). "
      "With Clip Mode off it only changes the level. "
      "Right-click mutes it (0 dB)."
      "\n\n"
      "Clip Gain: 出力クリッパーの直前で加えるゲインです。"
      "範囲は 0～+36 dB です（Unity > Clip がオンのときは -36 dB から）。"
      "Clip Mode がオフのときは単なるレベル調整になります。"
      "右クリックでミュート（0 dB）します。" },
    { "clipper",
      "Clip Mode: the ceiling of the output soft clipper. "
      "Practical clips at 0 dBFS; "
      "Accurate clips at the hardware's +30 dBu rail, about +8 dBFS at +4 dBu = -18 dBFS. "
      "Clicking the active mode turns the clipper off."
      "\n\n"
      "Clip Mode: 出力ソフトクリッパーの上限を選びます。"
      "Practical は 0 dBFS で、Accurate はハードウェアの +30 dBu のレール（+4 dBu = -18 dBFS で約 +8 dBFS）でクリップします。"
      "選択中のモードをクリックするとクリッパーがオフになります。" },
    { "coreHyst",
      "Core Hysteresis: adds the low-frequency colouring of a transformer core, a component below about 100 Hz that grows with the bass level and sits an octave below the dominant bass tone. "
      "x3 triples the range. "
      "Right-click mutes it."
      "\n\n"
      "Core Hysteresis: トランスのコアによる低域の色付けを加えます。"
      "加わるのは約 100 Hz 以下の成分で、低域のレベルに応じて大きくなり、主な低音の 1 オクターブ下に現れます。"
      "x3 は可変範囲を 3 倍にします。"
      "右クリックでミュートします。" },
    { "analogExpansion",
      "Analog Expansion: brings in the measured differences between the left and right hardware channels, in the EQ and in the modeling. "
      "At 0 % both channels behave alike; "
      "at 100 % each channel takes a quarter of its measured deviation from the mean. "
      "x3 triples the range. "
      "Right-click mutes it; "
      "not available with a mono input. "
      "{warn}Left and right are then no longer processed identically, so a centred source can shift or widen slightly. "
      "Check mono compatibility.{/warn}"
      "\n\n"
      "Analog Expansion: ハードウェアの左右チャンネル間で測定された差を、EQ とモデリングに反映させます。"
      "0 % では両チャンネルが同じ特性になり、100 % では各チャンネルが平均から測定値のずれの 4 分の 1 だけ離れます。"
      "x3 は可変範囲を 3 倍にします。"
      "右クリックでミュートします。"
      "モノラル入力では使用できません。"
      "{warn}左右が同一の処理ではなくなるため、センターの音源がわずかにずれたり広がったりすることがあります。"
      "モノラル互換性を確認して下さい。"
      "{/warn}" },
    { "autoInput",
      "Measures the input for 3 seconds and sets Input Trim so that the signal reaches the nominal level of -18 dBFS RMS; "
      "with Ref Cal on it stores the offset in Ref Cal instead. "
      "Auto Output then runs by itself. "
      "Play typical material; "
      "click again to cancel."
      "\n\n"
      "入力を 3 秒間測定し、信号が公称レベルの -18 dBFS RMS になるよう Input Trim を設定します。"
      "Ref Cal がオンのときは、代わりにオフセットを Ref Cal に保存します。"
      "続けて Auto Output が自動で実行されます。"
      "測定中は普段の素材を再生して下さい。"
      "もう一度クリックすると中止します。" },
    { "autoOutput",
      "Measures the K-weighted loudness of input and output for 3 seconds and sets Output Trim so that the output is as loud as the input. "
      "Play typical material; "
      "click again to cancel."
      "\n\n"
      "入力と出力の K 特性ラウドネスを 3 秒間測定し、出力が入力と同じラウドネスになるよう Output Trim を設定します。"
      "測定中は普段の素材を再生して下さい。"
      "もう一度クリックすると中止します。" },
    { "home",
      "Opens the VELKON Lumora web page in your browser."
      "\n\n"
      "VELKON Lumora のウェブページをブラウザで開きます。" },
    { "lecf",
      "Low End Clean Filter: tames low-end harmonic mud. "
      "{warn}Especially at high Drive settings, the analog modeling produces strong low-frequency distortion just like the real hardware. "
      "If the low-frequency distortion feels too strong, increase this value until the low-end harmonic character is no longer bothersome.{/warn}"
      "\n\n"
      "Low End Clean Filter: 低域の歪みの濁りを抑えます。"
      "{warn}特に Drive の設定が強い場合、実際のアナログのように低域が強く歪みます。"
      "低域の強い歪みを低減させたい場合、低域由来の歪み作用が強く感じられなくなるまでこの値を増やして下さい。"
      "{/warn}" },
    { "fftToggle",
      "Shows or hides the spectrum analyser behind the EQ curve, with the spectrum before and after the EQ."
      "\n\n"
      "EQ カーブの背後に表示するスペクトラムアナライザーのオン／オフを切り替えます。"
      "EQ 前と EQ 後のスペクトラムを表示します。" },
    { "gpuProcessing",
      "GPU: requests GPU processing of the neural models. "
      "{warn}GPU processing is not available on this platform: processing always runs on the CPU, and this switch does not change the sound.{/warn}"
      "\n\n"
      "GPU: ニューラルモデルの GPU 処理を要求します。"
      "{warn}このプラットフォームでは GPU 処理は利用できません。"
      "処理は常に CPU で行われ、このスイッチで音は変わりません。"
      "{/warn}" },
    { "fftSize",
      "Analyser FFT size: 2048, 4096 or 8192 points. "
      "Larger sizes resolve low frequencies more finely but react more slowly. "
      "Right-click steps backwards."
      "\n\n"
      "アナライザーの FFT サイズを 2048、4096、8192 ポイントから選択します。"
      "大きいほど低域を細かく表示できますが、反応は遅くなります。"
      "右クリックで逆順に切り替わります。" },
    { "octCorr",
      "Tilts the analyser display by 0, +3 or +4.5 dB per octave around 1 kHz, so that typical music looks flatter. "
      "It changes only the display, not the sound."
      "\n\n"
      "アナライザーの表示を 1 kHz を中心に 1 オクターブあたり 0、+3、+4.5 dB 傾け、一般的な音楽がフラットに見えるようにします。"
      "表示のみが変わり、音には影響しません。" },
    { "cpuMeter",
      "Processing load of this plug-in: the time spent processing as a percentage of the audio's real time."
      "\n\n"
      "このプラグインの処理負荷です。"
      "オーディオの実時間に対する処理時間の割合をパーセントで表示します。" },
    { "grMeter",
      "Gain reduction of the output clipper in dB, held briefly after each peak. "
      "The bar is full at 6 dB."
      "\n\n"
      "出力クリッパーのゲインリダクションを dB で表示します。"
      "ピークの後しばらく保持されます。"
      "バーは 6 dB で最大になります。" },
    { "fftScale",
      "Sets the vertical scale of the EQ display: grid lines up to ±3, ±6 or ±12 dB."
      "\n\n"
      "EQ 表示の縦軸スケールを設定します。"
      "グリッド線は最大 ±3、±6、±12 dB になります。" },
};
} // namespace

// Builds a complete new table from the array on every call, converting both strings of each row,
// so it costs work proportional to the whole set of texts. get() below calls it once and keeps the
// outcome; code that just wants to read a description should go through get() and not pay for the
// conversion again. It reads nothing but the constant array, whose pointers to literals are set up
// before any run-time initialisation, so the result is the same whenever it is called, even while
// other static objects are still being constructed.
HelpTexts::Table HelpTexts::create()
{
    // Filled as a local object and handed over only when finished, so no caller can see a
    // half-filled table. If an allocation throws part way through, the local is destroyed during
    // unwinding and nothing partial is left behind.
    Table table;
    // Makes room for all rows at once, so the table need not grow repeatedly while it is filled.
    // The argument is a number of elements, not bytes: std::size, from <iterator>, yields the
    // array's length, 60 for the present rows, whereas sizeof would give 960 with 8-byte pointers.
    // Because the length is taken from the array's type at compile time, adding or removing a row
    // needs no change here. This affects speed only; the contents would be the same without it.
    table.reserve (std::size (kEntries));
    // Goes through the rows in array order, by reference, and converts each one into two
    // juce::String objects. fromUTF8 is given no length, so it reads up to the terminating null
    // and decodes multi-byte sequences: "±" is two bytes in the literal but one character in the
    // result. A char pointer constructor would not decode the Japanese text this way. Keys are
    // currently all different and should stay so: nothing here checks the outcome of emplace, and
    // if Table is a standard map with unique keys, a second row with the same key would be dropped
    // silently and the first text kept.
    for (const auto& e : kEntries)
        table.emplace (juce::String (e.key), juce::String::fromUTF8 (e.text));
    // Returning the local by name lets the compiler construct it directly in the caller's object,
    // or move it there, so the 60 entries are not copied. Wrapping it in std::move would gain
    // nothing and would prevent the first of these.
    return table;
}

// The way to reach the descriptions without rebuilding them: each call returns a reference to the
// same object, so a caller can hold on to the reference or to a text inside it instead of copying.
// The reference is const because the table is shared by everyone in the process who uses this
// function, and a change made by one would show up for all. Bind the result to a const reference;
// storing it in a plain Table variable would copy the entire table.
const HelpTexts::Table& HelpTexts::get()
{
    // Runs create() the first time control gets here and skips it afterwards, so a session that
    // never asks for help texts does not build them. The language guarantees that when several
    // threads arrive together, one builds the table and the others wait for it. If create()
    // throws, the variable counts as not initialised and the next call tries again. Making this a
    // global instead would build the table at load time and bring in the ordering problem between
    // static objects of different source files.
    static const Table table = create();
    // The object outlives this call and stays at the same address until static objects are
    // destroyed at shutdown, which is what makes returning a reference valid. Destructors of
    // static objects constructed before the table run after it is gone, so they must not use a
    // reference obtained here. Since the table is const once built, nothing in this function needs
    // a lock after the first call.
    return table;
}
