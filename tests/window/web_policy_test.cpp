#include "window/web_policy.hpp"

#include <gtest/gtest.h>

#include "window/embedded_pages.hpp"

namespace quorvin {
namespace {

TEST(WebPolicy, OnlyTheAppOriginIsTheApp) {
    const struct {
        const char* uri;
        bool app;
    } cases[] = {
        {"quorvin://app/index.html", true},
        {"quorvin://app/", true},
        {"quorvin://app", false},
        {"quorvin://app.evil.example/index.html", false},
        {"quorvin://app@evil.example/index.html", false},
        {"quorvin://apps/index.html", false},
        {"https://app/index.html", false},
        {"about:blank", false},
        {"data:text/html,<p>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

TEST(WebPolicy, FilePathsOfAppAddresses) {
    const struct {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"quorvin://app/index.html", "index.html"},
        {"quorvin://app/", "index.html"},
        {"quorvin://app/assets/index-1a.js?v=2#x", "assets/index-1a.js"},
        {"quorvin://app/update.html#top", "update.html"},
        {"quorvin://app/../etc/passwd", std::nullopt},
        {"quorvin://app/assets/../../x", std::nullopt},
        {"quorvin://app/assets//x.js", std::nullopt},
        {"quorvin://app/%2e%2e/x", std::nullopt},
        {"quorvin://app/./index.html", std::nullopt},
        {"https://example.com/index.html", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_file_path(c.uri), c.path) << c.uri;
}

TEST(WebPolicy, ExternalLinksAreHttpAndHttpsOnly) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"https://app.quorvin.example/dashboard", true},
        {"http://localhost:8080/", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"https://user@example.com/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"quorvin://app/index.html", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:80/", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {"ftp://example.com/", false},
        {" https://example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_external_link(c.uri), c.allowed) << c.uri;
}

TEST(WebPolicy, ContentTypes) {
    EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type_for("assets/app-1.JS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(mime_type_for("assets/app.css"), "text/css; charset=utf-8");
    EXPECT_EQ(mime_type_for("icon.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type_for("README"), "application/octet-stream");
}

TEST(EmbeddedPages, BothPagesAreCompiledIn) {
    for (const char* page : {"index.html", "update.html"}) {
        const EmbeddedFile* file = find_embedded_file(page);
        ASSERT_NE(file, nullptr) << page;
        EXPECT_NE(file->data.find("<html"), std::string_view::npos) << page;
    }
    EXPECT_EQ(find_embedded_file("missing.html"), nullptr);
    // Every file the pages load must be embedded too: no inline scripts, only files of the build.
    for (const auto& file : embedded_files()) {
        if (!file.path.ends_with(".html"))
            continue;
        EXPECT_EQ(file.data.find("<script>"), std::string_view::npos) << file.path;
        for (std::size_t at = file.data.find("src=\"./"); at != std::string_view::npos;
             at = file.data.find("src=\"./", at + 1)) {
            const auto start = at + 7;
            const auto ref = file.data.substr(start, file.data.find('"', start) - start);
            EXPECT_NE(find_embedded_file(ref), nullptr) << file.path << " loads " << ref;
        }
    }
}

}  // namespace
}  // namespace quorvin
