#pragma once

// The computations behind the operator window's look, free of widgets: the
// palettes of the skins and accents with the custom skin's colours, colour
// texts, the style sheet and QPalette made from a palette, the font-size
// rule for texts and the command-label modes. Pure functions.

#include <QHash>
#include <QPalette>
#include <QString>
#include <array>
#include <cstdint>

namespace jexo::desktop {

// 0xAARRGGBB.
using OperatorColor = std::uint32_t;

// The 16 colours of the operator window's look, in this order.
enum class PaletteEntry : int {
    Canvas,
    Surface,
    RaisedSurface,
    Border,
    TextPrimary,
    TextSecondary,
    Accent,
    AccentText,
    AccentSubtle,
    AccentForeground,
    Selection,
    SelectionText,
    Success,
    Warning,
    WarningSubtle,
    Danger,
};
inline constexpr int kPaletteEntries = 16;

struct OperatorPalette {
    std::array<OperatorColor, kPaletteEntries> colors{};

    OperatorColor operator[](PaletteEntry entry) const { return colors[static_cast<int>(entry)]; }
    OperatorColor& operator[](PaletteEntry entry) { return colors[static_cast<int>(entry)]; }
    bool operator==(const OperatorPalette&) const = default;
};

// The custom skin's colour roles in the order of palette entries 0 to 6:
// "canvas", "surface", "raised", "border", "textPrimary", "textSecondary",
// "accent".
inline constexpr int kCustomColorRoles = 7;
const std::array<QString, kCustomColorRoles>& customColorRoles();

// The default skin: the base colours of the dark or light theme with the
// accent's four colours; "indigo"/"Indigo" and "teal"/"Teal" pick those,
// anything else is blue.
OperatorPalette accentPalette(const QString& accent, bool dark);
// "midnight"/"Midnight" and "stage"/"Stage" give their fixed tables, which
// ignore theme and accent; anything else the default skin.
OperatorPalette skinPresetPalette(const QString& skin, const QString& accent, bool dark);
// Whether the skin has fixed colours that no theme or accent changes:
// "midnight"/"Midnight" and "stage"/"Stage".
bool skinFixesItsColors(const QString& skin);
// The palette in force: for the skin "custom"/"Custom" the default skin with
// entries 0 to 6 replaced by the custom colours that are valid, the accent
// text following the accent and the subtle accent and the selection made
// from its RGB with alpha 0x30 and 0x40; any other skin as skinPresetPalette.
OperatorPalette buildOperatorPalette(const QString& skin, const QString& accent, bool dark,
                                     const QHash<QString, QString>& customColors);
// Whether choosing another accent changes any colour of the palette in force
// under this skin, theme and custom colours: not under a skin of fixed
// colours, nor under a custom skin whose own accent colour is in force.
bool accentChangesColors(const QString& skin, bool dark,
                         const QHash<QString, QString>& customColors);
// Whether choosing the dark or the light theme changes any colour of the
// palette in force under this skin, accent and custom colours.
bool themeChangesColors(const QString& skin, const QString& accent,
                        const QHash<QString, QString>& customColors);
// Replaces `entry` by the role's colour when the map holds exactly "#" and
// six hexadecimal digits for it (opaque); otherwise leaves it.
void applyCustomColor(const QHash<QString, QString>& customColors, const QString& role,
                      OperatorColor& entry);
// "#" and the six upper-case hexadecimal digits of the RGB part.
QString colorToHexText(OperatorColor color);

// The resource name of each entry, as the generated style sheet names its
// rules: JexoCanvasBrush, JexoSurfaceBrush, ...
QString brushName(PaletteEntry entry);
// The WCAG relative luminance of the colour's RGB part, 0 (black) to 1
// (white); alpha is ignored.
double relativeLuminance(OperatorColor color);
// The WCAG contrast ratio of two colours' RGB parts, 1 to 21.
double contrastRatio(OperatorColor a, OperatorColor b);
// `top` drawn over the opaque `under`, as the screen shows it: opaque.
OperatorColor compositeOver(OperatorColor top, OperatorColor under);
// The text colour to draw on the opaque `background`: `preferred` when it
// stands out at least 4.5:1, else the better of the palette's own near
// black and white. A custom colour can make the preferred one unreadable.
OperatorColor readableTextOn(OperatorColor background, OperatorColor preferred);

// The widgets whose look the Qt palette cannot say all of.
enum class StyledPart { StartStop, ItemView, TabBar, DangerText, Toggle };
// The dynamic property that marks a label as a warning ("danger"): it is
// drawn in the danger colour.
inline constexpr const char* kTextToneProperty = "textTone";
// The style rules of `part` for `palette`, one block per brush, headed by
// the brush's name: the START/STOP button in the accent, and outlined on the
// canvas with the secondary text while it cannot be pressed; the text,
// background, alternate rows and selection of item views; the selected
// tab's text; a warning's text; a toggle button that is on, outlined in the accent on its
// subtle tint. Texts drawn on a selection or on the accent are made readable (see
// readableTextOn).
QString operatorStyleRules(const OperatorPalette& palette, StyledPart part);
// The Qt palette for `palette`; a panel (a frame that fills its own
// background) has the surface for its window colour, everything else the
// canvas.
QPalette operatorQPalette(const OperatorPalette& palette, bool panel);

// The base font size the window's texts are drawn for: a text's own size
// is its size at this base.
inline constexpr int kReferenceFontSize = 14;
// The rank of a text, set on a widget as the dynamic property "textRank"
// ("caption", "headline" or "title"; anything else is body text): its size
// at the reference base size, 12, 14, 18 and 20 pixels.
inline constexpr const char* kTextRankProperty = "textRank";
int rankPixelSize(const QString& rank);
// The pixel size a text of `originalSize` at the reference base takes under
// the base size: every text scaled by the same factor, so each keeps its
// rank, and none below 11 pixels.
double textFontSize(double originalSize, int baseSize);

// How command buttons are labelled: "text" (label only), "icon" (icon
// only) or anything else (both, the label beside the icon).
enum class CommandLabels { Text, Icon, Both };
CommandLabels commandLabels(const QString& mode);

}  // namespace jexo::desktop
