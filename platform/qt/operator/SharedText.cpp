#include "platform/qt/operator/SharedText.h"

namespace jexo::desktop {

QString widenBytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace jexo::desktop
