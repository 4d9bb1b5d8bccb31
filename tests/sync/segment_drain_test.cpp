#include "sync/segment_drain.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/text.hpp"
#include "sync_fixtures.hpp"

namespace quorvin {
namespace {

using namespace testing;

NewSegment booked(std::optional<std::string> project, std::optional<std::string> app = "firefox",
                  std::optional<std::string> title = "Docs") {
    NewSegment row;
    row.project_id = std::move(project);
    row.app_name = std::move(app);
    row.window_title = std::move(title);
    return row;
}

class SegmentDrain : public ::testing::Test {
  protected:
    SegmentDrainResult drain() { return drain_segments(context, memory.buffer, clients.source()); }

    MemoryBuffer memory;
    FakeClients clients;
    SyncContext context = sync_context();
};

TEST_F(SegmentDrain, EmptyQueueSendsNothing) {
    const auto result = drain();
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.pending, 0u);
    EXPECT_EQ(clients.http->request_count(), 0u);
    EXPECT_EQ(*clients.asked, 0);
}

TEST_F(SegmentDrain, SendsOneEntryPerSegmentWithTheSyncHeaders) {
    NewSegment row = booked("  p-1 ", "firefox", "Docs");
    row.started_at = t0;
    row.ended_at = t0 + 95;
    row.duration_seconds = 95;
    row.task_id = "t-9";
    row.billable = true;
    const auto id = memory.rows.segment(row);
    clients.http->answer(201, R"({"id": "e-1"})");

    const auto result = drain();

    ASSERT_FALSE(result.failed());
    EXPECT_EQ(result.uploaded, 1u);
    EXPECT_EQ(result.pending, 0u);
    EXPECT_FALSE(memory.rows.exists("pending_segments", id));
    const auto requests = clients.http->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://sync.test/api/time-entries");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(15000));
    EXPECT_EQ(request.header("Authorization"), "Bearer agent-token");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request_json(request), Json::parse(R"({
        "description": "firefox — Docs", "projectId": "p-1", "taskId": "t-9",
        "startTime": "2026-03-01T08:00:00+00:00", "endTime": "2026-03-01T08:01:35+00:00",
        "billable": true, "source": "auto_agent", "sourceRef": ")" +
                                                 id + R"("})"));
    EXPECT_EQ(text::length(time_entry_source), 10u);
}

TEST(SegmentBody, DescriptionFromTheSegmentOrItsWindow) {
    struct Case {
        std::optional<std::string> description, app, title;
        std::string expected;
    };
    const Case cases[] = {
        {"  Écriture du rapport\t", "firefox", "Docs", "Écriture du rapport"},
        {" \u00a0 ", "firefox", "Docs", "firefox — Docs"},
        {std::nullopt, "firefox", "", "firefox"},
        {std::nullopt, "firefox", std::nullopt, "firefox"},
        {std::nullopt, std::nullopt, "Docs", "Docs"},
        {std::nullopt, std::nullopt, std::nullopt, "Unknown"},
        // A password manager's title can show what it guards: its name alone goes out.
        {std::nullopt, "KeePassXC", "bank.kdbx - KeePassXC", "KeePassXC"},
        {std::nullopt, "Bitwarden", "Vault: my-bank-login", "Bitwarden"},
        {std::nullopt, "1Password", "", "1Password"},
        {std::nullopt, "Gestionnaire Trousseau", "mots de passe", "Gestionnaire Trousseau"},
        {"Rotating secrets", "KeePassXC", "bank.kdbx", "Rotating secrets"},  // typed: kept
    };
    for (const auto& c : cases) {
        PendingSegment segment;
        segment.description = c.description;
        segment.app_name = c.app;
        segment.window_title = c.title;
        EXPECT_EQ(segment_description(segment), c.expected) << c.expected;
    }
}

