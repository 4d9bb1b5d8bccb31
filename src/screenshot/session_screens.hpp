#pragma once

#include "activity_capture/desktop_capture.hpp"
#include "screenshot/screen_sources.hpp"

namespace quorvin::screenshot {

// The real pixel adapters of every source kind this build has.
class SessionScreenFactory final : public ScreenCapturerFactory {
  public:
    Result<std::unique_ptr<ScreenCapturer>> open_screen(activity::SourceKind kind) override;
};

// The screenshot chain of the session this process runs in, on the real adapters.
std::shared_ptr<activity::ScreenSources> open_session_screens(
    const activity::DesktopSession& session, const activity::ChoiceLog& log);

}  // namespace quorvin::screenshot
