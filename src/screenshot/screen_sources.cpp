#include "screenshot/screen_sources.hpp"

#include <algorithm>

namespace quorvin::screenshot {

using activity::SourceKind;

ScreenSourceChain::ScreenSourceChain(const activity::DesktopSession& session,
                                     std::shared_ptr<ScreenCapturerFactory> factory,
                                     activity::ChoiceLog log)
    : factory_(std::move(factory)),
      chain_(
          activity::CaptureNeed::screenshots,
          [&] {
              std::vector<activity::SourceCandidate<Opened>> candidates;
              for (const SourceKind kind :
                   activity::source_order(session, activity::CaptureNeed::screenshots)) {
                  candidates.push_back({kind, [this, kind]() -> Result<std::unique_ptr<Opened>> {
                                            auto capturer = factory_->open_screen(kind);
                                            if (!capturer)
                                                return std::unexpected(capturer.error());
                                            return std::make_unique<Opened>(std::move(*capturer),
                                                                            ++openings_);
                                        }});
              }
              return candidates;
          }(),
          std::move(log)) {}

std::optional<SourceKind> ScreenSourceChain::current() {
    std::call_once(chosen_, [this] { note_current(); });
    std::lock_guard lock(current_mutex_);
    return current_;
}

std::optional<SourceKind> ScreenSourceChain::retry() {
    chain_.retry_now();
    note_current();
    return current();
}

void ScreenSourceChain::note_current() {
    const auto kind = chain_.current();
    std::lock_guard lock(current_mutex_);
    current_ = kind;
}

Result<std::vector<Monitor>> ScreenSourceChain::list_monitors() {
    auto monitors = chain_.read<std::vector<Monitor>>([this](Opened& source) {
        auto listed = source.capturer->list_monitors();
        if (listed)
            listed_by_ = source.serial;
        return listed;
    });
    note_current();
    if (!monitors)
        return fail("no screen capture source is left");
    return std::move(*monitors);
}

Result<RgbaImage> ScreenSourceChain::capture(const Monitor& monitor) {
    // nullopt inside: the source in use has no monitor of that name, which is no fault of it.
    auto image = chain_.read<std::optional<RgbaImage>>(
        [&](Opened& source) -> Result<std::optional<RgbaImage>> {
            Monitor own = monitor;
            if (source.serial != listed_by_) {
                auto monitors = source.capturer->list_monitors();
                if (!monitors)
                    return std::unexpected(monitors.error());
                const auto found = std::ranges::find(*monitors, monitor.name, &Monitor::name);
                if (found == monitors->end())
                    return std::nullopt;
                own = *found;
            }
            return source.capturer->capture(own);
        });
    note_current();
    if (!image)
        return fail("no screen capture source is left");
    if (!*image)
        return fail("monitor {} is unknown to the source that took over", monitor.name);
    return std::move(**image);
}

}  // namespace quorvin::screenshot
