#include "core/media/MediaScan.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/media/ArtistTitle.h"

namespace jexo::core {

namespace {

const char* const kUnreadableDuringScan = "Media folder changed or became unreadable during scan";

std::string_view withoutExtension(std::string_view path) {
    return path.substr(0, path.size() - extensionOf(path).size());
}

std::string canonicalOrAsGiven(const std::string& path, bool pathIsCanonical) {
    if (pathIsCanonical) return requireUtf8Path(path);
    std::error_code error;
    std::string canonical = canonicalPath(path, error);
    return requireUtf8Path(error ? path : canonical);
}

// The song of a media file whose path is already in its final form.
Song songFromNormalPath(std::uint32_t id, std::string normal, bool pairCdg, bool canonical,
                        CdgPartnerFinder& finder) {
    requireUtf8Path(normal);
    Song song;
    song.id = id;
    const std::string_view stem = stemOf(normal);
    ArtistTitle parsed = parseArtistTitle(stem);
    song.title = parsed.title.empty() ? std::string(stem) : std::move(parsed.title);
    song.artist = std::move(parsed.artist);
    song.format = asciiLowercase(extensionOf(normal));
    if (!song.format.empty() && song.format.front() == '.') song.format.erase(0, 1);
    if (pairCdg) song.cdgPath = finder.find(normal, canonical);
    song.path = std::move(normal);
    return song;
}

// The recursive walk of the plain scan. Subfolders are opened relative to their
// parent without following links, so a folder swapped for a link mid-walk is
// not entered. A subfolder that cannot be listed or searched, and a folder or
// media or lyrics file whose name is not UTF-8, is skipped and counted.
class PlainWalk {
  public:
    PlainWalk(const std::string& root, const MediaScanLimits& limits)
        : root_(root), limits_(limits) {}

    void walk(DirectoryReader& reader, const std::string& folder, std::uint64_t level) {
        std::error_code error;
        while (reader.next(error)) {
            std::string path = joinPath(folder, reader.name());
            if (entries_ >= limits_.entries) throwScanLimit(ScanLimitKind::Entry, path);
            ++entries_;
            const FileKind kind = reader.entryKind(error);
            if (error) throwMediaScanError("Could not inspect media entry", path, error);
            const bool media = kind == FileKind::Regular && isMediaExtension(path);
            const bool lyrics = kind == FileKind::Regular && isCdgExtension(path);
            if ((kind == FileKind::Directory || media || lyrics) && !isValidUtf8(reader.name())) {
                skipped_.add(kind == FileKind::Directory, path);
                continue;
            }
            if (kind == FileKind::Directory) {
                if (level + 1 > limits_.depth) throwScanLimit(ScanLimitKind::Depth, path);
                if (directories_ >= limits_.directories) {
                    throwScanLimit(ScanLimitKind::Directory, path);
                }
                ++directories_;
                DirectoryReader subfolder(reader, std::string(reader.name()));
                std::error_code unreadable = subfolder.openError();
                if (!unreadable) unreadable = subfolder.lookupError();
                if (isPermissionDenied(unreadable)) {
                    skipped_.add(true, path);
                } else if (unreadable) {
                    throwMediaScanError(kUnreadableDuringScan, root_, unreadable);
                } else {
                    walk(subfolder, path, level + 1);
                }
            } else if (media) {
                if (media_.size() >= limits_.songs) throwScanLimit(ScanLimitKind::Song, path);
                media_.push_back(std::move(path));
            } else if (lyrics) {
                lyricsKeys_.emplace(withoutExtension(requireUtf8Path(path)));
            }
        }
        if (error) throwMediaScanError(kUnreadableDuringScan, root_, error);
    }

    std::vector<std::string>& media() { return media_; }
    const StringSet& lyricsKeys() const { return lyricsKeys_; }
    const MediaScanSkips& skipped() const { return skipped_; }

