/*
 * Implements the system clock's wall and monotonic readings, the steady time of day built from
 * them, and the fake clock's stepping. The steady time of day pairs one wall reading of seconds
 * since midnight with one monotonic reading, then adds whole elapsed monotonic seconds and wraps
 * at 86400. FakeClock moves its date and time through AddSeconds, which carries across days,
 * months and leap years.
 */
#include "os/clock.h"
#include "os/hot_path.h"

#include <time.h>

#include <cstdio>

namespace fizzora {

LocalTime SystemClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Rounded to the nearest second, as the door's clock readings are whole seconds.
  time_t secs = ts.tv_sec + (ts.tv_nsec >= 500000000 ? 1 : 0);
  tm parts{};
  localtime_r(&secs, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

FIZZORA_HOT int64_t SystemClock::MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Leap years follow the Gregorian rule: 1996 and 2000 get a 29th of February, 1900 does not.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Moves `t` on by `seconds`, which may be negative, across days, months and years.
void AddSeconds(LocalTime& t, int64_t seconds) {
  int64_t total = SecondsSinceMidnight(t) + seconds;
  int64_t days = total / 86400;
  total %= 86400;
  // Division truncates toward zero. At 00:00:10 a step of -30 gives total -20 and days 0, and this
  // turns them into 86380 and -1, which is 23:59:40 of the day before.
  if (total < 0) {
    total += 86400;
    --days;
  }
  t.hour = static_cast<int>(total / 3600);
  t.minute = static_cast<int>(total / 60 % 60);
  t.second = static_cast<int>(total % 60);
  for (; days > 0; --days) {
    if (++t.day > DaysInMonth(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        ++t.year;
      }
    }
  }
  for (; days < 0; ++days) {
    if (--t.day < 1) {
      if (--t.month < 1) {
        t.month = 12;
        --t.year;
      }
      t.day = DaysInMonth(t.year, t.month);
    }
  }
}

}  // namespace

void Clock::StartSteady() {
  steady_start_seconds_ = SecondsSinceMidnight(Now());
  steady_start_ms_ = MonotonicMs();
  steady_started_ = true;
}

FIZZORA_HOT int Clock::SteadySecondsOfDay() {
  if (!steady_started_) StartSteady();
  const int64_t elapsed = (MonotonicMs() - steady_start_ms_) / 1000;
  // Only whole elapsed seconds count, measured from the start reading, so the steady second moves
  // on each whole monotonic second after the start.
  return static_cast<int>((steady_start_seconds_ + elapsed) % 86400);
}

FIZZORA_HOT int64_t Clock::SteadySecondStartMs(int64_t seconds) {
  if (!steady_started_) StartSteady();
  const int64_t elapsed = (MonotonicMs() - steady_start_ms_) / 1000;
  // Example: started at monotonic 250 and now at 2150, elapsed is 1, so a `seconds` of 1 gives 250
  // + 2000 = 2250.
  return steady_start_ms_ + (elapsed + seconds) * 1000;
}

void FakeClock::AdvanceMs(int64_t ms) {
  mono_ms_ += ms;
  // Leftover milliseconds accumulate, so two advances of 500 ms move now_ on one whole second
  // rather than none.
  pending_ms_ += ms;
  const int64_t secs = pending_ms_ / 1000;
  pending_ms_ %= 1000;
  AddSeconds(now_, secs);
}

void FakeClock::StepWall(int64_t seconds) { AddSeconds(now_, seconds); }

int SecondsSinceMidnight(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }
int MinuteOfDay(const LocalTime& t) { return t.hour * 60 + t.minute; }

std::string DateMmDdYyyy(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buf;
}

std::string TimeHhMmSs(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string TimeHhMm(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

}  // namespace fizzora
