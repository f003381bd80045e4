/*
 * Renders the audience window to pictures. It first writes a backdrop image and a CD+Graphics
 * lyrics file into a scratch folder. It then dresses the window with settings and a marquee built
 * from a sample event, and saves the waiting screen at two sizes. Finally it decodes the lyrics
 * file and saves the window showing that frame. lyricsPage builds the packets both for
 * writeSampleLyrics and for the decoder here, so the sample file and the screenshot show the same
 * page. Each picture is attempted even after an earlier one fails, and the result is true only
 * when all succeed.
 */
#include "platform/qt/tools/AudienceScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/cdg/CdgDecoder.h"
#include "core/event/EventModel.h"
#include "core/event/NextEligibleSinger.h"
#include "core/testing/CdgPacketBuilder.h"
#include "platform/qt/audience/AudienceSettings.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/audience/QtDisplayProvider.h"
#include "platform/qt/tools/WidgetPicture.h"

namespace jexo::desktop {

namespace {

using jexo::core::CdgDecoder;
using jexo::core::CdgPacketBuilder;

// A stage-like backdrop: a dark gradient with two soft spotlights.
bool writeBackdrop(const QString& path) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(18, 10, 48));
    sky.setColorAt(1, QColor(70, 14, 60));
    painter.fillRect(image.rect(), sky);
    // Each spotlight fills the whole image with a radial gradient, from a translucent warm centre
    // to fully transparent at radius 700, so both glows add over the sky.
    for (const QPointF centre : {QPointF(420, 120), QPointF(1500, 160)}) {
        QRadialGradient spot(centre, 700);
        spot.setColorAt(0, QColor(255, 190, 120, 90));
        spot.setColorAt(1, QColor(255, 190, 120, 0));
        painter.fillRect(image.rect(), spot);
    }
    painter.end();
    // False when the PNG cannot be saved, and the caller then gives up before creating the window.
    return image.save(path);
}

// A lyrics page as a karaoke file draws it: a blue screen, the lines in white tiles, the part
// already sung wiped in yellow. The text is drawn with a font into a 300 x 216 picture and cut
// into the decoder's 6 x 12 tiles.
CdgPacketBuilder lyricsPage() {
    // 300 x 216 is 50 columns of 6 pixels by 18 rows of 12, the tile grid walked below.
    QImage page(300, 216, QImage::Format_Grayscale8);
    page.fill(0);
    QImage sung = page;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    const char* const lines[] = {"", "Under the neon light", "we sing the night away,",
                                 "every voice a story", "nobody can replay."};
    for (QImage* target : {&page, &sung}) {
        QPainter painter(target);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (int i = 1; i < 5; ++i) {
            painter.drawText(QRect(0, 24 + i * 34, 300, 30), Qt::AlignCenter,
                             QString::fromUtf8(lines[i]));
        }
    }
    CdgPacketBuilder file;
    // Colour 0 deep blue, 1 white, 2 yellow; 4-bit components.
    file.colorTable(false, {0x019, 0xFFF, 0xFD0, 0x000, 0x000, 0x000, 0x000, 0x000});
    // Both presets use colour 0, so every tile that sends no packet stays the background colour.
    file.memoryPreset(0).borderPreset(0);
    for (int row = 0; row < 18; ++row) {
        for (int column = 0; column < 50; ++column) {
            CdgPacketBuilder::TileBits bits{};
            bool any = false;
            bool wiped = false;
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 6; ++x) {
                    const int px = column * 6 + x;
                    const int py = row * 12 + y;
                    // A pixel brighter than grey 110 sets a bit. Bit 0x20 is the tile's leftmost
                    // pixel, so x = 0 sets 0x20 and x = 5 sets 0x01.
                    if (qGray(page.pixel(px, py)) > 110) {
                        bits[y] |= static_cast<std::uint8_t>(0x20 >> x);
                        any = true;
                    }
                }
            }
            // Blank tiles send no packet.
            if (!any) continue;
            // The first line and a half are already sung.
            wiped = row * 12 < 24 + 2 * 34 + 30 || (row * 12 < 24 + 3 * 34 + 30 && column < 22);
            file.tileBlock(0, wiped ? 2 : 1, static_cast<std::uint8_t>(row),
                           static_cast<std::uint8_t>(column), bits);
        }
    }
    return file;
}

}  // namespace

bool writeSampleLyrics(const std::string& path) { return lyricsPage().writeTo(path); }

