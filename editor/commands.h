// The main window's menus, tool bars and command bindings as data: the window
// walks these tables to build its menus, actions and tool buttons, and a
// command's row says which runner and kind it starts. New commands are rows.
#pragma once

#include <cstdint>
#include <vector>

// Which routine a command starts.
enum TCommandRunner : uint8_t {
  crSubmenu,  // not a command: a submenu, which later rows name as their menu
  crHandler,  // a handler of the window, found by the item's name
  crEffect,   // ApplyEffect(Kind)
  crCoded,    // ApplyCodedEffect(Kind)
  crPattern,  // ApplyPattern(Kind)
  crSeparator,  // not a command: a separator line at its place in Menu
};

// A menu of the menu bar, in the order of the bar.
struct TMenuBinding {
  const char* Name;
  const char* Caption;
  const char* Hint;  // empty: the caption
};

// A command: a menu item (Menu non-empty) and its tool button (Button
// non-empty), both sharing one action named Name. A crSubmenu row puts a
// submenu at its place in Menu instead; its button drops the submenu down.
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
const std::vector<TMenuBinding>& MenuBindings();
// Commands and submenus in menu order; a submenu's row comes before its items.
const std::vector<TCommandBinding>& CommandBindings();
