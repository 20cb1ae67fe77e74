#include "platform/win32/win32_clock.h"

#include <timeapi.h>

#include <algorithm>
#include <cmath>

namespace ggx {
namespace {

// Windows 10 1803 and later; older systems (and Wine) refuse the flag, and
// the plain timer, which follows the raised timer resolution, stands in.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// One wait is at most this long, so that a far deadline (a wait "for ever")
// never overflows the timer's due time.
constexpr double kLongestWaitSeconds = 3600.0;

}  // namespace

Win32Clock::Win32Clock() {
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
    counterFrequency_ = static_cast<double>(frequency.QuadPart);
  }
  raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
  if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

Win32Clock::~Win32Clock() {
  if (timer_ != nullptr) CloseHandle(timer_);
  if (raisedResolution_) timeEndPeriod(1);
}

double Win32Clock::seconds() {
  if (counterFrequency_ > 0) {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / counterFrequency_;
  }
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

void Win32Clock::sleepUntil(double deadline) {
  // A timer may wake a little before its due time; the loop sleeps again for
  // what is left rather than returning early.
  while (true) {
    const double left = std::min(deadline - seconds(), kLongestWaitSeconds);
    if (!(left > 0)) return;
    if (timer_ != nullptr) {
      LARGE_INTEGER due{};
      // Negative: relative to now, in 100 ns units.
      due.QuadPart = -static_cast<LONGLONG>(std::ceil(left * 1e7));
      if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer_, INFINITE);
        continue;
      }
    }
    Sleep(static_cast<DWORD>(std::ceil(left * 1000.0)));
  }
}

LocalDateTime Win32LocalTime::now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace ggx
