#include "sync/screenshot_drain.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "sync/base64.hpp"
#include "sync_fixtures.hpp"

namespace quorvin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(Base64, StandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\xfd\x00\x3e\x3f", 6), "//79AD4/"},
    };
    for (const auto& [bytes, encoded] : cases)
        EXPECT_EQ(base64_encode(bytes), encoded) << encoded;
}

class ScreenshotDrain : public ::testing::Test {
  protected:
    UploadDrainResult drain() {
        return drain_screenshots(sync_context(), memory.buffer, clients.source());
    }
    fs::path file_of(const std::string& id) {
        return memory.buffer.lock()->capture_dir() / (id + ".jpg");
    }

    MemoryBuffer memory;
    FakeClients clients;
};

TEST_F(ScreenshotDrain, UploadsTheFileInlineThenRemovesRowAndFile) {
    NewScreenshot row;
    row.captured_timezone = "Europe/Paris";
    row.monitor_index = 1;
    row.monitor_name = "HDMI-1";
    row.blurred = true;
    const auto id = memory.rows.screenshot(std::string("\xff\xd8\x00\x01jpeg", 8), row);
    clients.http->answer(201, R"({"id": "x"})");

    const auto result = drain();

    EXPECT_EQ(result.uploaded, 1u);
    EXPECT_EQ(result.pending, 0u);
    EXPECT_FALSE(memory.rows.exists("pending_screenshots", id));
    EXPECT_FALSE(fs::exists(file_of(id)));
    const auto requests = clients.http->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "http://sync.test/api/screenshots/upload");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer agent-token");
    EXPECT_EQ(request_json(requests[0]), Json::parse(R"({
        "idempotencyKey": ")" + id + R"(", "capturedAt": "2026-03-01T08:00:00+00:00",
        "capturedTimezone": "Europe/Paris", "monitorIndex": 1, "widthPx": 1920,
        "heightPx": 1080, "fileFormat": "jpeg", "blurred": true,
        "metadata": {"monitorName": "HDMI-1"}, "timeEntryId": null,
        "dataBase64": "/9gAAWpwZWc="})"));
}

