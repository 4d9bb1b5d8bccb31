// Real packages (built AppImages) served from files, for the end-to-end self-update:
//   POST /__admin/update/files {"path": "/abs/file"}  serves that file; answers {url,
//       truncatedUrl, size, sha256} to put into a manifest (POST /__admin/update/manifest)
//   GET /downloads/files/{name}                       the whole file
//   GET /downloads/truncated-files/{name}             announces the whole size, sends half of
//       it and closes
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "route_helpers.hpp"
#include "update/sha256.hpp"

namespace quorvin::devserver {
namespace {

std::mutex mutex;
std::map<std::string, std::filesystem::path> served;  // by file name

std::optional<std::filesystem::path> served_file(const std::string& name) {
    std::lock_guard lock(mutex);
    const auto it = served.find(name);
    return it == served.end() ? std::nullopt : std::optional(it->second);
}

std::string file_digest(const std::filesystem::path& path) {
    update::Sha256 digest;
    std::ifstream in(path, std::ios::binary);
    std::string buffer(1 << 16, '\0');
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    return digest.hex_digest();
}

// Streams the file; stops (and httplib drops the connection) once `stop_at` bytes went out.
void serve_file(httplib::Response& res, const std::filesystem::path& path, std::size_t stop_at) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    res.set_content_provider(
        size, "application/octet-stream",
        [in, stop_at](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= stop_at)
                return false;
            std::string chunk(std::min<std::size_t>({length, 1 << 16, stop_at - offset}), '\0');
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            return in->gcount() > 0 &&
                   sink.write(chunk.data(), static_cast<std::size_t>(in->gcount()));
        });
}

void add(DevServer& server) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    server.admin("POST", "/update/files", [&server](const Req& req, Res& res) {
        const auto body = json_body(req, res);
        if (!body)
            return;
        const auto path = text_member(*body, "path");
        std::error_code ec;
        if (!path || !std::filesystem::is_regular_file(*path, ec)) {
            send_json(res, 400, {{"detail", "path must name a regular file"}});
            return;
        }
        const std::string name = std::filesystem::path(*path).filename().string();
        {
            std::lock_guard lock(mutex);
            served[name] = *path;
        }
        send_json(res, 200,
                  {{"url", fmt::format("{}/downloads/files/{}", server.origin(), name)},
                   {"truncatedUrl",
                    fmt::format("{}/downloads/truncated-files/{}", server.origin(), name)},
                   {"size", std::filesystem::file_size(*path)},
                   {"sha256", file_digest(*path)}});
    });
    for (const bool whole : {true, false}) {
        const std::string pattern =
            whole ? R"(/downloads/files/([^/]+))" : R"(/downloads/truncated-files/([^/]+))";
        server.download("GET", pattern, [whole](const Req& req, Res& res) {
            const auto path = served_file(req.matches[1].str());
            if (!path) {
                send_json(res, 404, {{"detail", "no such file"}});
                return;
            }
            const auto size = static_cast<std::size_t>(std::filesystem::file_size(*path));
            serve_file(res, *path, whole ? size : size / 2);
        });
    }
}

const RouteGroup group("update-files", add);

}  // namespace
}  // namespace quorvin::devserver
