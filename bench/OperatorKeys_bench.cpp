// The operator window's keyboard and the audience section of its panel: the real window
// (offscreen) over a throw-away data folder whose settings file holds an event night's settings.
//
//   OperatorKeys_bench [benchmark flags]  Google Benchmark runs
//   OperatorKeys_bench --figures          prints, as "name: ours=... ref=... ratio=...":
//     colour_box_keystroke_vs_frame  the median UI-thread time of one keystroke in an audience
//                                    colour box (every style value stored in both stores, the
//                                    room screen dressed again) against one 60 Hz frame
//     shortcut_key_press_p99_vs_goal the 99th percentile of a key press that the window's key
//                                    handling tests against every shortcut (a changed settings
//                                    file between presses included, one press in fifty) against
//                                    the 1 ms goal
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <chrono>
#include <clocale>
#include <memory>
#include <string_view>
#include <vector>

#include "bench/BenchEvents.h"
#include "bench/BenchFigures.h"
#include "bench/BenchMain.h"
#include "bench/BenchWindowDeps.h"
#include "platform/qt/operator/MainWindow.h"
#include "platform/qt/store/DurableStrings.h"
#include "platform/qt/system/UiDispatcher.h"

namespace {

using jexo::bench::BenchFolder;
using jexo::bench::median;
using jexo::bench::millisecondsSince;
using jexo::bench::percentile99;
using jexo::bench::printFigure;
using jexo::desktop::MainWindow;
using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kKeyGoalMs = 1.0;

struct Night {
    Night() : folder("jexo-keys-bench-XXXXXX", BenchFolder::Settings::InFolder) {
        // A settings file as a dressed night leaves it: the shortcuts and the audience keys.
        jexo::desktop::writeDurableStrings({
            {QStringLiteral("shortcutOpenLibrary"), QStringLiteral("Ctrl+L")},
            {QStringLiteral("shortcutDiagnostics"), QStringLiteral("Ctrl+Shift+D")},
            {QStringLiteral("audienceBrandTitle"), QStringLiteral("Friday Karaoke")},
            {QStringLiteral("audienceMarqueeEnabled"), QStringLiteral("true")},
            {QStringLiteral("audienceMarqueeSingerCount"), QStringLiteral("5")},
        });
        window = std::make_unique<MainWindow>(jexo::bench::benchWindowDeps(&dispatcher));
        colourBox = window->findChild<QLineEdit*>(QStringLiteral("audienceMessageTextColorBox"));
    }
    ~Night() { window->session().setEditsLocked(true); }

    // One keystroke: the box's text grows by one character, or starts again.
    void typeInColourBox() {
        static const QString kTyped = QStringLiteral("#FF8800");
        const QString text = colourBox->text();
        colourBox->setText(text.size() >= kTyped.size() ? QString() : kTyped.left(text.size() + 1));
    }
    // Ctrl+Shift+Z: tested against every shortcut, matching none.
    void pressUnboundKey() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QApplication::sendEvent(window.get(), &press);
    }

    BenchFolder folder;
    jexo::desktop::UiDispatcher dispatcher;
    std::unique_ptr<MainWindow> window;
    QLineEdit* colourBox = nullptr;
};

std::unique_ptr<Night> theNight;

Night& night() {
    if (!theNight) theNight = std::make_unique<Night>();
    return *theNight;
}

void BM_ColourBoxKeystroke(benchmark::State& state) {
    Night& n = night();
    for (auto _ : state) n.typeInColourBox();
}
BENCHMARK(BM_ColourBoxKeystroke)->Unit(benchmark::kMillisecond);

void BM_UnboundKeyPress(benchmark::State& state) {
    Night& n = night();
    for (auto _ : state) n.pressUnboundKey();
}
BENCHMARK(BM_UnboundKeyPress)->Unit(benchmark::kMicrosecond);

void printFigures() {
    Night& n = night();
    std::vector<double> keystrokes;
    for (int i = 0; i < 200; ++i) {
        const Clock::time_point start = Clock::now();
        n.typeInColourBox();
        keystrokes.push_back(millisecondsSince(start));
    }
    printFigure("colour_box_keystroke_vs_frame", median(keystrokes), kFrameMs);

    std::vector<double> presses;
    for (int i = 0; i < 5000; ++i) {
        // Now and then the settings file changes between presses, as an edit of it would.
        if (i % 50 == 0) {
            jexo::desktop::writeDurableStrings(
                {{QStringLiteral("shortcutRebuildLibrary"),
                  i % 100 == 0 ? QStringLiteral("Ctrl+Shift+R") : QStringLiteral("Ctrl+Shift+B")}});
        }
        const Clock::time_point start = Clock::now();
        n.pressUnboundKey();
        presses.push_back(millisecondsSince(start));
    }
    printFigure("shortcut_key_press_p99_vs_goal", percentile99(presses), kKeyGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int result = jexo::bench::runBenchOrFigures(argc, argv, printFigures);
    theNight.reset();
    return result;
}
