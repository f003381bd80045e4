// The session record crash test's writer: writes the record file of round 1,
// 2, 3, ... through the record writer until it is killed. Writes "ready" on
// its standard output once the first file is whole, so that every kill finds
// a previous file. Usage: session_record_crash_writer <record file>.

#include <cstdio>
#include <optional>
#include <string>

#include "platform/qt/records/SessionRecordWriter.h"
#include "platform/qt/tests/SessionRecordCrashText.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: session_record_crash_writer <record file>\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    jexo::desktop::SessionRecordWriter writer(nullptr);
    for (std::uint32_t round = 1;; ++round) {
        writer.request(path,
                       [round] {
                           return std::optional<std::string>(
                               jexo::desktop::testing::sessionRecordCrashText(round));
                       },
                       {});
        writer.waitForWrites();
        if (round == 1) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
