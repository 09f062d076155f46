// The rows of the main window's menus, tool bars and commands, and the rules
// of the strength and range boxes.
#include "editor/commands.h"

// Each row pairs a tool bar's object name with its caption, and the rows are not in name order:
// ToolBar4 comes before ToolBar3. The list is a function-local static, built once on the first
// call, so the returned reference stays valid for the rest of the program.
const std::vector<TToolBarBinding>& ToolBarBindings() {
  static const std::vector<TToolBarBinding> bars = {
      {"ToolBar1", "メイン"},
      {"ToolBar2", "フィルター"},
      {"ToolBar4", "イメージ"},
      {"ToolBar3", "色調"},
  };
  return bars;
}

// The top-level menus that the command rows' menu field refers to by name. Only color1 has a
// non-empty third text; every other row leaves it empty.
const std::vector<TMenuBinding>& MenuBindings() {
  static const std::vector<TMenuBinding> menus = {
      {"File1", "ファイル(&F)", ""},
      {"Edit1", "編集(&E)", ""},
      {"effect1", "エフェクト(&H)", ""},
      {"color1", "色の調整(&C)", "色の強調(&C)"},
      {"N19", "変形(&T)", ""},
  };
  return menus;
}

// A row's menu field names either a top menu from MenuBindings or a crSubmenu row in this table,
// such as N30 or N36. An empty menu gives a row with no menu item, like Combo or the Action keys,
// and an empty tool bar gives no button. The kind number is read together with the runner: 18
// appears both for frip_rl (crEffect) and mos (crCoded), and 0 for kage and blur. crHandler,
// crSeparator, crSubmenu and crControl rows all carry 0. A row's bar need not follow its menu,
// e.g. ef13 sits under imeji1 but on ToolBar4.
const std::vector<TCommandBinding>& CommandBindings() {
  // name, caption, hint, shortcut, menu, runner, kind, tool button, tool bar
  static const std::vector<TCommandBinding> commands = {
      // File menu. The recent files are inserted below N38 at run time.
      {"Open1", "開く(&O)...", "画像を開く", "Ctrl+O", "File1", crHandler, 0, "openbtn", "ToolBar1"},
      {"Save1", "上書き保存", "", "", "File1", crHandler, 0, "savebtn", "ToolBar1"},
      {"SaveAs1", "名前を付けて保存(&A)...", "名前を付けて保存", "Ctrl+S", "File1", crHandler, 0, "asbtn", "ToolBar1"},
      {"N38", "", "", "", "File1", crSeparator, 0, "", ""},
      {"N16", "", "", "", "File1", crSeparator, 0, "", ""},
      {"batchitem", "一括処理", "", "Ctrl+B", "File1", crHandler, 0, "ToolButton41", "ToolBar1"},
      {"FileSeparatorPrint", "", "", "", "File1", crSeparator, 0, "", ""},
      {"Print1", "印刷", "", "Ctrl+P", "File1", crHandler, 0, "printbtn", "ToolBar1"},
      {"PrintSetup1", "プリンタの設定", "", "", "File1", crHandler, 0, "prsetbtn", "ToolBar1"},
      {"FileSeparatorExit", "", "", "", "File1", crSeparator, 0, "", ""},
      {"Exit1", "終了(&X)", "終了|アプリケーションを終了する", "", "File1", crHandler, 0, "ToolButton8", "ToolBar1"},
      // Edit menu.
      {"undoitem", "アンドゥ", "", "Ctrl+Z", "Edit1", crHandler, 0, "undobtn", "ToolBar1"},
      {"Cut1", "切り取り", "", "Ctrl+X", "Edit1", crHandler, 0, "cutbtn", "ToolBar1"},
      {"Copy1", "コピー", "", "Ctrl+C", "Edit1", crHandler, 0, "copybtn", "ToolBar1"},
      {"Paste1", "貼り付け", "", "Ctrl+V", "Edit1", crHandler, 0, "pastebtn", "ToolBar1"},
      {"reload", "リロード", "", "Ctrl+R", "Edit1", crHandler, 0, "reloadbtn", "ToolBar1"},
      {"N34", "クリア", "", "", "Edit1", crHandler, 0, "", ""},
      {"frip_x", "傾き補正", "", "", "Edit1", crHandler, 0, "ToolButton43", "ToolBar1"},
      {"resize1", "リサイズ", "", "", "Edit1", crHandler, 0, "ToolButton34", "ToolBar1"},
      {"N42", "キャンバスの拡大", "", "", "Edit1", crHandler, 0, "ToolButton58", "ToolBar1"},
      {"EditSeparatorTurn", "", "", "", "Edit1", crSeparator, 0, "", ""},
      {"N30", "回転", "", "", "Edit1", crSubmenu, 0, "ToolButton27", "ToolBar1"},
      {"frip_rl", "左右反転", "", "", "N30", crEffect, 18, "", ""},
      {"frip_tb", "上下反転", "", "", "N30", crEffect, 19, "", ""},
      {"rotate_p", "９０度右回転", "", "", "N30", crEffect, 20, "", ""},
      {"rotate_m", "９０度左回転", "", "", "N30", crEffect, 21, "", ""},
      {"N48", "クロップ", "周囲の不要な背景部分を除去", "", "Edit1", crEffect, 54, "ToolButton60", "ToolBar1"},
      // The strength box leads the filter bar.
      {"Combo", "", "効果", "", "", crControl, 0, "Combo", "ToolBar2"},
      // Effect menu.
      {"ef1", "くっきり鮮やか", "", "", "effect1", crCoded, 6, "kubtn", "ToolBar2"},
      {"sharp", "シャープ", "", "", "effect1", crEffect, 15, "sharpbtn", "ToolBar2"},
      {"ef10", "フォーカス", "", "", "effect1", crEffect, 16, "heikinbtn", "ToolBar2"},
      {"enedge", "エッジ強調", "", "", "effect1", crEffect, 28, "ToolButton49", "ToolBar2"},
      {"N74", "アンシャープマスク", "", "", "effect1", crEffect, 68, "ToolButton6", "ToolBar2"},
      {"EffectSeparatorBlur", "", "", "", "effect1", crSeparator, 0, "", "ToolBar2"},
      {"blur", "ぼかし", "", "", "effect1", crCoded, 0, "blurbtn", "ToolBar2"},
      {"mos", "暗部のぼかし", "", "", "effect1", crCoded, 18, "mosbtn", "ToolBar2"},
      {"ef8", "ソフト", "", "", "effect1", crEffect, 17, "bobtn", "ToolBar2"},
      {"HUDE2", "平滑化", "スムーズ", "", "effect1", crEffect, 56, "ToolButton62", "ToolBar2"},
      {"ef15", "メディアン（ 3 x 3 ）", "", "", "effect1", crEffect, 1, "ToolButton37", "ToolBar2"},
      {"median5", "メディアン（ 5 x 5 ）", "", "", "effect1", crEffect, 25, "ToolButton46", "ToolBar2"},
      {"ef12", "モノトーン", "", "", "effect1", crCoded, 4, "monobtn", "ToolBar2"},
      {"EffectSeparatorJaggies", "", "", "", "effect1", crSeparator, 0, "", "ToolBar2"},
      {"kage", "ジャギ低減", "ジャギを減らす", "", "effect1", crEffect, 0, "ToolButton36", "ToolBar2"},
      {"anti", "ジャギ低減 その２", "", "", "effect1", crEffect, 27, "ToolButton47", "ToolBar2"},
      {"EffectSeparatorLight", "", "", "", "effect1", crSeparator, 0, "", "ToolBar2"},
      {"ef11", "昼", "", "", "effect1", crCoded, 5, "brbtn", "ToolBar2"},
      {"ef9", "夜", "", "", "effect1", crCoded, 3, "yorubtn", "ToolBar2"},
      {"cembos", "陰影", "", "", "effect1", crEffect, 26, "ToolButton48", "ToolBar2"},
      {"EffectSeparatorSubmenus", "", "", "", "effect1", crSeparator, 0, "", ""},
      {"N6", "光", "", "", "effect1", crSubmenu, 0, "ToolButton64", "ToolBar2"},
      {"ef2", "レッド", "", "", "N6", crCoded, 7, "", ""},
      {"ef3", "グリーン", "", "", "N6", crCoded, 8, "", ""},
      {"ef4", "ブルー", "", "", "N6", crCoded, 9, "", ""},
      {"ef5", "イエロー", "", "", "N6", crCoded, 11, "", ""},
      {"ef6", "ピンク", "", "", "N6", crCoded, 12, "", ""},
      {"ef7", "アクア", "", "", "N6", crCoded, 10, "", ""},
      {"N20", "照明", "照明　上下左右から光を照らす", "", "effect1", crSubmenu, 0, "ToolButton61", "ToolBar2"},
      {"N22", "上から", "", "", "N20", crEffect, 38, "", ""},
      {"N23", "下から", "", "", "N20", crEffect, 40, "", ""},
      {"N24", "左から", "", "", "N20", crEffect, 37, "", ""},
      {"N25", "右から", "", "", "N20", crEffect, 39, "", ""},
      {"N21", "闇", "闇　上下左右から暗くする", "", "effect1", crSubmenu, 0, "ToolButton63", "ToolBar2"},
      {"N26", "上から", "", "", "N21", crEffect, 42, "", ""},
      {"N27", "下から", "", "", "N21", crEffect, 44, "", ""},
      {"N28", "左から", "", "", "N21", crEffect, 41, "", ""},
      {"N29", "右から", "", "", "N21", crEffect, 43, "", ""},
      {"imeji1", "パターン", "イメージ", "", "effect1", crSubmenu, 0, "", ""},
      {"ef13", "雪", "雪が降る", "", "imeji1", crPattern, 0, "ToolButton66", "ToolBar4"},
      {"rain", "雨", "", "", "imeji1", crPattern, 2, "ToolButton67", "ToolBar4"},
      {"sand", "白砂", "", "", "imeji1", crCoded, 16, "ToolButton68", "ToolBar4"},
      {"sandx", "黒砂", "", "", "imeji1", crCoded, 17, "ToolButton69", "ToolBar4"},
      {"N32", "ディザ模様", "ディザタッチ", "", "imeji1", crEffect, 46, "ToolButton70", "ToolBar4"},
      {"N60", "横縞", "", "", "imeji1", crEffect, 60, "ToolButton71", "ToolBar4"},
      {"N36", "イメージ", "筆", "", "effect1", crSubmenu, 0, "", ""},
      {"ImageSeparatorBrush", "", "", "", "", crSeparator, 0, "", "ToolBar4"},
      {"oil", "油絵", "", "", "N36", crEffect, 22, "ToolButton72", "ToolBar4"},
      {"N210", "油絵2", "", "", "N36", crEffect, 55, "ToolButton73", "ToolBar4"},
      {"N65", "水彩", "", "", "N36", crEffect, 66, "ToolButton74", "ToolBar4"},
      {"dd1", "点描画", "点描", "", "N36", crEffect, 50, "ToolButton82", "ToolBar4"},
      {"N61", "線画", "", "", "N36", crEffect, 61, "ToolButton75", "ToolBar4"},
      {"N35", "ベタ筆", "ベタ塗り", "", "N36", crEffect, 47, "ToolButton76", "ToolBar4"},
      {"N39", "ベタ筆2", "", "", "N36", crEffect, 48, "ToolButton77", "ToolBar4"},
      {"N66", "滲み筆", "", "", "N36", crEffect, 65, "ToolButton78", "ToolBar4"},
      {"fat", "太筆", "", "", "N36", crEffect, 23, "ToolButton79", "ToolBar4"},
      {"thin", "細筆", "", "", "N36", crEffect, 24, "ToolButton80", "ToolBar4"},
      {"N40", "朧", "朧筆", "", "N36", crEffect, 49, "ToolButton81", "ToolBar4"},
      {"N62", "泡", "", "", "N36", crEffect, 62, "ToolButton88", "ToolBar4"},
      {"N63", "飾り", "", "", "N36", crEffect, 63, "ToolButton89", "ToolBar4"},
      {"N64", "浮き彫り", "", "", "N36", crEffect, 64, "ToolButton90", "ToolBar4"},
      {"hude1", "かすれ", "", "", "N36", crEffect, 67, "ToolButton91", "ToolBar4"},
      {"N41", "特殊効果", "", "", "effect1", crSubmenu, 0, "", ""},
      {"ImageSeparatorSpecial", "", "", "", "", crSeparator, 0, "", "ToolBar4"},
      {"zanzo", "残像", "", "", "N41", crEffect, 45, "ToolButton92", "ToolBar4"},
      // Colour menu.
      {"N43", "自動補整", "色彩の自動補整", "", "color1", crSubmenu, 0, "ToolButton56", "ToolBar3"},
      {"N45", "明るさの自動調整", "明るさの自動補整", "", "N43", crEffect, 52, "", ""},
      {"N44", "彩度の自動調整", "彩度の自動補整", "", "N43", crEffect, 53, "", ""},
      {"ColorSeparatorBrightness", "", "", "", "color1", crSeparator, 0, "", "ToolBar3"},
      {"brplus", "輝度  　+", "", "", "color1", crEffect, 6, "ToolButton12", "ToolBar3"},
      {"brmi", "輝度  　-", "", "", "color1", crEffect, 7, "ToolButton13", "ToolBar3"},
      {"lumi", "明度　　+", "", "", "color1", crEffect, 11, "lumibtn", "ToolBar3"},
      {"lumim", "明度  　-", "", "", "color1", crEffect, 12, "lumimbtn", "ToolBar3"},
      {"ColorSeparatorContrast", "", "", "", "color1", crSeparator, 0, "", "ToolBar3"},
      {"hilight", "ハイライト", "", "", "color1", crEffect, 13, "ToolButton14", "ToolBar3"},
      {"shadow", "シャドウ", "", "", "color1", crEffect, 14, "ToolButton15", "ToolBar3"},
      {"ganmap", "ガンマ      +", "", "", "color1", crEffect, 9, "ganmapbtn", "ToolBar3"},
      {"ganmam", "ガンマ      -", "", "", "color1", crEffect, 10, "ganmambtn", "ToolBar3"},
      {"contplus", "コントラスト +", "コントラスト＋", "", "color1", crEffect, 2, "ToolButton16", "ToolBar3"},
      {"contmi", "コントラスト -", "コントラスト－", "", "color1", crEffect, 3, "ToolButton17", "ToolBar3"},
      {"ColorSeparatorSaturation", "", "", "", "color1", crSeparator, 0, "", "ToolBar3"},
      {"saiplus", "彩度        +", "彩度 +", "", "color1", crEffect, 4, "ToolButton18", "ToolBar3"},
      {"saimi", "彩度        -", "彩度 －", "", "color1", crEffect, 5, "ToolButton19", "ToolBar3"},
      {"gray", "グレイスケール", "", "", "color1", crEffect, 8, "ToolButton23", "ToolBar3"},
      {"ColorSeparatorChannels", "", "", "", "color1", crSeparator, 0, "", "ToolBar3"},
      {"N50", "色の強調", "", "", "color1", crSubmenu, 0, "emredbtn", "ToolBar3"},
      {"emred", "赤を強調", "", "", "N50", crCoded, 13, "", ""},
      {"emblue", "青を強調", "", "", "N50", crCoded, 15, "", ""},
      {"emgreen", "緑を強調", "", "", "N50", crCoded, 14, "", ""},
      {"N55", "色の減少", "", "", "color1", crSubmenu, 0, "embluebtn", "ToolBar3"},
      {"N57", "赤を減少", "", "", "N55", crCoded, 19, "", ""},
      {"N58", "緑を減少", "", "", "N55", crCoded, 20, "", ""},
      {"N59", "青を減少", "", "", "N55", crCoded, 21, "", ""},
      {"N52", "色の入れ替え", "", "", "color1", crSubmenu, 0, "emgreenbtn", "ToolBar3"},
      {"N53", "赤と緑", "", "", "N52", crEffect, 57, "", ""},
      {"N54", "赤と青", "", "", "N52", crEffect, 58, "", ""},
      {"N56", "緑と青", "", "", "N52", crEffect, 59, "", ""},
      // Transform menu. The close-up and the stretch and compress need a
      // selection.
      {"TransformSeparator", "", "", "", "", crSeparator, 0, "", "ToolBar3"},
      {"clp", "クローズアップ", "", "", "N19", crSelectionEffect, 29, "ToolButton51", "ToolBar3"},
      {"upview", "見上げ", "", "", "N19", crEffect, 31, "ToolButton52", "ToolBar3"},
      {"downview", "見下ろし", "", "", "N19", crEffect, 30, "ToolButton53", "ToolBar3"},
      {"N31", "選択範囲の圧縮・伸張", "", "", "N19", crSubmenu, 0, "ToolButton31", "ToolBar3"},
      {"evert", "縦に伸張", "", "", "N31", crSelectionEffect, 32, "", ""},
      {"ivert", "縦に圧縮", "", "", "N31", crSelectionEffect, 33, "", ""},
      {"ehor", "横に伸張", "", "", "N31", crSelectionEffect, 34, "", ""},
      {"ihor", "横に圧縮", "", "", "N31", crSelectionEffect, 35, "", ""},
      {"hosei", "補正", "", "", "", crControl, 0, "hosei", "ToolBar3"},
      // The text tool and the text-stamp font (tool buttons only; the alpha
      // and mask boxes follow them on the bar).
      {"ToolButton59", "文字", "", "", "", crHandler, 0, "ToolButton59", "ToolBar3"},
      {"FontEdit1", "フォントの選択(&F).", "", "", "", crHandler, 0, "ToolButton40", "ToolBar3"},
      // The strength by key: F1 "大", F2 "中", F3 "小".
      {"Action1", "", "", "F1", "", crHandler, 0, "", ""},
      {"Action2", "", "", "F2", "", crHandler, 0, "", ""},
      {"Action3", "", "", "F3", "", crHandler, 0, "", ""},
      // The range boxes and the JPEG quality end the main bar.
      {"MainSeparatorRange", "", "", "", "", crSeparator, 0, "", "ToolBar1"},
      {"brightBox", "", "", "", "", crControl, 0, "brightBox", "ToolBar1"},
      {"colorBox", "", "", "", "", crControl, 0, "colorBox", "ToolBar1"},
      {"SpinEdit1", "", "JPEG 保存の画質", "", "", crControl, 0, "SpinEdit1", "ToolBar1"},
  };
  // Like the other tables, this returns a static built once, so FindCommand's pointers into it
  // stay valid for the program's life.
  return commands;
}

