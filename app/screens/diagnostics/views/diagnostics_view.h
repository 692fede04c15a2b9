// The diagnostics screen's page: the header with its three actions, the self-test results, the
// eleven summary cards, the live tests, the manual validation checklist and the newest events.
// Every part is built once and refilled; a narrow window (under 600 px) switches the compact
// layout.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "app/components/view_lifetime.h"
#include "app/screens/diagnostics/logic/package_rules.h"
#include "app/screens/diagnostics/logic/self_test_rules.h"

namespace quatrima::diagnostics_screen {

// The bound is exclusive: a window 599 px wide is compact, one of exactly 600 px is not.
inline constexpr int kCompactWidth = 600;

// The view takes these callbacks by value and holds them in actions_, so whatever they capture
// must stay valid as long as the view can call them. A std::function left empty throws
// std::bad_function_call when called.
struct DiagnosticsActions {
  std::function<void()> createPackage;
  std::function<void()> runSelfTest;
  std::function<void()> close;
  // Carries no state, so the receiver has to know whether a microphone test is running. The key
  // test has separate start and stop calls instead, which leaves that choice to the caller.
  std::function<void()> toggleMicTest;
  std::function<void()> startKeyTest;
  std::function<void()> stopKeyTest;
  std::function<void()> playSound;
  std::function<void(const std::string& key, const std::string& answer)> answer;
};

// The defaults describe an idle page. Equality compares micLevel exactly, so the smallest change
// in level makes two values differ, and a NaN level never equals itself.
struct LiveTestFacts {
  double micLevel = 0;
  bool micTestActive = false;
  bool keyCapturing = false;
  std::string keyText;
  bool operator==(const LiveTestFacts&) const = default;
};

// Equality also depends on the order of peerLines: the same lines in another order count as a
// change. The checklist answers are not part of it, so comparing two of these values cannot reveal
// a changed answer.
struct ValidationFacts {
  std::string protectionLine;
  std::string versionsLine;
  std::vector<std::string> peerLines;
  bool operator==(const ValidationFacts&) const = default;
};

// Equality is by text, not identity: two separate events with the same level, time and message
// compare equal.
struct EventRow {
  std::string level;
  std::string time;
  std::string message;
  bool operator==(const EventRow&) const = default;
};

// Declared but not defined here, so code that includes this header can hold pointers to these
// types but cannot create or delete them.
class LevelBar;
class SummaryCardView;
class EventRowView;

class DiagnosticsView : public Gtk::Box, public ui::ViewLifetime {
 public:
  explicit DiagnosticsView(DiagnosticsActions actions);
  // Has to be defined where LevelBar, SummaryCardView and EventRowView are complete, because the
  // unique_ptr members delete them. Defaulting it here would break the build of code that sees
  // just the forward declarations.
  ~DiagnosticsView() override;

  // The window's size: compact under 600 px wide; the panel's size follows.
  void setWindowSize(int width, int height);
  void setBusy(bool packaging, bool selfTestRunning);
  void setResults(const std::vector<SelfTestResult>& results);
  void setSummary(const std::vector<SummaryCard>& cards);
  void setLiveTests(const LiveTestFacts& facts);
  void setValidation(const ValidationFacts& facts, const ChecklistAnswers& answers);
  void setEvents(const std::vector<EventRow>& rows);

  bool compact() const { return compact_; }
  Gtk::Button& packageButton() { return package_; }
  Gtk::Button& selfTestButton() { return selfTest_; }
  const Gtk::Box& resultsPanel() const { return results_; }
  std::vector<std::string> resultTexts() const;
  std::vector<std::pair<std::string, std::string>> summaryTexts() const;
  const Gtk::Label& micPercent() const { return micPercent_; }
  const Gtk::Box& keyRow() const { return keyRow_; }
  const Gtk::Label& keyText() const { return keyText_; }
  std::vector<std::string> eventMessages() const;
  Gtk::ComboBoxText* checklistChoice(const std::string& key);

 private:
  void buildHeader();
  void buildResults(Gtk::Box& page);
  void buildSummary(Gtk::Box& page);
  void buildLiveTests(Gtk::Box& page);
  void buildValidation(Gtk::Box& page);
  void buildEvents(Gtk::Box& page);
  void applyCompact();

  DiagnosticsActions actions_;
  bool compact_ = false;
  bool packaging_ = false;
  bool selfTestRunning_ = false;

  // Widgets held by value belong to the view and not to the container they are packed into. They
  // are destroyed in reverse order of declaration, so moving a member changes the teardown order.
  Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 18};
  Gtk::Label subtitle_;
  Gtk::Button package_;
  Gtk::Box packageFace_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image packageIcon_;
  Gtk::Spinner packageSpinner_;
  Gtk::Label packageLabel_;
  Gtk::Button selfTest_;
  Gtk::Box selfTestFace_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image selfTestIcon_;
  Gtk::Spinner selfTestSpinner_;
  Gtk::Label selfTestLabel_;
  Gtk::Label title_;
  Gtk::ScrolledWindow scroll_;

  Gtk::Box results_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Box resultRows_{Gtk::ORIENTATION_VERTICAL, 6};
  // Plain pointers that own nothing: an entry must be dropped when its image or label is
  // destroyed, or resultTexts() and later refills could reach a dead widget.
  std::vector<std::pair<Gtk::Image*, Gtk::Label*>> resultWidgets_;

  Gtk::FlowBox summary_;
  // The view owns the cards, and each keeps its address when the vector grows. Shrinking the
  // vector destroys the cards removed.
  std::vector<std::unique_ptr<SummaryCardView>> cards_;

  std::unique_ptr<LevelBar> level_;
  Gtk::Box micRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box micLabelRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label micLabel_;
  Gtk::Label micPercent_;
  Gtk::Button micButton_;
  Gtk::Box keyRow_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label keyText_;
  Gtk::Button keyButton_;
  bool keyCapturing_ = false;

  Gtk::Label protection_;
  Gtk::Label versions_;
  Gtk::Box peers_{Gtk::ORIENTATION_VERTICAL, 2};
  // Pairs a checklist key with its combo box, in insertion order. The vector does not own the
  // boxes and does not stop a key from appearing twice.
  std::vector<std::pair<std::string, Gtk::ComboBoxText*>> choices_;

  Gtk::Label noEvents_;
  std::vector<std::unique_ptr<EventRowView>> events_;
};

}  // namespace quatrima::diagnostics_screen
