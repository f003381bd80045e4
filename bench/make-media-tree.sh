#!/usr/bin/env bash
# Make a synthetic media tree of empty files for the scan and index benchmarks:
#   bench/make-media-tree.sh ROOT [PAIRS] [VIDEOS] [ARTISTS]
# PAIRS songs as "<stem>.mp3" + "<stem>.cdg" and VIDEOS ".mp4"/".mkv"/".webm"
# files under "<letter>/<artist>/" folders, a few ".txt" files beside them.
# Shaped like a real collection: file names of about 40 to 60 bytes such as
# "SC8125-07 - Artist - Title (Live).mp3", "Artist - Title.mp3" or
# "Title - Artist.mp4"; ARTISTS artists whose popularity is skewed (a handful
# own thousands of songs, most a few dozen); titles of one to five words, some
# with a suffix; a few percent of names in upper or lower case and some
# non-ASCII letters. Drawn with a fixed seed, so the same arguments always
# give the same tree. ROOT is replaced.
set -euo pipefail

root="$1"
pairs="${2:-100000}"
videos="${3:-10000}"
artists="${4:-3000}"
if [ "$artists" -lt 1 ] || [ "$artists" -gt 3744 ]; then
    echo "ARTISTS must be 1 to 3744 (the distinct names the word lists make)" >&2
    exit 2
fi

rm -rf "$root"
mkdir -p "$root"
cd "$root"

LC_ALL=C awk -v pairs="$pairs" -v videos="$videos" -v artists="$artists" \
    -v folders="$root.folders" -v files="$root.files" '
function pick(list, n) { return list[int(rand() * n) + 1] }
# Words early in a list are drawn about twice as often as late ones.
function pickSkewed(list, n,    a, b) {
    a = int(rand() * n); b = int(rand() * n)
    return list[(a < b ? a : b) + 1]
}
function recase(text,    roll) {
    roll = rand()
    if (roll < 0.03) return toupper(text)
    if (roll > 0.97) return tolower(text)
    return text
}
BEGIN {
    srand(20240601)
    nf = split("John Mary Elton Whitney Frank Aretha Billy Tina Stevie Cyndi Bruce Dolly " \
               "Marvin Celine Paul Adele Bonnie Neil Kenny Shania George Gloria Lionel Kylie " \
               "Rod Cher Luther Janet Ray Patsy José Bjork Amy Robbie Taylor Ed Bruno Lady " \
               "Dua Beyonce Chris Sam Olivia Harry Katy Miley Shakin Zoë", first, " ")
    nl = split("Smith Jones Taylor Brown Williams Wilson Johnson Davies Robinson Wright " \
               "Thompson Evans Walker White Roberts Green Hall Wood Jackson Clarke Martin " \
               "Cooper Hill Ward Morris Moore King Lee Müller Garcia Núñez Sorensen Houston " \
               "Franklin Parton Mars Swift Sheeran Lipa Styles Perry Stevens", last, " ")
    nb = split("Killers Cure Eagles Strokes Beatles Doors Police Smiths Kinks Hollies " \
               "Monkees Ramones Animals Clash Pogues Shadows Tigers Rebels Angels Wolves " \
               "Comets Rockets Drifters Ravens", band, " ")
    na = split("Black Blue Electric Silver Wild Crazy Golden Midnight Red Velvet Atomic Royal",
               adjective, " ")
    nt = split("Love You Me Heart Night Baby Dance Time Dream Fire Rain Summer Girl Boy " \
               "Tonight Forever Crazy Home Sweet Blue Road Light World Star Stay Hold Feel " \
               "Again Island River Dancing Queen Heaven Wild Young Free Angel Magic Moon " \
               "Shine Gold Midnight Memory Paradise Thunder Wonderful Yesterday Together " \
               "Someone Believe Lonely Rock Roll Hotel California Back Down Never Always " \
               "Little Big Last First Kiss Lady Man Woman Goodbye Hello Fool Money Train " \
               "City Radio Ocean Shadow Story Life Wanna Tears Smile Sunshine Waiting " \
               "Running Corazón Señorita Café Über Naïve Mañana", titleWord, " ")
    nj = split("of in the my your and on to a", join, " ")
    ns = split("(Live)|(Acoustic)|(Radio Edit)|(Remix)|(Duet)|(Karaoke Version)|[HD]",
               suffix, "|")
    nd = split("SC SF DK MRH ZZK PHM CB SGB SBI THM KV EZH", disc, " ")
    split(".mp4 .mkv .webm", kinds, " ")

    # Distinct artists, each with its folder.
    while (count < artists) {
        roll = int(rand() * 6)
        if (roll == 0) name = "The " pick(adjective, na) " " pick(band, nb)
        else if (roll == 1) name = pick(first, nf) " & The " pick(band, nb)
        else if (roll == 2) name = pick(adjective, na) " " pick(band, nb)
        else name = pick(first, nf) " " pick(last, nl)
        if (name in known) continue
        known[name] = 1
        artist[++count] = name
        folder[count] = substr(name, 1, 1) "/" name
        print folder[count] > folders
    }
    # Zipf-like popularity: artist k is drawn with weight 1 / (k + 9).
    for (k = 1; k <= artists; k++) { total += 1 / (k + 9); cumulative[k] = total }

    for (i = 0; i < pairs + videos; i++) {
        at = rand() * total
        low = 1; high = artists
        while (low < high) {
            mid = int((low + high) / 2)
            if (cumulative[mid] < at) low = mid + 1; else high = mid
        }
        a = artist[low]
        words = 1 + int(rand() * 3) + int(rand() * 3)
        title = pickSkewed(titleWord, nt)
        for (w = 1; w < words; w++)
            title = title " " (rand() < 1 / 3 ? pick(join, nj) : pickSkewed(titleWord, nt))
        if (rand() < 1 / 20000) title = title " Xylophone"
        if (rand() < 1 / 8) title = title " " pick(suffix, ns)
        shape = rand()
        if (i < pairs && shape < 0.875)
            stem = sprintf("%s%d-%d%d - %s - %s", pick(disc, nd), 1000 + int(rand() * 9000),
                           int(rand() * 2), int(rand() * 10), a, title)
        else if (i < pairs) stem = a " - " title
        else stem = title " - " a
        path = folder[low] "/" recase(stem)
        if (i < pairs) {
            if ((path ".mp3") in seen) { i--; continue }
            seen[path ".mp3"] = 1
            print path ".mp3" > files
            print path ".cdg" > files
        } else {
            if ((path kinds[i % 3 + 1]) in seen) { i--; continue }
            seen[path kinds[i % 3 + 1]] = 1
            print path kinds[i % 3 + 1] > files
        }
        if (i % 500 == 0) print folder[low] "/notes" i ".txt" > files
    }
}'
xargs -d '\n' mkdir -p < "$root.folders"
xargs -d '\n' touch < "$root.files"
rm -f "$root.folders" "$root.files"
