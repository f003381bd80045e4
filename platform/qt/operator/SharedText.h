#pragma once

// Text helpers shared by the operator window's panels.

#include <QString>
#include <string_view>

namespace jexo::desktop {

// Each byte becomes the UTF-16 unit of the same value (Latin-1).
QString widenBytes(std::string_view bytes);

}  // namespace jexo::desktop
