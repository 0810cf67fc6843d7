// io/message_text.h: error lines stay one line whatever a path holds. A path may hold
// any byte but NUL and '/', and a parameter line any byte at all; such bytes are shown
// escaped so that a message can be read, copied and split on its line end.
#pragma once

#include <string>
#include <string_view>

namespace tervale {

/// `text` with control characters and bytes that are not part of well-formed UTF-8
/// escaped: \n, \t, \r and \0 by name, every other such byte as \xNN (two lowercase hex
/// digits). Printable ASCII and well-formed multibyte characters pass unchanged.
std::string escapeForMessage(std::string_view text);

}  // namespace tervale
