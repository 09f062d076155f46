// The rows of the main window's menus, tool bars and commands.
#include "editor/commands.h"

const std::vector<TToolBarBinding>& ToolBarBindings() {
  static const std::vector<TToolBarBinding> bars = {
      {"ToolBar1", "メイン"},
      {"ToolBar2", "フィルター"},
      {"ToolBar4", "イメージ"},
      {"ToolBar3", "色調"},
  };
  return bars;
}

const std::vector<TMenuBinding>& MenuBindings() {
  static const std::vector<TMenuBinding> menus = {
      {"File1", "ファイル(&F)", ""},
      {"Edit1", "編集(&E)", ""},
      {"color1", "色の調整(&C)", "色の強調(&C)"},
  };
  return menus;
}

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
      // Colour menu.
      {"brplus", "輝度  　+", "", "", "color1", crEffect, 6, "ToolButton12", "ToolBar3"},
      {"brmi", "輝度  　-", "", "", "color1", crEffect, 7, "ToolButton13", "ToolBar3"},
      {"lumi", "明度　　+", "", "", "color1", crEffect, 11, "lumibtn", "ToolBar3"},
      {"lumim", "明度  　-", "", "", "color1", crEffect, 12, "lumimbtn", "ToolBar3"},
      {"hilight", "ハイライト", "", "", "color1", crEffect, 13, "ToolButton14", "ToolBar3"},
      {"shadow", "シャドウ", "", "", "color1", crEffect, 14, "ToolButton15", "ToolBar3"},
      {"ganmap", "ガンマ      +", "", "", "color1", crEffect, 9, "ganmapbtn", "ToolBar3"},
      {"ganmam", "ガンマ      -", "", "", "color1", crEffect, 10, "ganmambtn", "ToolBar3"},
      {"contplus", "コントラスト +", "コントラスト＋", "", "color1", crEffect, 2, "ToolButton16", "ToolBar3"},
      {"contmi", "コントラスト -", "コントラスト－", "", "color1", crEffect, 3, "ToolButton17", "ToolBar3"},
      {"saiplus", "彩度        +", "彩度 +", "", "color1", crEffect, 4, "ToolButton18", "ToolBar3"},
      {"saimi", "彩度        -", "彩度 －", "", "color1", crEffect, 5, "ToolButton19", "ToolBar3"},
      {"N52", "色の入れ替え", "", "", "color1", crSubmenu, 0, "emgreenbtn", "ToolBar3"},
      {"N53", "赤と緑", "", "", "N52", crEffect, 57, "", ""},
      {"N54", "赤と青", "", "", "N52", crEffect, 58, "", ""},
      {"N56", "緑と青", "", "", "N52", crEffect, 59, "", ""},
      // The text tool and the text-stamp font (tool buttons only; the alpha
      // and mask boxes follow them on the bar).
      {"ToolButton59", "文字", "", "", "", crHandler, 0, "ToolButton59", "ToolBar3"},
      {"FontEdit1", "フォントの選択(&F).", "", "", "", crHandler, 0, "ToolButton40", "ToolBar3"},
  };
  return commands;
}
