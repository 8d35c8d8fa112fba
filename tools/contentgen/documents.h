#pragma once
// The terms of service and the privacy policy the terms screen opens, served by the content
// server at "protocol/tos.txt" and "protocol/privacy.txt" (the shipped settings' "termsUrl" and
// "privacyUrl" point there). A studio replaces them with its own before it publishes the game.
#include "contentgen/promo.h"

namespace contentgen {

// Under the server tree: "protocol/tos.txt" and "protocol/privacy.txt", UTF-8 text.
std::vector<NamedFile> DocumentFiles();

}  // namespace contentgen
