#include "platform/qt/operator/SharedText.h"

#include <limits>
#include <string>
#include <unordered_set>

#include "core/base/FileSystem.h"

namespace jexo::desktop {

QString formatByteSize(std::uint64_t bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" bytes");
    const double value = static_cast<double>(bytes);
    if (bytes < 1048576) return QString::number(value / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    if (bytes < 1073741824) {
        return QString::number(value / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
    }
    return QString::number(value / 1073741824.0, 'f', 1) + QStringLiteral(" GiB");
}

std::uint64_t totalLibraryFileBytes(std::span<const jexo::core::Song> songs) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::unordered_set<std::string_view> seen;
    std::uint64_t total = 0;
    const auto add = [&](const std::string& path) {
        if (path.empty() || !seen.insert(path).second) return;
        const jexo::core::FileStatus status = jexo::core::followedStatus(path);
        if (status.error || status.kind != jexo::core::FileKind::Regular) return;
        total = status.size > kMax - total ? kMax : total + status.size;
    };
    for (const jexo::core::Song& song : songs) {
        add(song.path);
        add(song.cdgPath);
    }
    return total;
}

QString widenBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace jexo::desktop
