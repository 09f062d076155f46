// The editor's main window: the picture in its scroll box, the menus, tool
// bars and status bar built from the command tables, and the document that
// every command works on.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "editor/commands.h"
#include "editor/document.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;

// Shows a bitmap at 1:1; its size follows the bitmap at each repaint.
class TImageView : public QWidget {
 public:
  explicit TImageView(std::function<TBitmap*()> Source, QWidget* Parent = nullptr);
  // Takes the bitmap's current size and schedules a repaint.
  void Refresh();

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  std::function<TBitmap*()> FSource;
};

class TForm1 : public QMainWindow, public TEditorView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  TEditorDocument Document;

  // Controls.
  QScrollArea* ScrollBox1 = nullptr;
  TImageView* Image1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanel[2] = {nullptr, nullptr};
  QProgressBar* ProgressBar1 = nullptr;
  QComboBox* Combo = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolBar* ToolBar2 = nullptr;
  QToolBar* ToolBar3 = nullptr;
  QToolBar* ToolBar4 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* color1 = nullptr;
  QAction* undoitem = nullptr;
  QAction* reload = nullptr;
  QToolButton* undobtn = nullptr;
  QToolButton* reloadbtn = nullptr;

  // Lookups by the names of the command tables; nullptr for an unknown name.
  QAction* Action(const std::string& Name) const;
  QMenu* Menu(const std::string& Name) const;
  QToolBar* ToolBar(const std::string& Name) const;
  QToolButton* Button(const std::string& Name) const;

  // Handlers.
  void undoitemClick();
  void undobtnClick();
  void reloadClick();
  void ApplyEffect(int32_t Kind) { Document.ApplyEffect(Kind); }

  // Opens a BMP file as the document.
  void OpenBitmapFile(const std::string& FileName);
  // The application's error handler: shows Message and ends the program.
  void TerminateOnException(const std::string& Message);

  // TEditorView.
  void SetStatusText(int32_t Panel, const std::string& Text) override;
  void SetUndoEnabled(bool Enabled) override;
  void SetSelectionCommandsEnabled(bool Enabled) override;
  void RepaintPicture() override;
  int32_t StrengthIndex() override;
  TProgressHost ProgressHostMetrics() override;
  void PlaceProgressBar(const TProgressPlacement& Placement) override;
  void SetProgressPosition(int32_t Position) override;
  void StepProgress(int32_t Step) override;
  void ShowProgressBar() override;
  void HideProgressBar() override;
  void RepaintProgressBar() override;
  void ProcessMessages() override;

 private:
  void BuildCommands();
  void RunCommand(const TCommandBinding& Command);

  std::map<std::string, QAction*> FActions;
  std::map<std::string, QMenu*> FMenus;
  std::map<std::string, QToolBar*> FToolBars;
  std::map<std::string, QToolButton*> FButtons;
  // Handlers of the crHandler rows, by item name.
  std::map<std::string, std::function<void()>> FHandlers;
  bool FTerminating = false;
};

// The main window while it exists.
extern TForm1* Form1;

// The editor's progress callback, reaching the window through Form1; 0 when
// there is no window.
int32_t ReportProgress(int16_t Position, int16_t Max, int32_t Step);