// A linear, case-sensitive search over every row that returns the first row whose name matches. A
// second row with the same name could never be found, and an unknown name gives nullptr, so
// callers must check for it.
const TCommandBinding* FindCommand(const std::string& Name) {
  for (const TCommandBinding& row : CommandBindings())
    if (Name == row.Name) return &row;
  // This is also the result for an empty name, since every row has a non-empty name.
  return nullptr;
}

// ---------------------------------------------------------------------------
// The strength and range boxes.

uint8_t RangeWithBrightness(uint8_t Range, int32_t Index) {
  // The range byte packs two indices: the brightness index in the low four bits and the colour
  // index in the high four. Only the low half is replaced, e.g. Range 0x23 with Index 5 gives
  // 0x25. Index is masked to four bits, so 17 is stored as 1 and -1 as 15.
  return static_cast<uint8_t>((Range & 0xF0) | (Index & 0x0F));
}

uint8_t RangeWithColor(uint8_t Range, int32_t Index) {
  // Only the high half is replaced, e.g. Range 0x23 with Index 3 gives 0x33. An Index of 16 wraps
  // to 0, which matches the first colour item's index.
  return static_cast<uint8_t>(((Index & 0x0F) << 4) | (Range & 0x0F));
}

// Index i matches BrightBoxItems()[i], and both lists have six entries; an item added to one list
// without the other falls back to clWindow.
TColor BrightBoxColor(int32_t Index) {
  // clWindow, clMoneyGreen, clMedGray, clCream, clSilver, clGray.
  static constexpr TColor kColors[] = {clWindow, 0xC0DCC0, 0xA4A0A0, 0xF0FBFF, 0xC0C0C0, 0x808080};
  // Any index outside 0..5, negative ones included, gives clWindow, the same as index 0.
  return Index >= 0 && Index < 6 ? kColors[Index] : clWindow;
}

