#include "activity_capture/source_chain.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quorvin::activity {

std::string choice_line(CaptureNeed need, std::optional<SourceKind> chosen,
                        const std::vector<std::string>& passed_over) {
    std::string line = fmt::format("capture.{}={}", need_name(need),
                                   chosen ? source_name(*chosen) : std::string_view("none"));
    if (!passed_over.empty())
        line += fmt::format(" ({})", fmt::join(passed_over, "; "));
    else if (!chosen)
        line += " (no source on this session)";
    return line;
}

}  // namespace quorvin::activity