TEST(SegmentBody, ProjectFromTheSegmentElseTheDefault) {
    struct Case {
        std::optional<std::string> own, fallback;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" p-own ", "p-default", "p-own"},        {"  ", " p-default\n", "p-default"},
        {std::nullopt, "p-default", "p-default"}, {std::nullopt, " ", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PendingSegment segment;
        segment.project_id = c.own;
        const auto body = time_entry_body(segment, c.fallback);
        ASSERT_EQ(body.has_value(), c.expected.has_value()) << c.own.value_or("none");
        if (body) {
            EXPECT_EQ((*body)["projectId"], *c.expected);
            EXPECT_TRUE((*body)["taskId"].is_null());
        }
    }
}

TEST_F(SegmentDrain, SegmentWithoutAnyProjectIsDroppedWithoutARequest) {
    const auto orphan = memory.rows.segment(booked(std::nullopt));
    const auto kept = memory.rows.segment(booked("p-1"));
    clients.http->answer(201);

    ::testing::internal::CaptureStderr();
    const auto result = drain();
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result.dropped, 1u);
    EXPECT_EQ(result.uploaded, 1u);
    EXPECT_FALSE(memory.rows.exists("pending_segments", orphan));
    EXPECT_FALSE(memory.rows.exists("pending_segments", kept));
    ASSERT_EQ(clients.http->request_count(), 1u);
    EXPECT_EQ(request_json(clients.http->requests()[0])["sourceRef"], kept);
    EXPECT_NE(printed.find("[sync] segment " + orphan +
                           " dropped: no project (P211); select a project before tracking\n"),
              std::string::npos)
        << printed;
}

TEST_F(SegmentDrain, DefaultProjectOfTheSettingsBooksSegmentsWithoutOne) {
    context.default_project_id = " p-default ";
    memory.rows.segment(booked(std::nullopt));
    clients.http->answer(201);
    EXPECT_EQ(drain().uploaded, 1u);
    EXPECT_EQ(request_json(clients.http->requests()[0])["projectId"], "p-default");
}

