#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "activity_capture/desktop_capture.hpp"
#include "screenshot/screen_capturer.hpp"

namespace quorvin::screenshot {

// Opens the pixel adapter of one source kind; a kind it has no adapter for fails.
class ScreenCapturerFactory {
  public:
    virtual ~ScreenCapturerFactory() = default;
    virtual Result<std::unique_ptr<ScreenCapturer>> open_screen(activity::SourceKind kind) = 0;
};

// The session's screenshot sources, best first, as one capture facility: the first source that
// opens serves, one that fails is logged once and the next takes over ("capture.screenshots=...").
// A monitor listed by a source that failed since is looked up again by name in the next one.
class ScreenSourceChain final : public activity::ScreenSources, private ScreenCapturer {
  public:
    ScreenSourceChain(const activity::DesktopSession& session,
                      std::shared_ptr<ScreenCapturerFactory> factory, activity::ChoiceLog log);

    std::optional<activity::SourceKind> current() override;
    std::optional<activity::SourceKind> retry() override;
    ScreenCapturer& capturer() override { return *this; }

  private:
    // An adapter and the number of its opening, which tells adapters of one kind apart.
    struct Opened {
        std::unique_ptr<ScreenCapturer> capturer;
        std::uint64_t serial = 0;
    };

    Result<std::vector<Monitor>> list_monitors() override;
    Result<RgbaImage> capture(const Monitor& monitor) override;
    void note_current();

    std::shared_ptr<ScreenCapturerFactory> factory_;
    std::uint64_t openings_ = 0;
    activity::SourceChain<Opened> chain_;
    std::uint64_t listed_by_ = 0;  // the opening whose monitor list was handed out last
    std::once_flag chosen_;
    std::mutex current_mutex_;  // apart from the chain's, held during captures
    std::optional<activity::SourceKind> current_;
};

}  // namespace quorvin::screenshot
