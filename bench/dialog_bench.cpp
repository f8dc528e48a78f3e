// What the plug-in's drawing costs on the host build, with the emulator serving its host calls:
// one text through the renderer and one whole drawing pass of the dialog. host_calls is the
// number of host calls per iteration; the emulator's own share of the time is in emu_bench.
#include <benchmark/benchmark.h>

#include "app/Tobrin.h"
#include "emulator.h"
#include "osd/osd.h"

extern "C" int __TAP_Init_(TapRegistration* registration);

namespace {

emu::Options BenchOptions() {
  emu::Options options;
  options.libDir = TOBRIN_BUILD_DIR;
  options.rate = 0;  // the playback stays where it is
  return options;
}

int IdleMain() { return 1; }
int IdleInit(TapRegistration* registration) {
  registration->main = IdleMain;
  registration->eventHandler = [](uint16_t, uint32_t param1, uint32_t) { return param1; };
  return 0;
}

// Runs body once per iteration and reports the host calls it makes.
template <typename Body>
void Measure(benchmark::State& state, emu::Emulator& emulator, Body body) {
  size_t calls = 0;
  for (auto _ : state) {
    emulator.trace().Clear();
    body();
    calls += emulator.trace().calls().size();
  }
  state.counters["host_calls"] = double(calls) / double(state.iterations());
}

// "Datei löschen?" centred over the title bar's colour, blended (transparent background).
void BM_PutString(benchmark::State& state) {
  emu::Emulator emulator(BenchOptions());
  emulator.Start(IdleInit);
  uint16_t region = uint16_t(TAP_Osd_Create(180, 212, 360, 155, 0, 2));
  TAP_Osd_FillBox(region, 0, 0, 360, 155, 0xFF202020);
  Measure(state, emulator, [&] {
    FM_PutString(region, 0, 6, 360, "Datei l\xF6schen?", 0xFFE89211, 0, &Arial_14_FontData,
                 TRUNCATE, ALIGN_CENTER);
  });
}
BENCHMARK(BM_PutString);

// A redraw of the open German dialog, "Ja" highlighted, a quarter through a recording.
void BM_DialogPass(benchmark::State& state) {
  emu::Options options = BenchOptions();
  options.language = 2;
  emu::Emulator emulator(options);
  emulator.disk().MakeSparseFile("/DataFiles/Bench.rec", 8000LL * options.blockSize);
  emulator.Start(__TAP_Init_);
  emulator.Play({"/DataFiles/Bench.rec", 2000, 0, 0, false});
  emulator.Wait(options.startDelay + 1);
  emulator.Key(Delkey);
  Measure(state, emulator,
          [&] { DisplayDialogWindow(1, translations[0][lang], translations[1][lang]); });
  HideDialogWindow();
}
BENCHMARK(BM_DialogPass);

}  // namespace

BENCHMARK_MAIN();
