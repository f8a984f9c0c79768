// The clock: local time of day and date for the door's whole-second rules, and a monotonic
// millisecond count for waits. The door and the game only ever ask a Clock, so tests run a
// 240-second time-out against a FakeClock in microseconds.
#ifndef FIZZORA_OS_CLOCK_H_
#define FIZZORA_OS_CLOCK_H_

#include <cstdint>
#include <string>

namespace fizzora {

struct LocalTime {
  int year = 1995;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock: what is shown, logged and dated. It can be stepped (NTP, the sysop) and it
  // jumps an hour at the start and end of summer time, so nothing is measured with it.
  virtual LocalTime Now() = 0;
  // Milliseconds on a clock that never jumps; only differences mean anything.
  virtual int64_t MonotonicMs() = 0;

  // The time of day for measuring: the wall clock's seconds since midnight, read once at the
  // first call, carried forward from then on by the monotonic count alone. Its differences are
  // true elapsed time whatever the wall clock does, and it still wraps at midnight, so every
  // whole-second and whole-minute rule written against the time of day keeps working.
  int SteadySecondsOfDay();
  int SteadyMinuteOfDay() { return SteadySecondsOfDay() / 60; }
  // The MonotonicMs() at which SteadySecondsOfDay() will have moved on `seconds` from its value
  // now (1: the start of the next steady second).
  int64_t SteadySecondStartMs(int64_t seconds);

 protected:
  // The next SteadySecondsOfDay() reads the wall clock afresh.
  void ForgetSteadyStart() { steady_started_ = false; }

 private:
  void StartSteady();

  bool steady_started_ = false;
  int steady_start_seconds_ = 0;  // seconds since midnight at the first reading
  int64_t steady_start_ms_ = 0;   // MonotonicMs() at the first reading
};

// The system's local time and CLOCK_MONOTONIC.
class SystemClock : public Clock {
 public:
  LocalTime Now() override;
  int64_t MonotonicMs() override;
};

// A clock that moves only when told to. Advancing it moves both the time of day (wrapping past
// midnight into the next day) and the monotonic count.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {}) : now_(start) {}
  LocalTime Now() override { return now_; }
  int64_t MonotonicMs() override { return mono_ms_; }
  // Starts the clock over at `t`, the steady time of day too (a test's fresh start).
  void Set(LocalTime t) {
    now_ = t;
    ForgetSteadyStart();
  }
  void AdvanceMs(int64_t ms);
  void AdvanceSeconds(int64_t s) { AdvanceMs(s * 1000); }
  // Steps the wall clock alone by `seconds` (either way, across days): what NTP, the sysop or a
  // change to or from summer time does to a running system. The monotonic count stays.
  void StepWall(int64_t seconds);

 private:
  LocalTime now_;
  int64_t mono_ms_ = 0;
  int64_t pending_ms_ = 0;  // part of a second not yet shown in now_
};

int SecondsSinceMidnight(const LocalTime& t);
int MinuteOfDay(const LocalTime& t);
// "mm-dd-yyyy", the date form of the data files and logs.
std::string DateMmDdYyyy(const LocalTime& t);
// "hh:mm:ss"
std::string TimeHhMmSs(const LocalTime& t);
// "hh:mm"
std::string TimeHhMm(const LocalTime& t);

}  // namespace fizzora

#endif  // FIZZORA_OS_CLOCK_H_