// Every answer the server may give to the first of two segments, and what becomes of it.
TEST_F(SegmentDrain, AnswerDecidesDeleteBlockOrRetry) {
    enum class Fate { uploaded, blocked, retried };
    struct Case {
        int status;  // or no_connection, no_answer_in_time
        std::string body;
        Fate fate;
        std::string text;  // blocked reason or last error
        DrainFailure failure = DrainFailure::none;
    };
    const std::string archived = "projet archivé — restaurez-le ou choisissez un projet actif";
    const std::string week = "semaine déjà soumise ou approuvée — rouvrez la période";
    const Case cases[] = {
        {200, "{}", Fate::uploaded, ""},
        {201, "not json at all", Fate::uploaded, ""},
        {409, R"({"detail": "A time entry with this SOURCEREF Already Exists"})", Fate::uploaded,
         ""},
        {409, R"({"detail": "Project is ARCHIVED"})", Fate::blocked, archived},
        {409, R"({"detail": "La SEMAINE est soumise"})", Fate::blocked, week},
        {409, R"({"detail": "timesheet approved"})", Fate::blocked, week},
        {409, R"({"detail": "week was submitted"})", Fate::blocked, week},
        {409, R"({"detail": "sourceRef conflict"})", Fate::blocked, "refus du serveur (HTTP 409)"},
        {409, "<html>Conflict</html>", Fate::blocked, "refus du serveur (HTTP 409)"},
        {404, "", Fate::blocked, "projet ou tâche introuvable"},
        {400, "", Fate::blocked, "refus du serveur (HTTP 400)"},
        {403, "", Fate::blocked, "refus du serveur (HTTP 403)"},
        {413, "", Fate::blocked, "refus du serveur (HTTP 413)"},
        {422, "", Fate::blocked, "refus du serveur (HTTP 422)"},
        {401, "", Fate::retried, "HTTP 401 on POST /time-entries", DrainFailure::refused_by_status},
        {408, "", Fate::retried, "HTTP 408 on POST /time-entries", DrainFailure::refused_by_status},
        {429, "", Fate::retried, "HTTP 429 on POST /time-entries", DrainFailure::refused_by_status},
        {500, "", Fate::retried, "HTTP 500 on POST /time-entries", DrainFailure::refused_by_status},
        {503, "", Fate::retried, "HTTP 503 on POST /time-entries", DrainFailure::refused_by_status},
        {302, "", Fate::retried, "HTTP 302 on POST /time-entries", DrainFailure::refused_by_status},
        {no_connection, "", Fate::retried, "network: connection failed",
         DrainFailure::connection_failed},
        {no_answer_in_time, "", Fate::retried, "network: timeout", DrainFailure::timed_out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " " << c.body);
        MemoryBuffer fresh;
        FakeClients http;
        const auto first = fresh.rows.segment(booked("p-1"));
        const auto second = fresh.rows.segment(booked("p-1"));
        script(*http.http, c.status, c.body);
        http.http->answer(201);

        const auto result = drain_segments(context, fresh.buffer, http.source());

        ASSERT_FALSE(result.failed());
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.http_status, c.status > 0 && c.fate == Fate::retried
                                          ? std::optional<int>(c.status)
                                          : std::nullopt);
        switch (c.fate) {
            case Fate::uploaded:
                EXPECT_FALSE(fresh.rows.exists("pending_segments", first));
                EXPECT_EQ(result.uploaded, 2u);
                EXPECT_EQ(result.pending, 0u);
                break;
            case Fate::blocked:
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "blocked_reason"), c.text);
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "last_error"), c.text);
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "attempt_count"), "0");
                EXPECT_EQ(result.blocked, 1u);
                EXPECT_EQ(result.uploaded, 1u);  // the next segment still went
                EXPECT_EQ(result.pending, 0u);
                break;
            case Fate::retried:
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "last_error"), c.text);
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "attempt_count"), "1");
                EXPECT_NE(fresh.rows.column("pending_segments", first, "last_attempt_at"), "");
                EXPECT_EQ(fresh.rows.column("pending_segments", first, "blocked_reason"), "");
                EXPECT_EQ(result.failed_attempts, 1u);
                EXPECT_EQ(result.uploaded, 0u);
                EXPECT_EQ(result.pending, 2u);
                EXPECT_EQ(http.http->request_count(), 1u);  // the second waits its turn
                EXPECT_TRUE(fresh.rows.exists("pending_segments", second));
                break;
        }
    }
}

TEST_F(SegmentDrain, BodyCutShortCountsAsEmpty) {
    const auto id = memory.rows.segment(booked("p-1"));
    clients.http->answer_cut(409, R"({"detail": "sourceRef already exists)", "connection reset");
    const auto result = drain();
    EXPECT_EQ(result.blocked, 1u);
    EXPECT_EQ(memory.rows.column("pending_segments", id, "blocked_reason"),
              "refus du serveur (HTTP 409)");
}