bool renderAudienceScreenshots(const QString& folder) {
    // The backdrop and the lyrics file live here. The window reads the backdrop by path while
    // pictures are saved, and the folder is removed when this function returns.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return false;
    const QString backdrop = QDir(scratch.path()).filePath(QStringLiteral("stage.png"));
    if (!writeBackdrop(backdrop)) return false;

    QtDisplayProvider displays;
    AudienceWindowDeps deps;
    deps.displays = &displays;
    AudienceWindow window(std::move(deps));
    // Dressed as the operator panel dresses it: stored settings and the next singers.
    AudienceSettings settings;
    settings.backgroundImagePath = backdrop;
    settings.shadowStrength = kAudienceDefaultShadowStrength;
    settings.texts = {QStringLiteral("Jexo Karaoke"), QStringLiteral("Friday Night Sing-Along"),
                      QStringLiteral("The Lantern Room · Main Stage"), QString(),
                      QStringLiteral("Request songs at the host desk or from your phone")};
    // There is one style for each of the five texts, in the same order; the empty fourth text
    // still has a style of its own.
    settings.styles = {AudienceLineStyle{72, "#FFD166", "", ""},
                       AudienceLineStyle{40, "#FFFFFF", "", ""},
                       AudienceLineStyle{30, "#C9D6FF", "", ""},
                       AudienceLineStyle{34, "#FFFFFF", "#A0201040", "#FFD166"},
                       AudienceLineStyle{22, "#E0E0E0", "", ""}};
    settings.marqueeEnabled = true;
    settings.marqueeSingerCount = 4;
    settings.marqueeSpeed = QStringLiteral("normal");
    settings.marqueeDirection = QStringLiteral("left");
    settings.marqueePosition = QStringLiteral("bottom");
    // A rotation with a skipped singer and a singer without songs, whose songs were queued in
    // another order than the rotation's.
    jexo::core::EventModel event;
    // One song serves every queue entry; only the singers and their order matter to the marquee.
    const std::uint32_t song = event.addSong("/media/Neon Nights.mp4", "Neon Nights", "", "mp4");
    std::vector<std::uint32_t> singers;
    for (const char* singer : {"Alice", "Bob & Dana", "Chris", "Émile", "Gus", "Farah"}) {
        singers.push_back(event.addSinger(singer));
    }
    // These are indexes into `singers`: Farah, Alice, Émile, Bob & Dana, Chris, then Alice again.
    // Gus gets no songs and Alice gets two.
    for (const std::size_t singer : {5, 0, 3, 1, 2, 0})
        event.enqueueForSinger(song, singers[singer]);
    event.setSingerState(singers[2], jexo::core::SingerState::Skipped);
    // When no singer is eligible, 0 is passed in place of a singer id.
    const jexo::core::QueueEntry* next = jexo::core::findNextEligibleSinger(event);
    const QString marquee = audienceMarqueeText(settings, event, next ? next->singerId : 0);
    // The room's display, and a small window such as one beside the operator's.
    bool ok = true;
    for (const auto& [size, name] :
         {std::pair{QSize(1920, 1080), QStringLiteral("audience-waiting.png")},
          std::pair{QSize(640, 360), QStringLiteral("audience-waiting-640x360.png")}}) {
        window.resize(size);
        // Idle mode and the settings are applied again after each resize, so the layout is built
        // for that size.
        window.setIdleMode(QStringLiteral("Waiting for the next singer"), true);
        applyAudienceSettings(window, settings, marquee);
        // Let the marquee run in until its text sits in the middle of the bar.
        const double stop = (window.marqueeBar()->width() - window.marqueeText()->width()) / 2.0;
        // Ticks move the offset down until it reaches `stop`, and the 5000-tick bound ends the
        // loop if it never does.
        for (int i = 0; i < 5000 && window.marqueeOffsetX() > stop; ++i) window.onMarqueeTick();
        ok = saveWidgetPicture(window, folder, name) && ok;
    }

    const std::string cdgPath =
        QDir(scratch.path()).filePath(QStringLiteral("song.cdg")).toStdString();
    CdgDecoder decoder;
    // The file is written, loaded and decoded in that order, and any failure ends the run without
    // the lyrics picture.
    if (!lyricsPage().writeTo(cdgPath) || !decoder.load(cdgPath) || !decoder.renderUntil(60.0)) {
        std::fprintf(stderr, "Could not decode the sample lyrics\n");
        return false;
    }
    window.resize(1920, 1080);
    window.setIdleMode(QStringLiteral("Alice - Neon Nights"), false);
    window.setLyricsSurfaceVisible(true);
    // The decoded pixels are uploaded only after the lyrics surface is made visible for the song.
    window.uploadLyricsFrame(decoder.pixels());
    window.updateLayout(true, 75000, 210000);
    ok = saveWidgetPicture(window, folder, QStringLiteral("audience-lyrics.png")) && ok;
    window.closeForShutdown();
    return ok;
}

}  // namespace jexo::desktop
