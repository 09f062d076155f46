// The batch window: the list of files, its preview, the naming rule, output
// folder and format, the resize mode, the tone corrections and effects, and
// the run (editor/batch.h does the work; this window reads its controls and
// shows the progress).
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/batch.h"
#include "editor/batchsettings.h"
#include "platform/dialogs.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;

// A captioned group of radio buttons with an item index: -1 when none is
// checked. A change of the index, by the user or in code, calls OnClick.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent = nullptr);
  int32_t ItemIndex() const;
  // Index is limited to -1 .. count - 1.
  void SetItemIndex(int32_t Index);
  QRadioButton* Item(int32_t Index) const;
  int32_t Count() const;
  QButtonGroup* Buttons() const { return FButtons; }
  std::function<void()> OnClick;

 private:
  QButtonGroup* FButtons;
};

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // Dialogs: the message boxes and file and folder dialogs to use (a
  // scripted fake in tests); nullptr for the window system's own.
  explicit TForm2(QWidget* Parent = nullptr, TDialogs* Dialogs = nullptr);
  ~TForm2() override;

  // Controls.
  QListWidget* ListBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label6 = nullptr;
  QRadioButton* sameradio = nullptr;
  QRadioButton* lastradio = nullptr;
  QRadioButton* topradio = nullptr;
  QRadioButton* renradio = nullptr;
  QLineEdit* lastedit = nullptr;
  QLineEdit* topedit = nullptr;
  QLineEdit* renban = nullptr;
  TRadioGroup* foldergroup = nullptr;
  QLineEdit* folderedit = nullptr;
  QPushButton* Button3 = nullptr;
  TRadioGroup* picgroup = nullptr;
  QSpinBox* jspin = nullptr;
  TRadioGroup* resizegroup = nullptr;
  QSpinBox* perspin = nullptr;
  QSpinBox* wspin = nullptr;
  QSpinBox* hspin = nullptr;
  QCheckBox* ascheck = nullptr;
  QListWidget* colorcheck = nullptr;
  QSpinBox* brighten = nullptr;
  QSpinBox* luminen = nullptr;
  QSpinBox* saten = nullptr;
  QSpinBox* conten = nullptr;
  QSpinBox* hilen = nullptr;
  QSpinBox* shdowen = nullptr;
  QLineEdit* Edit1 = nullptr;
  QListWidget* effectCheck = nullptr;
  QSpinBox* sharpen = nullptr;
  QSpinBox* focusen = nullptr;
  QSpinBox* edgen = nullptr;
  QSpinBox* soften = nullptr;
  QSpinBox* medien = nullptr;
  QSpinBox* jagin = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button5 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* N2 = nullptr;       // "追加"
  QAction* Delete1 = nullptr;  // "削除"
  QAction* N1 = nullptr;       // "クリア"

  // The add dialog's settings (multi-select, pictures).
  TFileDialog OpenPictureDialog1;

  // Set while a run is in progress.
  bool FRunning = false;

  // --- list editing and preview (each refused while a run works) -----------
  void Button1Click();
  void N2Click();
  void ListBox1Click();
  void Delete1Click();
  void N1Click();
  void Button4Click();
  // The list's hint becomes the path of the entry at Pos (list coordinates).
  void ListBox1MouseMove(const QPoint& Pos);
  void colorcheckClick(QListWidgetItem* Item);
  void effectCheckClick(QListWidgetItem* Item);
  // Files dropped on this window: the existing ".jpg", ".jpeg" and ".bmp"
  // files among them are added to the list, the first of them selected and
  // previewed.
  void HandleDropFiles(const std::vector<std::string>& Names);
  // Files dropped several at a time on the main window: the existing
  // ".jpg", ".jpeg" and ".bmp" files among them replace the list, the first
  // is selected and previewed. False (nothing changes) when none is left or
  // a run works.
  bool ReplaceFiles(const std::vector<std::string>& Names);
  // The list, in order.
  std::vector<std::string> Files() const;

  // --- output folder and naming ---------------------------------------------
  void Button3Click();
  void foldergroupClick();
  void sameradioClick();
  void lastradioClick();
  void topradioClick();
  void renradioClick();

  // --- run control ------------------------------------------------------------
  void Button2Click();
  void Button5Click();

  // --- settings ---------------------------------------------------------------
  // Sets the controls from stored settings; the folder group's change opens
  // no folder browser while StartingUp is set.
  void ApplySettings(const TBatchSettings& Settings);
  TBatchSettings Settings() const;

  // What the run reads at its start, and again before each file.
  TBatchJob ReadJob() const;
  TBatchValues ReadValues() const;

  // Called once per file of a run, after pending messages were handled and
  // before the file is done; FileIndex counts from 0.
  std::function<void(int32_t FileIndex)> OnRunProgress;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildControls();
  // Shows Path in the preview, the label and the preview's hint; "" clears.
  void Preview(const std::string& Path);
  void ClearPreview();
  // Appends Names, selects the first of them and previews it.
  void AppendFiles(const std::vector<std::string>& Names);
  void SelectAndPreview(int32_t Index);
  void CheckNaming(QRadioButton* Checked);
  // The questions and checks before a run; false when it must not start.
  bool ConfirmRun(const TBatchJob& Job);
  // Buttons and the progress window for a run of FileCount files.
  void ShowRunning(bool Running, int32_t FileCount);
  TDialogs& Dialogs() { return *FDialogs; }

  std::unique_ptr<TDialogs> FOwnDialogs;
  TDialogs* FDialogs = nullptr;
  // The list is being changed in code: selection changes preview nothing.
  bool FUpdatingList = false;
  int32_t FRunFile = 0;
};

// The batch window while it exists.
extern TForm2* Form2;
