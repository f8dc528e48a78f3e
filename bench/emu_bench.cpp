// What the emulator itself costs per event, with a TAP that does nothing, so that the plug-in's
// own cost can be told apart from it (subtract these from a run of the plug-in).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/video.h"
#include "emulator.h"

namespace {

uint32_t idleCalls = 0;  // host calls the trivial TAP makes per idle event

uint32_t Handler(uint16_t event, uint32_t param1, uint32_t) {
  uint32_t state, subState;
  for (uint32_t i = 0; i < idleCalls; i++) TAP_GetState(&state, &subState);
  return event == EVT_KEY ? param1 : 0;
}

int Main() { return 1; }

int Init(TapRegistration* registration) {
  registration->main = Main;
  registration->eventHandler = Handler;
  return 0;
}

emu::Options BenchOptions() {
  emu::Options options;
  options.libDir = TOBRIN_BUILD_DIR;
  return options;
}

// Idle events with nothing playing, with 0 or more host calls from the TAP at each.
void BM_IdleEvent(benchmark::State& state) {
  idleCalls = uint32_t(state.range(0));
  emu::Emulator emulator(BenchOptions());
  emulator.Start(Init);
  for (auto _ : state) {
    emulator.Wait(1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleEvent)->Arg(0)->Arg(1)->Arg(4);

// Idle events while a recording plays (the playback advances at each).
void BM_IdleEventPlaying(benchmark::State& state) {
  idleCalls = 0;
  emu::Options options = BenchOptions();
  options.rate = 0;  // never reaches its end
  emu::Emulator emulator(options);
  emulator.disk().MakeSparseFile("/DataFiles/Bench.rec", 1000LL * options.blockSize);
  emulator.Start(Init);
  emu::PlayRequest request;
  request.path = "/DataFiles/Bench.rec";
  request.rate = 0;
  emulator.Play(request);
  for (auto _ : state) emulator.Wait(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleEventPlaying);

// A key the TAP passes on, acted on by the firmware.
void BM_KeyEvent(benchmark::State& state) {
  idleCalls = 0;
  emu::Emulator emulator(BenchOptions());
  emulator.Start(Init);
  for (auto _ : state) emulator.Key(0x10001);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyEvent);

// A folder N deep made, then looked up: the cost grows with N, not with its square.
void BM_DeepFolder(benchmark::State& state) {
  emu::Emulator emulator(BenchOptions());
  std::string path;
  for (int64_t i = 0; i < state.range(0); i++) path += "/a";
  emulator.disk().MakeFolders(path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(emulator.disk().MakeFolders(path));
    benchmark::DoNotOptimize(emulator.disk().IsFolder(path));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeepFolder)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

// One frame of the stand-in for video, each a block further on: the sun and the caption on the
// landscape kept from the frame before.
void BM_StandInFrame(benchmark::State& state) {
  emu::Video video{true, "/DataFiles/Holiday/Lake.rec", 0, 8000};
  std::vector<uint32_t> frame(size_t(emu::Screen::kWidth) * emu::Screen::kHeight);
  emu::StandIn standIn;
  for (auto _ : state) {
    video.current = (video.current + 1) % video.total;
    standIn.Paint(video, frame.data(), emu::Screen::kWidth, emu::Screen::kHeight);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_StandInFrame)->Unit(benchmark::kMillisecond);

// The first frame of a file: its landscape too.
void BM_StandInFirstFrame(benchmark::State& state) {
  emu::Video videos[] = {{true, "/DataFiles/a.rec", 2000, 8000},
                         {true, "/DataFiles/b.rec", 2000, 8000}};
  std::vector<uint32_t> frame(size_t(emu::Screen::kWidth) * emu::Screen::kHeight);
  emu::StandIn standIn;
  size_t next = 0;
  for (auto _ : state) {
    standIn.Paint(videos[next ^= 1], frame.data(), emu::Screen::kWidth, emu::Screen::kHeight);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_StandInFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