TEST_F(ScreenshotDrain, AnswerDecidesTheFateOfRowAndFile) {
    enum class Fate { uploaded, dropped, kept_uncounted, kept_counted };
    struct Case {
        int status;  // or no_connection, no_answer_in_time
        Fate fate;
        std::string text;
        DrainFailure failure;
    };
    const std::string body = std::string(150, 'x') + std::string(100, 'y');
    const std::string excerpt = std::string(150, 'x') + std::string(50, 'y');
    const Case cases[] = {
        {200, Fate::uploaded, "", DrainFailure::none},
        {409, Fate::uploaded, "", DrainFailure::none},
        {413, Fate::dropped, "HTTP 413: " + excerpt, DrainFailure::none},
        {422, Fate::dropped, "HTTP 422: " + excerpt, DrainFailure::none},
        {400, Fate::dropped, "HTTP 400: " + excerpt, DrainFailure::none},
        {401, Fate::kept_uncounted, "HTTP 401 (will retry)", DrainFailure::refused_by_status},
        {429, Fate::kept_uncounted, "HTTP 429 (will retry)", DrainFailure::refused_by_status},
        {408, Fate::kept_counted, "HTTP 408 (will retry)", DrainFailure::refused_by_status},
        {503, Fate::kept_counted, "HTTP 503 (will retry)", DrainFailure::refused_by_status},
        {no_connection, Fate::kept_uncounted,
         "network: connection failed on POST /screenshots/upload", DrainFailure::connection_failed},
        {no_answer_in_time, Fate::kept_uncounted, "network: timeout on POST /screenshots/upload",
         DrainFailure::timed_out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        MemoryBuffer fresh;
        FakeClients http;
        const auto first = fresh.rows.screenshot();
        const auto second = fresh.rows.screenshot();
        script(*http.http, c.status, body);
        http.http->answer(201);

        const auto result = drain_screenshots(sync_context(), fresh.buffer, http.source());

        ASSERT_FALSE(result.failed());
        EXPECT_EQ(result.failure, c.failure);
        const bool goes_on = c.fate == Fate::uploaded || c.fate == Fate::dropped;
        EXPECT_EQ(http.http->request_count(), goes_on ? 2u : 1u);
        EXPECT_EQ(result.uploaded, (c.fate == Fate::uploaded ? 1u : 0u) + (goes_on ? 1u : 0u));
        EXPECT_EQ(result.failed_attempts, c.fate == Fate::uploaded ? 0u : 1u);
        const auto path = fresh.buffer.lock()->capture_dir() / (first + ".jpg");
        EXPECT_EQ(fs::exists(path), !goes_on);
        EXPECT_EQ(fresh.rows.exists("pending_screenshots", first), !goes_on);
        if (!goes_on) {
            EXPECT_EQ(fresh.rows.column("pending_screenshots", first, "last_error"), c.text);
            EXPECT_EQ(fresh.rows.column("pending_screenshots", first, "attempt_count"),
                      c.fate == Fate::kept_counted ? "1" : "0");
            EXPECT_TRUE(fresh.rows.exists("pending_screenshots", second));
            EXPECT_EQ(result.pending, 2u);
        } else {
            EXPECT_EQ(result.pending, 0u);
        }
    }
}

TEST_F(ScreenshotDrain, DroppedScreenshotKeepsItsRefusalAsLastErrorUntilDeleted) {
    // The refusal is recorded before the row goes: an attempt counted with the excerpt.
    const auto id = memory.rows.screenshot();
    memory.rows.exec(
        "CREATE TABLE seen (error TEXT); CREATE TRIGGER keep BEFORE DELETE ON "
        "pending_screenshots BEGIN INSERT INTO seen VALUES (old.last_error || '|' || "
        "old.attempt_count); END;");
    clients.http->answer(413, "Payload Too Large");
    drain();
    EXPECT_FALSE(memory.rows.exists("pending_screenshots", id));
    EXPECT_EQ(query_text(memory.buffer.lock()->database(), "SELECT error FROM seen"),
              "HTTP 413: Payload Too Large|1");
}

TEST_F(ScreenshotDrain, MissingFileFailsEightTimesThenTheRowGoes) {
    const auto lost = memory.rows.screenshot(std::nullopt);
    const auto path = file_of(lost);
    for (int attempt = 1; attempt <= 7; ++attempt) {
        clients.http->answer(201);
        const auto result = drain();
        EXPECT_EQ(result.failed_attempts, 1u);
        EXPECT_EQ(result.failure, DrainFailure::none);
        EXPECT_EQ(memory.rows.column("pending_screenshots", lost, "attempt_count"),
                  std::to_string(attempt));
        EXPECT_EQ(memory.rows.column("pending_screenshots", lost, "last_error"),
                  "reading screenshot bytes from " + path.string());
    }
    drain();
    EXPECT_FALSE(memory.rows.exists("pending_screenshots", lost));
    EXPECT_EQ(clients.http->request_count(), 0u);
}

TEST_F(ScreenshotDrain, MissingFileDoesNotHoldUpTheNextScreenshot) {
    memory.rows.screenshot(std::nullopt);
    const auto next = memory.rows.screenshot();
    clients.http->answer(201);
    const auto result = drain();
    EXPECT_EQ(result.uploaded, 1u);
    EXPECT_EQ(result.failed_attempts, 1u);
    EXPECT_FALSE(memory.rows.exists("pending_screenshots", next));
}

TEST_F(ScreenshotDrain, EighthCountedServerFailureGivesTheRowUp) {
    const auto id = memory.rows.screenshot();
    memory.rows.set_attempts("pending_screenshots", id, 6);
    clients.http->answer(500).answer(500);
    drain();
    EXPECT_TRUE(fs::exists(file_of(id)));
    EXPECT_EQ(memory.rows.column("pending_screenshots", id, "attempt_count"), "7");
    const auto result = drain();
    EXPECT_EQ(result.failure, DrainFailure::refused_by_status);
    EXPECT_FALSE(memory.rows.exists("pending_screenshots", id));
    EXPECT_FALSE(fs::exists(file_of(id)));
}

TEST_F(ScreenshotDrain, UncountedFailuresNeverGiveUp) {
    const auto id = memory.rows.screenshot();
    memory.rows.set_attempts("pending_screenshots", id, 7);
    clients.http->answer(401).answer(429).no_answer("down");
    for (int i = 0; i < 3; ++i)
        drain();
    EXPECT_TRUE(memory.rows.exists("pending_screenshots", id));
    EXPECT_EQ(memory.rows.column("pending_screenshots", id, "attempt_count"), "7");
}

TEST_F(ScreenshotDrain, BrokenBufferFailsTheDrain) {
    memory.rows.exec("DROP TABLE pending_screenshots");
    const auto result = drain();
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(result.error->message(), "reading pending screenshots");
}

}  // namespace
}  // namespace quorvin
