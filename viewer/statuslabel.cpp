// The status label's passing texts.
#include "viewer/statuslabel.h"

std::string TStatusLabelState::SlideShowStarted(const std::string& Label) {
  // Started over a copy notice: the slideshow covers what the notice did.
  const bool overNotice = FNotice && Label == FNoticeText;
  FSavedStatus = overNotice ? FCopySaved : Label;
  FNotice = false;
  FSlideShow = true;
  return SlideShowText;
}

std::string TStatusLabelState::SlideShowStopped(const std::string& Label) {
  FSlideShow = false;
  if (Label == SlideShowText) return FSavedStatus;
  // A copy notice over the slideshow text: when it expires it gives back
  // what the slideshow covered.
  if (FNotice && Label == FNoticeText && FCopySaved == SlideShowText) FCopySaved = FSavedStatus;
  return Label;
}

std::string TStatusLabelState::CopyStarted(const std::string& Label) {
  // A copy right after another keeps what the first one covered.
  if (!(FNotice && Label == FNoticeText)) FCopySaved = Label;
  FNotice = true;
  FNoticeText = CopyingText;
  return FNoticeText;
}

std::string TStatusLabelState::CopyFinished(const std::string& Notice) {
  FNotice = true;
  FNoticeText = FCopySaved + Notice;
  return FNoticeText;
}

std::string TStatusLabelState::NoticeExpired(const std::string& Label) {
  if (!FNotice) return Label;
  FNotice = false;
  return Label == FNoticeText ? FCopySaved : Label;
}
