// Queue and rotation operations at the queue limit: one singer owns every
// entry, so each operation walks the whole queue. After the runs, the growth
// from 10000 to 100000 entries is printed per operation: about 10 is linear,
// about 100 would be quadratic. The larger queue no longer fits in the
// processor caches, so memory-bound steps land somewhat above 10.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/event/EventModel.h"

namespace {

using jexo::core::EventModel;
using jexo::core::Song;

constexpr std::uint32_t kSinger = 1;

// A model whose one singer owns `entries` queue entries over 100 songs, with
// another singer's song current.
EventModel modelWithQueue(std::int64_t entries) {
    EventModel model;
    model.addSinger("Only");
    const std::uint32_t other = model.addSinger("Other");
    for (int i = 1; i <= 100; ++i) {
        const std::string name = "song-" + std::to_string(i);
        model.insertSong(Song{0, "/media/karaoke/" + name + ".mp4", name, "Artist", "mp4", ""});
    }
    for (std::int64_t i = 0; i < entries; ++i) {
        model.enqueueForSinger(static_cast<std::uint32_t>(i % 100) + 1, kSinger);
    }
    model.restoreCurrent(1, other);
    return model;
}

void moveQueuedEntryToTop(benchmark::State& state) {
    EventModel model = modelWithQueue(state.range(0));
    for (auto _ : state) {
        // The last entry walks past every other entry of its singer.
        benchmark::DoNotOptimize(model.moveQueuedEntryToTop(model.queue().back().id));
    }
}

void deleteSinger(benchmark::State& state) {
    const EventModel fresh = modelWithQueue(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        EventModel model = fresh;
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.deleteSinger(kSinger));
        state.PauseTiming();
        model = EventModel();
        state.ResumeTiming();
    }
}

// The floor of deleting a singer who owns every entry: destroying the same
// entries, without looking for them. Its growth is what the queue leaving the
// processor caches and freeing its strings cost on their own.
void destroyQueueEntries(benchmark::State& state) {
    const EventModel fresh = modelWithQueue(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<jexo::core::QueueEntry> entries(fresh.queue().begin(), fresh.queue().end());
        state.ResumeTiming();
        entries.clear();
        benchmark::DoNotOptimize(entries.data());
    }
}

void advanceForSinger(benchmark::State& state) {
    EventModel model = modelWithQueue(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.advanceForSinger(kSinger));
        state.PauseTiming();
        model.enqueueForSinger(1, kSinger);
        state.ResumeTiming();
    }
}

void activateQueuedEntry(benchmark::State& state) {
    EventModel model = modelWithQueue(state.range(0));
    for (auto _ : state) {
        // The current performance goes to the head and the whole queue shifts.
        benchmark::DoNotOptimize(model.activateQueuedEntry(model.queue().back().id));
    }
}

BENCHMARK(moveQueuedEntryToTop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(deleteSinger)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(destroyQueueEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(advanceForSinger)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(activateQueuedEntry)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus one growth line per operation from the
// median (or the single run) at each queue size.
class GrowthReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") {
                continue;
            }
            times_[run.run_name.function_name][run.run_name.args] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, bySize] : times_) {
            const auto small = bySize.find("10000");
            const auto large = bySize.find("100000");
            if (small == bySize.end() || large == bySize.end() || small->second <= 0.0) {
                continue;
            }
            std::printf("%s growth: 10000=%.1fus 100000=%.1fus ratio=%.1f (about 10 is linear)\n",
                        name.c_str(), small->second, large->second, large->second / small->second);
        }
    }

  private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
