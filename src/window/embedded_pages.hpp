#pragma once

#include <span>
#include <string_view>

namespace quorvin {

// One file of the front-end build, compiled into the program.
struct EmbeddedFile {
    std::string_view path;  // relative to the build's root, e.g. "assets/index-1a2b.js"
    std::string_view data;
};

std::span<const EmbeddedFile> embedded_files();
const EmbeddedFile* find_embedded_file(std::string_view path);

// True when the front-end was not built and a stand-in page was embedded instead.
bool embedded_pages_are_placeholder();

}  // namespace quorvin
