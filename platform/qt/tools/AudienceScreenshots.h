#pragma once

#include <QString>
#include <string>

namespace jexo::desktop {

// Renders the audience window to PNG files in "folder": the waiting screen with styled lines, a
// background picture and the "Up next" marquee at 1920 x 1080 (audience-waiting.png) and in a
// small window of 640 x 360 (audience-waiting-640x360.png), and at 1920 x 1080 a song's
// CD+Graphics lyrics frame, decoded from packets made here, with the progress bar
// (audience-lyrics.png). Needs a QApplication; prints each path written. False when a file
// could not be written.
bool renderAudienceScreenshots(const QString& folder);

// Writes that song's CD+Graphics lyrics file to "path"; false when it could not be written.
bool writeSampleLyrics(const std::string& path);

}  // namespace jexo::desktop
