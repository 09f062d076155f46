// The viewer's main window: the folder history, the jump buttons, the spread
// switch and the fit-mode menu in the tool bar, the picture panel and the
// two-panel status bar. A thin shell: the book (viewer/pagelist.h) does the
// work and the window forwards keys, clicks and sizes to it.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/pagelist.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

// The picture control: shows its bitmap centred at its own size.
class TImageBox : public QWidget {
 public:
  explicit TImageBox(QWidget* Parent = nullptr);
  void SetPicture(std::shared_ptr<const TBitmap> Picture);
  const std::shared_ptr<const TBitmap>& Picture() const { return FPicture; }
  std::function<void(Qt::MouseButton, QPoint)> OnMouseUp;
  std::function<void()> OnResize;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  std::shared_ptr<const TBitmap> FPicture;
};

class TForm1 : public QMainWindow, public TBookShell {
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // Opens what the arguments name: joined by single blanks one more at a
  // time until they name an existing folder (opened, and the scan stops) or
  // file (kept when it is a page); then the first kept file is opened.
  void OpenCommandLine(const std::vector<std::string>& Args);

  // The folder history: most recent first, at most eight existing folders.
  void AddRecentFolder(const std::string& Folder) override;
  void dirboxCloseUp(int Index);

  // TBookShell.
  void SetStatusPanel(int32_t Index, const std::string& Text) override;
  std::string StatusLabel() const override;
  void SetStatusLabel(const std::string& Text) override;
  void ProcessMessages() override;
  void ShowView(const std::shared_ptr<const TBitmap>& Display) override;

  // The picture corrections of the shown view; none yet, so the fitted view
  // is shown as it is.
  void ApplyCorrections();
  // Runs once each time the event queue has drained.
  void AppIdle();

  TBook Book;

  QToolBar* ToolBar1 = nullptr;
  QComboBox* dirbox = nullptr;
  QCheckBox* viewCheck = nullptr;
  QToolButton* fitbtn = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* N13 = nullptr;
  QAction* N14 = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* Panel1 = nullptr;
  TImageBox* Image1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;

  QAction* nextact = nullptr;
  QAction* backact = nullptr;
  QAction* Action5 = nullptr;
  QAction* swapact = nullptr;
  QAction* gotop = nullptr;
  QAction* goend = nullptr;
  QAction* rewind = nullptr;
  QAction* fored = nullptr;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QAction* MakeAction(const char* Name, const QString& Text, const QKeySequence& Key, void (TBook::*Command)());
  void SyncControls();

  std::shared_ptr<const TBitmap> FShown;
  int FDirIndex = -1;
  QMetaObject::Connection FIdleConnection;
};