TEST_F(SegmentDrain, OneBatchPerCallOldestFirst) {
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(memory.rows.segment(booked("p-1")));
    for (int i = 0; i < 60; ++i)
        clients.http->answer(201);

    const auto first = drain();
    EXPECT_EQ(first.uploaded, 50u);
    EXPECT_EQ(first.pending, 10u);
    const auto second = drain();
    EXPECT_EQ(second.uploaded, 10u);
    EXPECT_EQ(second.pending, 0u);

    const auto requests = clients.http->requests();
    ASSERT_EQ(requests.size(), 60u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(request_json(requests[i])["sourceRef"], ids[i]) << i;
}

TEST_F(SegmentDrain, BlockedAndForeignSegmentsAreNotSent) {
    const auto blocked = memory.rows.segment(booked("p-1"));
    ASSERT_TRUE(memory.buffer.lock()->block_segment(blocked, "refus du serveur (HTTP 403)"));
    NewSegment foreign = booked("p-1");
    foreign.workspace_id = "ws-other";
    memory.rows.segment(foreign);
    const auto result = drain();
    EXPECT_EQ(clients.http->request_count(), 0u);
    EXPECT_EQ(result.pending, 0u);
}

TEST_F(SegmentDrain, BufferOrClientFailureFailsTheDrain) {
    memory.rows.segment(booked("p-1"));
    const auto no_client = drain_segments(context, memory.buffer, [] {
        return Result<std::shared_ptr<HttpTransport>>(fail(
            Error("could not build the HTTP client: out of memory", transport_code::client_build)));
    });
    ASSERT_TRUE(no_client.failed());
    EXPECT_EQ(no_client.error->message(), "could not build the HTTP client: out of memory");

    memory.rows.exec("DROP TABLE pending_segments");
    const auto broken = drain();
    ASSERT_TRUE(broken.failed());
    EXPECT_EQ(broken.error->message(), "reading pending segments");
    EXPECT_EQ(clients.http->request_count(), 0u);
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

using namespace testing;

// Outcomes are written in one transaction per batch, after the batch was sent: a buffer error
// midway still keeps what was written before it, and leaves no transaction open behind. The
// row whose outcome could not be written stays queued and goes again (the server answers it as
// already there).
TEST(SegmentDrainBuffer, RowsDoneBeforeABufferErrorStayDone) {
    MemoryBuffer memory;
    NewSegment row;
    row.project_id = "p-1";
    const auto first = memory.rows.segment(row);
    const auto second = memory.rows.segment(row);
    memory.rows.exec("CREATE TRIGGER refuse BEFORE DELETE ON pending_segments WHEN old.id = '" +
                     second + "' BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;");
    FakeClients clients;
    clients.http->answer(201).answer(201);

    const auto result = drain_segments(sync_context(), memory.buffer, clients.source());

    ASSERT_TRUE(result.failed());
    EXPECT_EQ(result.error->message(), "disk trouble");
    EXPECT_EQ(result.uploaded, 2u);  // both reached the server
    EXPECT_FALSE(memory.rows.exists("pending_segments", first));
    EXPECT_TRUE(memory.rows.exists("pending_segments", second));
    EXPECT_TRUE(memory.buffer.lock()->enqueue_segment(row));  // no transaction left open
}

// A server that holds every request until the test lets it answer.
class StalledServer final : public HttpTransport {
  public:
    Result<HttpResponse> send(const HttpRequest&) override {
        in_flight.count_down();
        release.wait();
        return HttpResponse{201, "{}", std::nullopt};
    }
    std::latch in_flight{1};
    std::latch release{1};
};

// While a request waits on a stalled server the buffer stays free: a capture tick can close
// its segment and the status can count the buffer. The outcome is written once the answer came.
TEST_F(SegmentDrain, TheBufferIsNotHeldWhileARequestIsOut) {
    const auto sent = memory.rows.segment(booked("p-1"));
    auto server = std::make_shared<StalledServer>();
    SegmentDrainResult result;
    std::jthread drain([&] {
        result =
            drain_segments(context, memory.buffer,
                           [server]() -> Result<std::shared_ptr<HttpTransport>> { return server; });
    });
    server->in_flight.wait();
    bool buffer_was_free = false;
    if (auto buffer = memory.buffer.try_lock()) {
        buffer_was_free = true;
        EXPECT_TRUE((*buffer)->enqueue_segment(
            segment_at(workspace, t0 + 3600, 30, "closed while the request was out")));
        EXPECT_EQ(must((*buffer)->pending_segment_count(workspace)), 2u);
    }
    server->release.count_down();
    drain.join();
    ASSERT_TRUE(buffer_was_free) << "the drain held the buffer during its request";
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.uploaded, 1u);
    EXPECT_EQ(result.pending, 1u);
    EXPECT_FALSE(memory.rows.exists("pending_segments", sent));
}

}  // namespace
}  // namespace quorvin
