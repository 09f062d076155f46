// The tool bar's status label under the two passing texts that cover it:
// "スライドショー実行中" while the slideshow runs, and the copy notice for
// 1.5 seconds after a page file is copied. Each keeps the text it covered
// and gives it back when it ends, so the label never goes on claiming a
// slideshow or a copy that is over. A text that something else wrote over
// a passing one in the meantime (a book opened during the slideshow) is
// left alone when the passing one ends.
#pragma once

#include <string>

class TStatusLabelState {
 public:
  static constexpr const char* SlideShowText = "スライドショー実行中";
  static constexpr const char* CopyingText = "　コピー中・・・";

  // Each takes the label's current text and returns its new one.
  std::string SlideShowStarted(const std::string& Label);
  std::string SlideShowStopped(const std::string& Label);
  std::string CopyStarted(const std::string& Label);
  // Notice: the end of the copy's text ("　　コピー完了", ...), shown after the
  // text the copy covered until NoticeExpired.
  std::string CopyFinished(const std::string& Notice);
  std::string NoticeExpired(const std::string& Label);

  bool SlideShowRunning() const { return FSlideShow; }
  bool NoticeShown() const { return FNotice; }

 private:
  // What the label showed before the slideshow, and before the copy notice.
  std::string FSavedStatus;
  std::string FCopySaved;
  // The text of the notice now up.
  std::string FNoticeText;
  bool FSlideShow = false;
  bool FNotice = false;
};