  private:
    const std::string& root_;
    const MediaScanLimits& limits_;
    std::uint64_t entries_ = 0;
    std::uint64_t directories_ = 1;
    std::vector<std::string> media_;
    StringSet lyricsKeys_;
    MediaScanSkips skipped_;
};

}  // namespace

namespace {

// True when the extension, A-Z lowered, equals one of `lowered`.
bool hasExtension(std::string_view path, std::initializer_list<std::string_view> lowered) {
    const std::string_view extension = extensionOf(path);
    // Lowered once, then compared whole with each candidate; every candidate
    // is shorter than the room, so a longer extension matches none.
    std::array<char, 8> room{};
    if (extension.size() > room.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        room[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view lower(room.data(), extension.size());
    for (std::string_view candidate : lowered) {
        if (lower == candidate) return true;
    }
    return false;
}

}  // namespace

bool isMediaExtension(std::string_view path) {
    return hasExtension(path, {".m4v", ".mkv", ".mov", ".mp3", ".mp4", ".webm"});
}

bool isCdgExtension(std::string_view path) { return hasExtension(path, {".cdg"}); }

void MediaScanSkips::add(bool folder, const std::string& path) {
    ++(folder ? folders : files);
    if (first.empty() || path < first) first = path;
}

void MediaScanSkips::merge(const MediaScanSkips& other) {
    folders += other.folders;
    files += other.files;
    if (!other.first.empty() && (first.empty() || other.first < first)) first = other.first;
}

bool isPermissionDenied(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

void throwMediaScanError(const std::string& message, const std::string& path,
                         std::error_code code) {
    if (!code) code = std::make_error_code(std::errc::io_error);
    throw FileSystemError(message, path, code);
}

void throwScanLimit(ScanLimitKind kind, const std::string& path) {
    const char* message = "Media folder exceeded a safe traversal limit";
    switch (kind) {
        case ScanLimitKind::Depth:
            message = "Media folder nesting exceeded the safe depth limit";
            break;
        case ScanLimitKind::Entry:
            message = "Media folder exceeded the safe entry limit";
            break;
        case ScanLimitKind::Directory:
            message = "Media folder exceeded the safe directory limit";
            break;
        case ScanLimitKind::Song:
            message = "Media folder exceeded the safe song limit";
            break;
    }
    throw FileSystemError(message, path, std::make_error_code(std::errc::value_too_large));
}

std::vector<Song> scanMediaFolder(const std::string& folder) {
    return scanMediaFolderWithSkips(folder).songs;
}

std::string resolveMediaRoot(const std::string& folder) {
    std::error_code error;
    std::string root = canonicalPath(folder, error);
    if (error) throwMediaScanError("Could not resolve media folder", folder, error);
    const FileStatus status = followedStatus(root);
    if (status.error || status.kind != FileKind::Directory) {
        throwMediaScanError(
            "Media folder is not a directory", root,
            status.error ? status.error : std::make_error_code(std::errc::not_a_directory));
    }
    return root;
}

MediaFolderScan scanMediaFolderWithSkips(const std::string& folder, const MediaScanLimits& limits,
                                         const std::function<void()>& afterWalk) {
    const std::string root = resolveMediaRoot(folder);
    DirectoryReader reader(root);
    const std::error_code unreadable =
        reader.openError() ? reader.openError() : reader.lookupError();
    if (unreadable) throwMediaScanError("Could not open media folder", root, unreadable);

    PlainWalk walk(root, limits);
    walk.walk(reader, root, 0);
    std::vector<std::string>& media = walk.media();
    std::sort(media.begin(), media.end(),
              [](const std::string& a, const std::string& b) { return pathLess(a, b); });
    if (afterWalk) afterWalk();

    MediaFolderScan scan;
    scan.skipped = walk.skipped();
    std::vector<Song>& songs = scan.songs;
    songs.reserve(media.size());
    CdgPartnerFinder finder;
    for (std::size_t i = 0; i < media.size(); ++i) {
        const std::string& path = media[i];
        const FileStatus file = ownStatus(path);
        if (file.error || file.kind != FileKind::Regular) {
            throwMediaScanError("Media file changed or became unreadable during scan", path,
                                file.error);
        }
        const bool pairCdg = walk.lyricsKeys().contains(withoutExtension(requireUtf8Path(path)));
        // Walked from the canonical root through real folders only, the path is
        // its own weakly canonical form.
        songs.push_back(
            songFromNormalPath(static_cast<std::uint32_t>(i + 1), path, pairCdg, true, finder));
    }
    return scan;
}

const std::vector<std::string>& CdgPartnerFinder::lyricsFilesIn(const std::string& folder) {
    // Map nodes never move, so the returned listing stays valid after unlocking.
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = folders_.find(folder);
    if (found != folders_.end()) return found->second;

    std::vector<std::string> files;
    DirectoryReader reader(folder);
    std::error_code error;
    while (!reader.openError() && reader.next(error)) {
        if (!isCdgExtension(reader.name())) continue;
        std::error_code kindError;
        if (reader.entryKind(kindError) == FileKind::Regular && !kindError) {
            files.push_back(joinPath(folder, reader.name()));
        }
    }
    if (reader.openError() || error) files.clear();
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return pathLess(a, b); });
    return folders_.emplace(folder, std::move(files)).first->second;
}

std::string CdgPartnerFinder::find(const std::string& mediaPath, bool mediaPathIsCanonical) {
    for (std::string_view extension : {".cdg", ".CDG"}) {
        const std::string candidate = replaceExtension(mediaPath, extension);
        const FileStatus status = ownStatus(candidate);
        if (!status.error && status.kind == FileKind::Regular)
            return canonicalOrAsGiven(candidate, mediaPathIsCanonical);
    }
    const std::string_view stem = stemOf(mediaPath);
    for (const std::string& file : lyricsFilesIn(std::string(parentPathOf(mediaPath)))) {
        if (stemOf(file) == stem) return canonicalOrAsGiven(file, mediaPathIsCanonical);
    }
    return {};
}

std::string findCdgPartner(const std::string& mediaPath) {
    CdgPartnerFinder finder;
    return finder.find(mediaPath);
}

Song makeSongFromMediaFile(std::uint32_t id, const std::string& path, bool pairCdg) {
    CdgPartnerFinder finder;
    return makeSongFromMediaFile(id, path, pairCdg, finder);
}

Song makeSongFromMediaFile(std::uint32_t id, const std::string& path, bool pairCdg,
                           CdgPartnerFinder& finder) {
    std::error_code error;
    std::string normal = weaklyCanonicalPath(path, error);
    if (error) return songFromNormalPath(id, path, pairCdg, false, finder);
    return songFromNormalPath(id, std::move(normal), pairCdg, true, finder);
}

Song makeSongFromNormalPath(std::uint32_t id, std::string path, bool pairCdg,
                            CdgPartnerFinder& finder) {
    return songFromNormalPath(id, std::move(path), pairCdg, true, finder);
}

}  // namespace jexo::core
