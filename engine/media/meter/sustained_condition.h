// A condition that must hold for a set time before it counts (the silence and black alarms):
// Update is told each pass whether the condition holds now and how much time the pass covered;
// it answers when the alarm starts (the condition has held longer than the set time) and when it
// ends (the condition stopped holding, or the alarm was disarmed). Used by one thread.
#pragma once

namespace vexto::media {

class TSustainedCondition {
 public:
  enum class Change { None, Started, Ended };

  void SetHoldSeconds(double seconds) { holdSeconds_ = seconds; }
  double HoldSeconds() const { return holdSeconds_; }

  // armed false: the condition is not watched now (an active alarm ends, the time restarts).
  Change Update(bool armed, bool holds, double seconds) {
    if (!armed || !holds) {
      heldFor_ = 0.0;
      if (active_) {
        active_ = false;
        return Change::Ended;
      }
      return Change::None;
    }
    heldFor_ += seconds;
    if (!active_ && heldFor_ > holdSeconds_) {
      active_ = true;
      return Change::Started;
    }
    return Change::None;
  }

  bool Active() const { return active_; }
  double HeldFor() const { return heldFor_; }

 private:
  double holdSeconds_ = 5.0;
  double heldFor_ = 0.0;
  bool active_ = false;
};

}  // namespace vexto::media