// Index i matches ColorBoxItems()[i], and both lists have four entries.
TColor ColorBoxColor(int32_t Index) {
  // clWindow, clFuchsia, clLime, clAqua.
  static constexpr TColor kColors[] = {clWindow, 0xFF00FF, 0x00FF00, 0xFFFF00};
  // Any index outside 0..3 gives clWindow, the same as index 0.
  return Index >= 0 && Index < 4 ? kColors[Index] : clWindow;
}

// The strength box's items, in index order. StrengthForKeyRelease maps digit 1 to index 0, so
// digit n lines up with entry n-1.
const std::vector<const char*>& StrengthItems() {
  static const std::vector<const char*> items = {"大", "中", "小"};
  return items;
}

// Each index here is what RangeWithBrightness stores in the low four bits, and BrightBoxColor
// colours it; six entries fit within the sixteen values the four bits hold.
const std::vector<const char*>& BrightBoxItems() {
  static const std::vector<const char*> items = {"指定なし", "明るい", "暗い", "高輝度", "中輝度", "低輝度"};
  return items;
}

// Each index here is what RangeWithColor stores in the high four bits, and ColorBoxColor colours
// it.
const std::vector<const char*>& ColorBoxItems() {
  static const std::vector<const char*> items = {"指定なし", "赤色系", "緑色系", "青色系"};
  return items;
}

// Returns the strength index 0..2 for a digit 1..3 released with Ctrl alone from the main keys,
// and -1 otherwise.
int32_t StrengthForKeyRelease(char32_t Digit, bool CtrlOnly, bool Keypad) {
  // A single failed condition gives -1: Ctrl missing or joined by another modifier, a keypad
  // digit, or any character outside 1..3, including 0 and 4.
  if (!CtrlOnly || Keypad || Digit < U'1' || Digit > U'3') return -1;
  // The char32_t difference is the index itself, e.g. U'3' - U'1' = 2, the third strength item.
  return static_cast<int32_t>(Digit - U'1');
}
