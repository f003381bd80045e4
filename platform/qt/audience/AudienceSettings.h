#pragma once

// The audience settings: how the operator dresses the waiting screen (five lines with their
// texts, sizes and colours, the text shadow, a background picture and the marquee), their keys,
// defaults, ranges and normal forms, and how they are read from the two stores. Most keys live
// in both the local settings and the durable strings of the settings file; the local value wins
// when present and of the right type, then the durable one, then the default. The font sizes and
// the shadow strength live in the durable strings only. Nothing here throws; reading never
// fails outward (a value that is missing, mistyped or unreadable takes its default).

#include <QString>
#include <array>
#include <cstdint>
#include <span>

#include "core/base/Records.h"
#include "core/event/EventModel.h"
#include "platform/qt/audience/AudiencePresentation.h"
#include "platform/qt/store/DurableStrings.h"

namespace jexo::desktop {

class AudienceWindow;
class LocalSettings;

// The five line keys in line order; each line's style keys append "FontSize", "TextColor",
// "BackgroundColor" or "OutlineColor".
extern const std::array<QString, kAudienceLineCount> kAudienceLineKeys;
extern const std::array<QString, kAudienceLineCount> kAudienceLineDefaults;
extern const QString kAudienceBackgroundImageKey;
extern const QString kAudienceTextShadowStrengthKey;
extern const QString kAudienceTextShadowKey;
extern const QString kAudienceMarqueeEnabledKey;
extern const QString kAudienceMarqueeTextKey;
extern const QString kAudienceMarqueeSingerCountKey;
extern const QString kAudienceMarqueeSpeedKey;
extern const QString kAudienceMarqueeDirectionKey;
extern const QString kAudienceMarqueePositionKey;

inline constexpr std::int32_t kAudienceMaxMarqueeSingers = 12;
// The singers the automatic marquee names while its count is 0.
inline constexpr std::int32_t kAudienceDefaultMarqueeSingers = 3;
// The shadow strength a plain "true" of the older switch stands for.
inline constexpr double kAudienceDefaultShadowStrength = 0.72;

QString audienceFontSizeKey(int line);
QString audienceTextColorKey(int line);
QString audienceBackgroundColorKey(int line);
QString audienceOutlineColorKey(int line);

// Trimmed of spaces, tabs, CR and LF, one leading "#" dropped: exactly 6 or 8 hexadecimal digits
// give "#" and the digits upper-cased; anything else gives empty.
QString normalizeColorText(const QString& text);
// As normalizeColorText, with "#FFFFFF" in place of empty.
QString normalizeTextColorText(const QString& text);
// A finite size clamped to 12..96; anything else the line's default.
double normalizeAudienceFontSize(int line, double size);
// Rounded half away from zero and clamped to 0..12; not finite: 0.
std::int32_t normalizeMarqueeSingerCount(double count);
// A shadow percentage clamped to 0..100; not finite: 0.
double normalizeShadowPercent(double percent);

// Every audience setting, as read.
struct AudienceSettings {
    QString backgroundImagePath;
    // As stored; the audience window clamps it to 0..1.
    double shadowStrength = 0;
    std::array<QString, kAudienceLineCount> texts;
    // Sizes clamped, colours in their normal forms.
    std::array<AudienceLineStyle, kAudienceLineCount> styles;
    bool marqueeEnabled = false;
    // The operator's own marquee text, never the automatic one.
    QString marqueeText;
    // Clamped to 0..12; 0 names the default number of singers.
    std::int32_t marqueeSingerCount = 0;
    QString marqueeSpeed;
    QString marqueeDirection;
    QString marqueePosition;
};

// Reads every setting by its rule from the local settings `local` and the durable strings
// `durable`, each read once by the caller.
AudienceSettings readAudienceSettings(const LocalSettings& local, const DurableStringMap& durable);
// The same from the stores as they are now; a store that cannot be read gives nothing.
AudienceSettings readAudienceSettings();

// "Up next: " and the singers' names in order, joined with "  •  "; empty when there are none.
QString upNextMarqueeText(std::span<const jexo::core::Singer* const> singers);

// The text the marquee shows: the operator's own; else, while the marquee is on, the singers of
// the coming turns in the order they will sing, from the singer `upNextSingerId` whose
// performance the operator sees up next (0 for none): as many as the count, or
// kAudienceDefaultMarqueeSingers while the count is 0.
QString audienceMarqueeText(const AudienceSettings& settings, const jexo::core::EventModel& model,
                            std::uint32_t upNextSingerId);

// Puts `settings` on `window`: background picture, shadow, texts, styles, and the marquee with
// `marqueeText` (shown only when the marquee is on and the text is not empty).
void applyAudienceSettings(AudienceWindow& window, const AudienceSettings& settings,
                           const QString& marqueeText);

}  // namespace jexo::desktop
