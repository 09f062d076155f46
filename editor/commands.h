// The main window's menus, tool bars and command bindings as data: the window
// walks these tables to build its menus, actions and tool buttons, and a
// command's row says which runner and kind it starts. New commands are rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

// Which routine a command starts.
enum TCommandRunner : uint8_t {
  crSubmenu,  // not a command: a submenu, which later rows name as their menu
  crHandler,  // a handler of the window, found by the item's name
  crEffect,   // ApplyEffect(Kind)
  crCoded,    // ApplyCodedEffect(Kind)
  crPattern,  // ApplyPattern(Kind)
  crSeparator,  // not a command: a separator line at its place in Menu or ToolBar
  crSelectionEffect,  // ApplyEffect(Kind), only while a selection exists
  crControl,  // not a command: the window's control named Button, placed in ToolBar
};

// A menu of the menu bar, in the order of the bar.
struct TMenuBinding {
  const char* Name;
  const char* Caption;
  const char* Hint;  // empty: the caption
};

// A command: a menu item (Menu non-empty) and its tool button (Button
// non-empty), both sharing one action named Name; a command without a menu
// is an action of the window alone (its shortcut works anywhere in it). A
// crSubmenu row puts a submenu at its place in Menu instead; its button
// drops the submenu down. Buttons and controls stand in their tool bar in
// the order of the rows.
struct TCommandBinding {
  const char* Name;
  const char* Caption;
  // Empty: the caption. "short|long": the tool tip before the bar, the
  // status-bar text after it.
  const char* Hint;
  const char* Shortcut;  // key sequence in portable text ("Ctrl+Z"), or empty
  const char* Menu;      // name of the menu holding the item, or empty
  TCommandRunner Runner;
  int32_t Kind;
  const char* Button;
  const char* ToolBar;
};

// The tool bars, in the order they stand in the window.
struct TToolBarBinding {
  const char* Name;
  const char* Caption;
};

const std::vector<TToolBarBinding>& ToolBarBindings();
// The menus of the menu bar, in order.
const std::vector<TMenuBinding>& MenuBindings();
// Commands and submenus in menu order; a submenu's row comes before its items.
const std::vector<TCommandBinding>& CommandBindings();
// The row of a name; nullptr for none.
const TCommandBinding* FindCommand(const std::string& Name);

// --- the strength and range boxes ------------------------------------------

// The window colour (a system colour: the background of an edit or list box
// as the desktop's theme has it).
constexpr TColor clWindow = 0xFF000005;

// The application range after the brightness box chose Index (the low
// nibble; the colour's high nibble is kept), or after the colour box chose
// Index (the high nibble; the brightness is kept).
uint8_t RangeWithBrightness(uint8_t Range, int32_t Index);
uint8_t RangeWithColor(uint8_t Range, int32_t Index);
// The background a range box takes for its index, as a platform colour
// number (0x00BBGGRR); clWindow for "指定なし" and any index out of the list.
TColor BrightBoxColor(int32_t Index);
TColor ColorBoxColor(int32_t Index);
// The items of the three boxes.
const std::vector<const char*>& StrengthItems();
const std::vector<const char*>& BrightBoxItems();
const std::vector<const char*>& ColorBoxItems();

// The strength index a released key chooses: the main keyboard's 1, 2 and 3
// (Digit '1' to '3', not on the keypad) with Ctrl alone held (no Shift, Alt
// or mouse button) give 0, 1 and 2; anything else -1.
int32_t StrengthForKeyRelease(char32_t Digit, bool CtrlOnly, bool Keypad);
