// The receiver's state, generated events, system values, ticks and the clock.
#include <cstdint>

#include "host.h"

namespace emu {

int Host::TAP_GetState(uint32_t* state, uint32_t* subState) {
  auto reported = E().reportedState_.value_or(E().normal_ ? std::pair<uint32_t, uint32_t>{0, 31}
                                                          : std::pair<uint32_t, uint32_t>{2, 0});
  if (state != nullptr) *state = reported.first;
  if (subState != nullptr) *subState = reported.second;
  return RecInt("TAP_GetState", {V::Pointer(state), V::Pointer(subState)}, 0);
}

void Host::TAP_ExitNormal() {
  E().normal_ = false;
  E().reportedState_.reset();
  RecVoid("TAP_ExitNormal", {});
}

void Host::TAP_EnterNormal() {
  E().normal_ = true;
  E().reportedState_.reset();
  RecVoid("TAP_EnterNormal", {});
}

// 1 when queued; 0, with nothing queued, when the firmware refuses the event.
int Host::TAP_GenerateEvent(uint16_t event, uint32_t param1, uint32_t param2) {
  bool queued = !Fails("TAP_GenerateEvent");
  if (queued) E().events_.push_back({event, param1, param2});
  return RecInt("TAP_GenerateEvent", {V::Number(event), V::Number(param1), V::Number(param2)},
                queued ? 1 : 0);
}

uint32_t Host::TAP_GetSystemVar(int var) {
  return RecU32("TAP_GetSystemVar", {V::Number(var)}, var == 1 ? E().options_.language : 0);
}

uint32_t Host::TAP_GetSystemId() { return RecU32("TAP_GetSystemId", {}, E().options_.systemId); }

uint32_t Host::TAP_GetTick() { return RecU32("TAP_GetTick", {}, Tick()); }

// The clock runs with the ticks, 100 to the second.
int Host::TAP_GetTime(uint16_t* mjd, uint8_t* hour, uint8_t* minute, uint8_t* second) {
  uint64_t seconds = E().clockSeconds_ + uint64_t(Tick()) / 100;
  if (mjd != nullptr) *mjd = uint16_t(E().clockMjd_ + seconds / 86400);
  seconds %= 86400;
  if (hour != nullptr) *hour = uint8_t(seconds / 3600);
  if (minute != nullptr) *minute = uint8_t(seconds / 60 % 60);
  if (second != nullptr) *second = uint8_t(seconds % 60);
  return RecInt("TAP_GetTime",
                {V::Pointer(mjd), V::Pointer(hour), V::Pointer(minute), V::Pointer(second)}, 0);
}

int Host::TAP_ExtractMjd(uint16_t mjd, uint16_t* year, uint8_t* month, uint8_t* day,
                         uint8_t* weekDay) {
  // Civil date of a day count (days since 1970-01-01), after H. Hinnant's algorithm.
  int64_t z = int64_t(mjd) - 40587 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (year != nullptr) *year = uint16_t(y);
  if (month != nullptr) *month = uint8_t(m);
  if (day != nullptr) *day = uint8_t(d);
  if (weekDay != nullptr) *weekDay = uint8_t((mjd + 2) % 7);  // 0 Monday
  return RecInt(
      "TAP_ExtractMjd",
      {V::Number(mjd), V::Pointer(year), V::Pointer(month), V::Pointer(day), V::Pointer(weekDay)},
      0);
}

}  // namespace emu
