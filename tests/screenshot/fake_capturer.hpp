#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot::testing {

// A solid image of the given size, opaque mid grey unless told otherwise.
inline RgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t value = 128) {
    RgbaImage image{width, height,
                    std::vector<std::uint8_t>(std::size_t(width) * height * 4, value)};
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = 255;
    return image;
}

// A capture facility with a scripted monitor list; each monitor answers the image or error set
// for its name (a 32x16 grey image by default).
class FakeCapturer final : public ScreenCapturer {
  public:
    Result<std::vector<Monitor>> monitors = std::vector<Monitor>{};
    std::map<std::string, Result<RgbaImage>> images;
    std::vector<std::string> captured;  // names, in the order they were grabbed
    std::function<void()> on_capture;   // runs before each grab

    FakeCapturer& add(std::string name, bool primary) {
        monitors->push_back({std::move(name), primary, 0, 0, 32, 16});
        return *this;
    }

    Result<std::vector<Monitor>> list_monitors() override { return monitors; }
    Result<RgbaImage> capture(const Monitor& monitor) override {
        if (on_capture)
            on_capture();
        captured.push_back(monitor.name);
        if (auto it = images.find(monitor.name); it != images.end())
            return it->second;
        return solid_image(monitor.width, monitor.height);
    }
};

}  // namespace quorvin::screenshot::testing
