// The self-update files, outside the API prefix:
//   GET /downloads/desktop-linux-latest.json   the manifest given to the admin call, otherwise
//       the "valid" variant below with the default version and size
//   GET /downloads/manifests/{variant}.json    ?version=0.1.13&size=1048576, one manifest per
//       case: valid, wrong_digest, wrong_size (announces one byte more), truncated (its package
//       breaks off half-way), http_other_host (plain http on a host that is not loopback)
//   GET /downloads/packages/{n}                a package of n bytes, streamed: a shell script that
//       appends "$0 $#" to $QUORVIN_STANDIN_MARKER (when set) and exits, padded with filler, so
//       it can stand in for an AppImage
//   GET /downloads/truncated/{n}               announces n bytes, sends half of them and closes
//   POST /__admin/update/manifest              the JSON body becomes the latest manifest, as is
//   DELETE /__admin/update/manifest            back to the default
#include <algorithm>
#include <map>
#include <mutex>

#include "route_helpers.hpp"
#include "update/sha256.hpp"

namespace quorvin::devserver {
namespace {

constexpr std::string_view default_version = "0.1.13";
constexpr std::uint64_t default_size = 1 << 20;
constexpr std::string_view script =
    "#!/bin/sh\n"
    "[ -n \"$QUORVIN_STANDIN_MARKER\" ] && echo \"$0 $#\" >> \"$QUORVIN_STANDIN_MARKER\"\n"
    "exit 0\n";

struct UpdateFiles {
    std::mutex mutex;
    std::optional<Json> latest;
    std::map<std::uint64_t, std::string> digests;
};

UpdateFiles& files() {
    static UpdateFiles instance;
    return instance;
}

void fill_package(std::uint64_t offset, char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i;
        out[i] = at < script.size() ? script[at]
                                    : static_cast<char>((at * 2654435761u >> 11) ^ (at >> 8));
    }
}

// Computed once per size, by streaming, so that a 200 MB package is never held.
std::string package_digest(std::uint64_t size) {
    auto& state = files();
    std::lock_guard lock(state.mutex);
    if (const auto it = state.digests.find(size); it != state.digests.end())
        return it->second;
    update::Sha256 digest;
    std::string buffer(1 << 16, '\0');
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        fill_package(at, buffer.data(), n);
        digest.update(std::string_view(buffer.data(), n));
    }
    return state.digests[size] = digest.hex_digest();
}

void serve_package(httplib::Response& res, std::uint64_t size, std::uint64_t stop_at) {
    res.set_content_provider(
        size, "application/octet-stream",
        [stop_at](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= stop_at)
                return false;  // httplib drops the connection
            std::string chunk(std::min<std::size_t>({length, 1 << 16, stop_at - offset}), '\0');
            fill_package(offset, chunk.data(), chunk.size());
            return sink.write(chunk.data(), chunk.size());
        });
}

std::optional<Json> manifest(DevServer& server, std::string_view variant, std::string version,
                             std::uint64_t size) {
    Json body = {{"version", std::move(version)},
                 {"downloadUrl", fmt::format("{}/downloads/packages/{}", server.origin(), size)},
                 {"sha256", package_digest(size)},
                 {"size", size},
                 {"releaseNotes", "Bug fixes and improvements."},
                 {"releaseNotesByLanguage",
                  {{"fr", "Corrections et améliorations."}, {"en", "Bug fixes and improvements."}}},
                 {"publishedAt", now_rfc3339()}};
    if (variant == "wrong_digest") {
        body["sha256"] = package_digest(size + 1);
    } else if (variant == "wrong_size") {
        body["size"] = size + 1;
    } else if (variant == "truncated") {
        body["downloadUrl"] = fmt::format("{}/downloads/truncated/{}", server.origin(), size);
    } else if (variant == "http_other_host") {
        body["downloadUrl"] = fmt::format("http://updates.example.com/packages/{}", size);
    } else if (variant != "valid") {
        return std::nullopt;
    }
    return body;
}

std::uint64_t size_param(const httplib::Request& req) {
    try {
        return req.has_param("size") ? std::stoull(req.get_param_value("size")) : default_size;
    } catch (const std::exception&) {
        return default_size;
    }
}

void add(DevServer& server) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    server.download("GET", "/downloads/desktop-linux-latest.json", [&server](const Req&, Res& res) {
        std::optional<Json> latest;
        {
            std::lock_guard lock(files().mutex);
            latest = files().latest;
        }
        send_json(res, 200,
                  latest ? *latest
                         : *manifest(server, "valid", std::string(default_version), default_size));
    });
    server.download(
        "GET", R"(/downloads/manifests/([a-z_]+)\.json)", [&server](const Req& req, Res& res) {
            const std::string version = req.has_param("version") ? req.get_param_value("version")
                                                                 : std::string(default_version);
            const auto body = manifest(server, req.matches[1].str(), version, size_param(req));
            if (!body) {
                send_json(res, 404, {{"detail", "no such manifest variant"}});
                return;
            }
            send_json(res, 200, *body);
        });
    server.download("GET", R"(/downloads/packages/(\d{1,12}))", [](const Req& req, Res& res) {
        const auto size = std::stoull(req.matches[1].str());
        serve_package(res, size, size);
    });
    server.download("GET", R"(/downloads/truncated/(\d{1,12}))", [](const Req& req, Res& res) {
        const auto size = std::stoull(req.matches[1].str());
        serve_package(res, size, size / 2);
    });
    server.admin("POST", "/update/manifest", [](const Req& req, Res& res) {
        const auto body = json_body(req, res);
        if (!body)
            return;
        std::lock_guard lock(files().mutex);
        files().latest = *body;
        send_json(res, 200, {{"ok", true}});
    });
    server.admin("DELETE", "/update/manifest", [](const Req&, Res& res) {
        std::lock_guard lock(files().mutex);
        files().latest.reset();
        send_json(res, 200, {{"ok", true}});
    });
}

const RouteGroup group("update", add);

}  // namespace
}  // namespace quorvin::devserver
