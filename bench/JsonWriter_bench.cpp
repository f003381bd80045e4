// writeStateJson on an event at its limits: 500000 library songs, 10000
// singers, 100000 queue entries and 100000 history entries, with names from
// the synthetic library. The document holds the first 1000 of each list;
// throughput is measured in bytes of JSON written.

#include <benchmark/benchmark.h>

#include "bench/SyntheticLibrary.h"
#include "core/event/EventModel.h"
#include "core/json/JsonWriter.h"

namespace {

const jexo::core::EventModel& eventAtLimits() {
    static const jexo::core::EventModel model = [] {
        jexo::core::EventModel event;
        const auto songs = jexo::bench::makeSyntheticLibrary(jexo::core::kMaxLibrarySongs);
        for (const jexo::core::Song& song : songs) event.insertSong(song);
        std::vector<std::uint32_t> singerIds;
        for (std::size_t i = 0; i < jexo::core::kMaxSingers; ++i) {
            singerIds.push_back(event.addSinger(songs[i].artist + " fan"));
        }
        for (std::size_t i = 0; i < jexo::core::kMaxQueueEntries; ++i) {
            const auto songId = static_cast<std::uint32_t>(1 + (i * 7919) % songs.size());
            event.enqueueForSinger(songId, singerIds[i % singerIds.size()]);
            event.restoreHistoryEntry(songId, static_cast<std::int32_t>(singerIds[i % 97]), "",
                                      1765432100.0 + static_cast<double>(i) * 213.7);
        }
        event.advance();
        return event;
    }();
    return model;
}

void writeStateAtLimits(benchmark::State& state) {
    const jexo::core::EventModel& model = eventAtLimits();
    const jexo::core::OperatorHistory history;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const jexo::core::OperationResult result = jexo::core::writeStateJson(model, &history);
        bytes = result.json.size();
        benchmark::DoNotOptimize(result.json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["documentBytes"] = static_cast<double>(bytes);
}

BENCHMARK(writeStateAtLimits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
