// The pictures of the main window's tool buttons, drawn in code: a small
// symbol for each button, on a 20 x 20 pixel square.
#pragma once

#include <QIcon>
#include <string>

constexpr int kToolIconSize = 20;

// The picture of the tool button named Button; a null icon for a button
// that has none (it then shows its item's caption).
QIcon ToolButtonIcon(const std::string& Button);
