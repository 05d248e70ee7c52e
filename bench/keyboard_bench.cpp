// The on-screen keyboard: a letter typed and deleted in a full name field (the field is laid out
// and scrolled each time), a layout built anew, and a drawn frame with the keyboard up.
#include "support/keyboard_rig.h"

#include <benchmark/benchmark.h>

namespace {

void BM_KeyboardTypeAndDeleteInAFullField(benchmark::State& state) {
    keyboard_rig::Rig rig;
    rig.openField();
    rig.kb().onText("Annabelle Lee of the Kingdom");
    for (auto _ : state) {
        rig.kb().onText("a");
        rig.kb().deleteChar();
    }
    benchmark::DoNotOptimize(rig.kb().buffer);
}
BENCHMARK(BM_KeyboardTypeAndDeleteInAFullField);

// Two key taps (two frames each): to the symbols and back, each building 40 keys.
void BM_KeyboardLayoutSwitch(benchmark::State& state) {
    keyboard_rig::Rig rig;
    rig.openField();
    for (auto _ : state) {
        rig.tap(".?123");
        rig.tap("ABC");
    }
}
BENCHMARK(BM_KeyboardLayoutSwitch);

void BM_KeyboardFrameDrawn(benchmark::State& state) {
    keyboard_rig::Options o;
    o.render = true;
    o.width = 768;
    o.height = 1280;
    keyboard_rig::Rig rig(o);
    rig.openField();
    for (auto _ : state)
        rig.rt->step();
}
BENCHMARK(BM_KeyboardFrameDrawn);

} // namespace
