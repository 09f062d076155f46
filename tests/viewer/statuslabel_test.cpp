// The status label under the slideshow text and the copy notices: event
// sequences and the label text after each event.
#include "viewer/statuslabel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One event: Start, Stop, Copy (started and finished with its notice),
// Expire, or Other (something else writes the label).
struct TStep {
  enum { Start, Stop, Copy, Expire, Other } Event;
  const char* Text;      // the copy's notice, or the text written by Other
  const char* Expected;  // the label afterwards
};

// A named sequence of steps, applied in order to one fresh state and one label.
struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
};

// Passes the current label into the state's handler for the event and stores the returned text as
// the new label, so each step starts from what the previous one left; the label is returned for
// the comparison.
std::string Apply(TStatusLabelState& State, std::string& Label, const TStep& Step) {
  switch (Step.Event) {
    case TStep::Start:
      Label = State.SlideShowStarted(Label);
      break;
    case TStep::Stop:
      Label = State.SlideShowStopped(Label);
      break;
    // The finish receives only the notice, so the text the cases expect in front of it, such as "
    // ファイル数  8", must come from what the state kept when the copy started.
    case TStep::Copy:
      Label = State.CopyStarted(Label);
      EXPECT_EQ(Label, TStatusLabelState::CopyingText);
      Label = State.CopyFinished(Step.Text);
      break;
    case TStep::Expire:
      Label = State.NoticeExpired(Label);
      break;
    // Bypasses the state entirely; the "book opened" cases then check that a later stop or expiry
    // keeps this text rather than restoring the one the state had covered.
    case TStep::Other:
      Label = Step.Text;
      break;
  }
  return Label;
}

TEST(StatusLabel, EachPassingTextGivesBackWhatItCovered) {
  const char* show = "スライドショー実行中";
  // Every case begins from the label " ファイル数  8", so a stop or expiry that hands back what was
  // covered shows that text again.
  const TCase cases[] = {
      {"slideshow alone", {{TStep::Start, "", show}, {TStep::Stop, "", " ファイル数  8"}}},
      {"copy alone", {{TStep::Copy, "　　コピー完了", " ファイル数  8　　コピー完了"}, {TStep::Expire, "", " ファイル数  8"}}},
      {"copy during the slideshow, which then stops",
       {{TStep::Start, "", show},
        {TStep::Copy, "　　右画像コピー完了", "スライドショー実行中　　右画像コピー完了"},
        {TStep::Expire, "", show},
        {TStep::Stop, "", " ファイル数  8"}}},
      {"the slideshow stops while the notice is up",
       {{TStep::Start, "", show},
        {TStep::Copy, "　　コピー完了", "スライドショー実行中　　コピー完了"},
        {TStep::Stop, "", "スライドショー実行中　　コピー完了"},
        {TStep::Expire, "", " ファイル数  8"}}},
      {"the slideshow starts while the notice is up",
       {{TStep::Copy, "　　コピー完了", " ファイル数  8　　コピー完了"},
        {TStep::Start, "", show},
        {TStep::Expire, "", show},
        {TStep::Stop, "", " ファイル数  8"}}},
      {"two copies in a row",
       {{TStep::Copy, "　　コピー完了", " ファイル数  8　　コピー完了"},
        {TStep::Copy, "　　左画像コピー完了", " ファイル数  8　　左画像コピー完了"},
        {TStep::Expire, "", " ファイル数  8"}}},
      {"a failed copy", {{TStep::Copy, "　　コピー失敗", " ファイル数  8　　コピー失敗"}, {TStep::Expire, "", " ファイル数  8"}}},
      {"a book opened during the slideshow keeps its text",
       {{TStep::Start, "", show}, {TStep::Other, " ファイル数  3", " ファイル数  3"}, {TStep::Stop, "", " ファイル数  3"}}},
      {"a book opened while the notice is up keeps its text",
       {{TStep::Copy, "　　コピー完了", " ファイル数  8　　コピー完了"},
        {TStep::Other, " ファイル数  3", " ファイル数  3"},
        {TStep::Expire, "", " ファイル数  3"}}},
      {"a stop without a slideshow changes nothing", {{TStep::Stop, "", " ファイル数  8"}}},
  };
  for (const TCase& c : cases) {
    TStatusLabelState state;
    std::string label = " ファイル数  8";
    // The message names the case and the index of the step so a failure points at the event that
    // broke the sequence.
    for (size_t i = 0; i < c.Steps.size(); ++i) EXPECT_EQ(Apply(state, label, c.Steps[i]), c.Steps[i].Expected) << c.Name << ", step " << i;
  }
}

}  // namespace
