// Playback: the TAP_Hdd_ calls that start, report and move a playback (playback.h).
#include "host.h"

namespace emu {

int Host::TAP_Hdd_GetPlayInfo(TapPlayInfo* info) {
  if (info != nullptr) E().playback().Fill(info, Tick());
  return RecInt("TAP_Hdd_GetPlayInfo", {V::Pointer(info)}, info != nullptr ? 1 : 0);
}

// 0 when the recording starts.
int Host::TAP_Hdd_PlayTs(const char* name) {
  auto path = Path(name);
  PlayRequest request;
  request.rate = E().options_.rate;
  if (path) request.path = *path;
  bool ok = path && E().disk().IsFile(*path) && E().Play(request);
  return RecInt("TAP_Hdd_PlayTs", {V::Text(name)}, ok ? 0 : 1);
}

int Host::TAP_Hdd_ChangePlaybackPos(uint32_t block) {
  bool ok = E().playback().Seek(block, Tick());
  return RecInt("TAP_Hdd_ChangePlaybackPos", {V::Number(block)}, ok ? 0 : 1);
}

}  // namespace emu
